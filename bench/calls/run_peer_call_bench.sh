#!/bin/bash
# A voice call between two corvane-peer processes, each on the real core library with its own
# account, the signals as sealed envelopes through one relay, the media over 127.0.0.1 on the test
# devices: every thread of each side's process on the CPU (schedstat) over the window, split into
# the core library's ("cv-..." threads, its relay poll on a line of its own), the call's media
# (GStreamer's threads) and the program's own threads (its command loop and the call's thread, where
# the client has its UI thread). Per side, CPU seconds per 30 s and wake-ups a second; the test
# devices' own cost is in the media line (call_media_bench gives it).
# Usage: run_peer_call_bench.sh <build dir> [seconds] [runs]
set -eu
build=$(cd "${1:?build dir}" && pwd)
seconds=${2:-30}
runs=${3:-3}
peer="$build/bin/corvane-peer"
work=$(mktemp -d /tmp/corvane-peer-call.XXXXXX)
pids=()
cleanup() {
    for p in "${pids[@]}"; do
        kill "$p" 2>/dev/null || true
    done
    rm -rf "$work"
}
trap cleanup EXIT
export CORVANE_CALL_TEST_DEVICES=1 CORVANE_ICE_LOCAL_ADDRESSES=127.0.0.1 CORVANE_NO_DEFAULT_STUN=1
export HOME="$work/home" XDG_DATA_HOME="$work/home/data" XDG_CACHE_HOME="$work/home/cache" \
    XDG_CONFIG_HOME="$work/home/config" XDG_RUNTIME_DIR="$work/home/runtime"
mkdir -p "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$XDG_CONFIG_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"

# "tid comm ns wake-ups" for every thread of a process.
threads() {
    for t in /proc/"$1"/task/*; do
        comm=$( (tr ' ' '_' < "$t/comm") 2>/dev/null) || continue
        ns=$( (cut -d' ' -f1 < "$t/schedstat") 2>/dev/null) || continue
        wake=$( (awk '/^voluntary_ctxt_switches/ {print $2}' "$t/status") 2>/dev/null) || continue
        echo "${t##*/} $comm $ns $wake"
    done
}

# One line a run and side: "core_poll core_other media program wakeups poll_wakeups whole" (s per
# 30 s, and a second).
split() {
    awk -v seconds="$seconds" -v main="$3" '
        NR == FNR { ns[$1] = $3; wk[$1] = $4; next }
        !($1 in ns) { next }
        {
            d = ($3 - ns[$1]) / 1e9 * 30 / seconds
            w += ($4 - wk[$1]) / seconds
            if ($2 == "cv-relay-poll") pw += ($4 - wk[$1]) / seconds
            if ($2 == "cv-relay-poll") poll += d
            else if ($2 ~ /^cv-/) core += d
            else if ($1 == main || $2 == "corvane-peer") program += d
            else media += d
        }
        END { printf "%.3f %.3f %.3f %.3f %.0f %.1f %.3f\n", poll, core, media, program, w, pw, poll + core + media + program }' "$1" "$2"
}

for run in $(seq "$runs"); do
    relay="$work/relay$run"
    mkdir -p "$relay"
    for side in a b; do
        fifo="$work/$side$run.in"
        mkfifo "$fifo"
        "$peer" --dir "$work/$side$run" --relay "$relay" --nickname "$side" < "$fifo" > "$work/$side$run.out" 2>/dev/null &
        pids+=($!)
        eval "pid_$side=$!"
        exec {fd}> "$fifo"
        eval "in_$side=$fd"
    done
    # Sends one command to a side and waits for its one line of answer.
    lines_a=0 lines_b=0
    send() {
        local side=$1 fd count
        eval "fd=\$in_$side"
        echo "$2" >&"$fd"
        eval "count=\$((lines_$side + 1)); lines_$side=\$count"
        for _ in $(seq 600); do
            [ "$(wc -l < "$work/$side$run.out")" -ge "$count" ] && break
            sleep 0.1
        done
        sed -n "${count}p" "$work/$side$run.out"
    }
    for side in a b; do
        for _ in $(seq 300); do
            [ -s "$work/$side$run.out" ] && break
            sleep 0.1
        done
        eval "lines_$side=1"
    done
    id_a=$(sed -n 1p "$work/a$run.out" | sed 's/.*"user_id":"\([^"]*\)".*/\1/')
    id_b=$(sed -n 1p "$work/b$run.out" | sed 's/.*"user_id":"\([^"]*\)".*/\1/')
    send a "{\"cmd\":\"call\",\"method\":\"http.addFriend\",\"args\":{\"chat_id\":\"$id_b\",\"message\":\"hi\"}}" > /dev/null
    send b "{\"cmd\":\"call\",\"method\":\"http.acceptFriend\",\"args\":\"$id_a\"}" > /dev/null
    send b '{"cmd":"callAutoAnswer","on":true}' > /dev/null
    send a "{\"cmd\":\"callPlace\",\"peer\":\"$id_b\",\"media\":\"audio\"}" > /dev/null
    connected=$(send a '{"cmd":"callWait","state":"connected","min_audio_packets":25,"timeout_ms":30000}')
    case $connected in *timeout*) echo "the call did not connect: $connected" >&2; exit 1 ;; esac
    sleep 2
    threads "$pid_a" > "$work/a.before"
    threads "$pid_b" > "$work/b.before"
    sleep "$seconds"
    threads "$pid_a" > "$work/a.after"
    threads "$pid_b" > "$work/b.after"
    split "$work/a.before" "$work/a.after" "$pid_a" >> "$work/sides"
    split "$work/b.before" "$work/b.after" "$pid_b" >> "$work/sides"
    send a '{"cmd":"callHangUp"}' > /dev/null
    # "quit" answers nothing: waiting for a line would only add a minute a side.
    for side in a b; do
        eval "fd=\$in_$side"
        echo '{"cmd":"quit"}' >&"$fd"
    done
    wait "$pid_a" "$pid_b" 2>/dev/null || true
    pids=()
done
sort -n -k3 "$work/sides" | awk -v n="$(wc -l < "$work/sides")" -v seconds="$seconds" '
    { poll[NR] = $1; core[NR] = $2; media[NR] = $3; program[NR] = $4; wake[NR] = $5; pwake[NR] = $6; whole[NR] = $7 }
    function med(a,   i, j, t, m) {
        m = n; for (i = 1; i <= m; i++) b[i] = a[i]
        for (i = 1; i <= m; i++) for (j = i + 1; j <= m; j++) if (b[j] < b[i]) { t = b[i]; b[i] = b[j]; b[j] = t }
        return b[int((m + 1) / 2)]
    }
    END {
        printf "voice call between two peers, %d s window, median of %d sides (CPU s per 30 s):\n", seconds, n
        printf "  media (GStreamer threads, test devices included): %.3f\n", med(media)
        printf "  core library, relay poll: %.3f; the rest of the core: %.3f\n", med(poll), med(core)
        printf "  the program'"'"'s own threads: %.3f\n", med(program)
        printf "  the whole process: %.3f\n", med(whole)
        printf "  wake-ups a second, all threads: %.0f; the relay poll: %.1f\n", med(wake), med(pwake)
    }'
