#!/bin/sh
# A received voice message's tap to its playing (voice_tap_bench: the real core, the peer sending the
# messages, the real player), through a sound server of the run's own when PulseAudio is installed
# (a null sink: the real output path, no sound card), else through whatever output GStreamer finds.
# Then the quit after use: each run ends with a message playing, and the end of its process is timed
# from the moment it starts to quit.
# Usage: run_voice_tap_bench.sh <build dir> [runs]   (prints the median of each figure)
set -eu
# Benchmarks reach no address outside the machine: a call asks no public STUN server.
export CORVANE_NO_DEFAULT_STUN=1
build=$(cd "${1:?build dir}" && pwd)
runs=${2:-5}
work=$(mktemp -d /tmp/corvane-voice-tap.XXXXXX)
pulse_pid=
cleanup() {
    [ -n "$pulse_pid" ] && kill "$pulse_pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM HUP

if command -v pulseaudio >/dev/null; then
    mkdir -p "$work/runtime" "$work/home"
    chmod 700 "$work/runtime"
    export XDG_RUNTIME_DIR="$work/runtime"
    HOME="$work/home" pulseaudio --daemonize=no --exit-idle-time=-1 -n --use-pid-file=no \
        --load=module-null-sink --load=module-native-protocol-unix >/dev/null 2>&1 &
    pulse_pid=$!
    i=0
    until [ -S "$XDG_RUNTIME_DIR/pulse/native" ]; do
        i=$((i + 1))
        [ "$i" -lt 500 ] || { echo "the sound server did not start" >&2; exit 1; }
        sleep 0.01
    done
fi

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
field() { sed -n "s/.*$1=\([0-9.]*\).*/\1/p" "$work/out"; }

n=0
while [ "$n" -lt "$runs" ]; do
    "$build/bin/voice_tap_bench" >"$work/out" 2>"$work/err" &
    pid=$!
    until grep -q quit_requested_ns "$work/out"; do
        kill -0 "$pid" 2>/dev/null || { cat "$work/err" >&2; exit 1; }
        sleep 0.002
    done
    while kill -0 "$pid" 2>/dev/null; do sleep 0.002; done
    end=$(date +%s%N)
    wait "$pid" || { cat "$work/err" >&2; exit 1; }
    field first_play >> "$work/first_play"
    field first_median >> "$work/first_median"
    field again_median >> "$work/again_median"
    echo $(( (end - $(field quit_requested_ns)) / 1000000 )) >> "$work/quit"
    n=$((n + 1))
done
echo "runs=$runs output=$([ -n "$pulse_pid" ] && echo pulse || echo automatic)" \
     "voice tap to playing: first_play_ms=$(median < "$work/first_play")" \
     "first_plays_ms=$(median < "$work/first_median") later_plays_ms=$(median < "$work/again_median")" \
     "quit_while_playing_ms=$(median < "$work/quit")"
