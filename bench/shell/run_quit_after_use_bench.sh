#!/bin/sh
# Quitting after use, from the request to the end of the process (quit_after_use_bench: the real core,
# the module's call engine on the test devices, corvane-peer as the friend): after a call that was
# answered and hung up, in the middle of a call, and after a picture was sent; each by the window's
# close request and by a SIGTERM. The runs of each case alternate with the others'. Only the client's
# own end is timed: the peer (the other person's machine) ends after it, on its own.
# Usage: run_quit_after_use_bench.sh <build dir> [runs]   (prints the median of each case in ms)
set -eu
# Benchmarks reach no address outside the machine: a call asks no public STUN server.
export CORVANE_NO_DEFAULT_STUN=1
build=$(cd "${1:?build dir}" && pwd)
runs=${2:-5}
work=$(mktemp -d /tmp/corvane-quit-after-use.XXXXXX)
trap 'rm -rf "$work"' EXIT
# The bench leaves its account's folder (and the peer ends on its own after it): both under $work.
export TMPDIR="$work"
trap 'exit 130' INT TERM HUP

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

cases="call:close call:term talking:close talking:term picture:close picture:term"
n=0
while [ "$n" -lt "$runs" ]; do
    for c in $cases; do
        "$build/bin/quit_after_use_bench" "${c%:*}" "${c#*:}" >"$work/out" 2>"$work/err" &
        pid=$!
        until grep -q quit_requested_ns "$work/out"; do
            kill -0 "$pid" 2>/dev/null || { tail -20 "$work/err" >&2; exit 1; }
            sleep 0.002
        done
        while kill -0 "$pid" 2>/dev/null; do sleep 0.002; done
        end=$(date +%s%N)
        wait "$pid" || { tail -20 "$work/err" >&2; exit 1; }
        requested=$(sed -n 's/.*quit_requested_ns=\([0-9]*\).*/\1/p' "$work/out")
        echo $(( (end - requested) / 1000000 )) >> "$work/$(echo "$c" | tr : _)"
    done
    n=$((n + 1))
done
echo "runs=$runs quit after use:" \
     "after_call_close_ms=$(median < "$work/call_close") after_call_sigterm_ms=$(median < "$work/call_term")" \
     "in_call_close_ms=$(median < "$work/talking_close") in_call_sigterm_ms=$(median < "$work/talking_term")" \
     "after_picture_close_ms=$(median < "$work/picture_close")" \
     "after_picture_sigterm_ms=$(median < "$work/picture_term")"
