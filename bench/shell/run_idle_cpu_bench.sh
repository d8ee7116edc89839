#!/bin/sh
# The client's CPU while nothing happens, measured on the whole process from /proc: first on the
# registration screen of a new home, then with the account it registers open on the home screen.
# Each thread's time on the CPU (schedstat, in ns) is read before and after the quiet window and
# split into the client's part and the core library's (its threads are named "cv-..."), with the
# core's relay poll on its own line. Prints percent of one core and the busiest threads.
# Usage: run_idle_cpu_bench.sh <build dir> [registration seconds] [account seconds]
# Needs Xvfb, xdotool, dbus-daemon and gnome-keyring-daemon (scripts/install-deps.sh).
set -eu
# Benchmarks reach no address outside the machine: a call asks no public STUN server.
export CORVANE_NO_DEFAULT_STUN=1
build=$(cd "${1:?build dir}" && pwd)
quiet_registration=${2:-20}
quiet_account=${3:-60}
settle=5
client="$build/bin/corvane"
for tool in Xvfb xdotool dbus-daemon gnome-keyring-daemon; do
    command -v "$tool" >/dev/null || { echo "missing $tool" >&2; exit 2; }
done
. "$(dirname "$0")/../../scripts/private_session.sh"
. "$(dirname "$0")/register_through_window.sh"
work=$(mktemp -d /tmp/corvane-idle.XXXXXX)
xvfb_pid= keyring_pid= pid=
cleanup() {
    for p in $pid $keyring_pid $xvfb_pid; do
        kill "$p" 2>/dev/null || true
    done
    # The bus and all it started (portals and their FUSE folder), then the folder.
    private_session_end "$work"
}
trap cleanup EXIT
# sh runs the EXIT trap on a signal only through exit.
trap 'exit 130' INT TERM HUP

virtual_display_start
use_home "$work/home"
unset CORVANE_CORE_LIBRARY
# A session bus and an unlocked keyring of their own, where the account's identity is kept.
private_session_start "$work"
printf 'idle-bench' | gnome-keyring-daemon --foreground --unlock --components=secrets >/dev/null 2>&1 &
keyring_pid=$!
sleep 1

# "tid comm ns" for every thread of the process.
threads() {
    for t in /proc/"$1"/task/*; do
        tid=${t##*/}
        # Threads that end while they are read are left out.
        comm=$( (tr ' ' '_' < "$t/comm") 2>/dev/null) || continue
        ns=$( (cut -d' ' -f1 < "$t/schedstat") 2>/dev/null) || continue
        echo "$tid $comm $ns"
    done
}

# Reads the threads, waits, reads again and reports the difference.
measure() {
    label=$1 seconds=$2
    threads "$pid" > "$work/before"
    sleep "$seconds"
    threads "$pid" > "$work/after"
    awk -v label="$label" -v seconds="$seconds" '
        NR == FNR { before[$1] = $3; next }
        {
            d = $3 - (($1 in before) ? before[$1] : 0)
            if ($2 == "cv-relay-poll") poll += d
            else if ($2 ~ /^cv-/) core += d
            else client += d
            busy[$2 "/" $1] = d
        }
        END {
            ns = seconds * 1e9
            printf "%s seconds=%d client_pct=%.3f core_relay_poll_pct=%.3f core_other_pct=%.3f\n",
                   label, seconds, 100 * client / ns, 100 * poll / ns, 100 * core / ns
            n = 0
            for (k in busy) if (busy[k] > 0) printf "  %s %.3f%%\n", k, 100 * busy[k] / ns | "sort -k2 -rn | head -6"
        }' "$work/before" "$work/after"
}

env "$private_session_mark" "$client" >"$work/log" 2>&1 &
pid=$!
until xdotool search --onlyvisible --pid "$pid" >/dev/null 2>&1; do
    kill -0 "$pid" 2>/dev/null || { cat "$work/log" >&2; exit 1; }
    sleep 0.05
done
sleep "$settle"
measure registration_screen "$quiet_registration"

register_through_window "$pid" "Idle Bench" "$work/log"
sleep $((settle * 2))
measure account_open_home "$quiet_account"
