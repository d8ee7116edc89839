#!/bin/sh
# From launch to the first mapped window of the client, on its very first start in a new home and on
# later starts in the same home, against an empty Qt window, all under one virtual X server in one run.
# Each launch is timed by first_map.py until its window is mapped (one X connection that waits for the
# map event, so that no storm of searches competes with the program for the server on a loaded
# machine), then ended.
# Then quitting a later start once it has settled: from the window's close request (as a window
# manager's close button sends it) and from a SIGTERM (as a logout sends it) to the end of the process,
# and a SIGTERM as soon as the window shows (a user who closes a client started by mistake), while the
# audio and video module may still be loading behind the window. Then the same two quits with an account
# open and idle on the home screen (registered once through the window, its identity in a keyring of
# the run's own; left out when gnome-keyring-daemon is missing).
# Then the quit after use (run_quit_after_use_bench.sh).
# Usage: run_first_window_bench.sh <build dir> [runs]   (prints the median of each case in ms)
# Needs Xvfb, xdotool and python3, and gnome-keyring-daemon for the account (scripts/install-deps.sh).
set -eu
# Benchmarks reach no address outside the machine: a call asks no public STUN server.
export CORVANE_NO_DEFAULT_STUN=1
build=$(cd "${1:?build dir}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
runs=${2:-5}
client="$build/bin/corvane"
empty="$build/bin/empty_qt_window"
for tool in Xvfb xdotool; do
    command -v "$tool" >/dev/null || { echo "missing $tool" >&2; exit 2; }
done
. "$(dirname "$0")/../../scripts/private_session.sh"
. "$(dirname "$0")/register_through_window.sh"
work=$(mktemp -d /tmp/corvane-window.XXXXXX)
xvfb_pid= keyring_pid=
cleanup() {
    [ -n "$keyring_pid" ] && kill "$keyring_pid" 2>/dev/null
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
    # The bus and all it started (portals and their FUSE folder, a keyring), then the folder.
    private_session_end "$work"
}
trap cleanup EXIT
# sh runs the EXIT trap on a signal only through exit.
trap 'exit 130' INT TERM HUP

virtual_display_start

# Launches the program and prints the milliseconds until its window is mapped; the program's output is
# shown when it ends before that.
first_window_ms() {
    python3 "$here/first_map.py" "$@" || exit 1
}

# Launches the program, lets it settle for `settle` seconds, asks it to quit ("close" or "term") and
# prints the milliseconds from the request to the end of the process.
quit_ms() {
    how=$1
    settle=$2
    shift 2
    env "$private_session_mark" "$@" >"$work/quit.log" 2>&1 &
    pid=$!
    # Not a measured wait.
    python3 "$here/first_map.py" --pid "$pid" || {
        echo "the program ended before its window showed: $*" >&2
        cat "$work/quit.log" >&2
        exit 1
    }
    sleep "$settle"
    if [ "$how" = close ]; then
        start=$(python3 "$here/close_window.py" "$pid")
    else
        start=$(date +%s%N)
        kill -TERM "$pid"
    fi
    while kill -0 "$pid" 2>/dev/null; do sleep 0.002; done
    end=$(date +%s%N)
    wait "$pid" 2>/dev/null || true
    echo $(( (end - start) / 1000000 ))
}

# Registers an account in the current home through the client's window; ends the client once the
# account is stored.
register_account() {
    env "$private_session_mark" "$client" >"$work/register.log" 2>&1 &
    pid=$!
    python3 "$here/first_map.py" --pid "$pid" || { cat "$work/register.log" >&2; exit 1; }
    sleep 2
    register_through_window "$pid" "Quit Bench" "$work/register.log"
    sleep 2
    kill -TERM "$pid"
    wait "$pid" 2>/dev/null || true
}

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

: > "$work/empty" ; : > "$work/first" ; : > "$work/later"
: > "$work/empty_close" ; : > "$work/close" ; : > "$work/term" ; : > "$work/term_at_once"
: > "$work/account_close" ; : > "$work/account_term"
use_home "$work/warm"
# One session bus for the whole run, as a desktop has (not the caller's, nor one the first launch
# would start on the display and leave running).
private_session_start "$work"
first_window_ms "$client" >/dev/null  # the files themselves into the page cache
first_window_ms "$empty" >/dev/null
with_account=
if command -v gnome-keyring-daemon >/dev/null; then
    # An unlocked keyring on the run's bus keeps the account's identity.
    printf 'window-bench' | env "$private_session_mark" gnome-keyring-daemon --foreground --unlock \
        --components=secrets >/dev/null 2>&1 &
    keyring_pid=$!
    sleep 1
    use_home "$work/account"
    register_account
    with_account=1
fi
n=0
while [ "$n" -lt "$runs" ]; do
    use_home "$work/yardstick"
    first_window_ms "$empty" >> "$work/empty"
    use_home "$work/new-$n"
    first_window_ms "$client" >> "$work/first"
    first_window_ms "$client" >> "$work/later"
    use_home "$work/yardstick"
    quit_ms close 2 "$empty" >> "$work/empty_close"
    use_home "$work/new-$n"
    quit_ms close 2 "$client" >> "$work/close"
    quit_ms term 2 "$client" >> "$work/term"
    quit_ms term 0 "$client" >> "$work/term_at_once"
    if [ -n "$with_account" ]; then
        use_home "$work/account"
        quit_ms close 3 "$client" >> "$work/account_close"
        quit_ms term 3 "$client" >> "$work/account_term"
    fi
    n=$((n + 1))
done
e=$(median < "$work/empty")
f=$(median < "$work/first")
l=$(median < "$work/later")
ec=$(median < "$work/empty_close")
c=$(median < "$work/close")
t=$(median < "$work/term")
ta=$(median < "$work/term_at_once")
echo "runs=$runs quit: empty_qt_window_close_ms=$ec close_ms=$c sigterm_ms=$t sigterm_at_first_window_ms=$ta"
if [ -n "$with_account" ]; then
    echo "runs=$runs quit with an account open and idle:" \
         "close_ms=$(median < "$work/account_close") sigterm_ms=$(median < "$work/account_term")"
fi
echo "runs=$runs empty_qt_window_ms=$e first_start_ms=$f later_start_ms=$l" \
     "first_vs_empty=$(awk -v a="$f" -v b="$e" 'BEGIN { printf "%.2f", a / b }')" \
     "later_vs_empty=$(awk -v a="$l" -v b="$e" 'BEGIN { printf "%.2f", a / b }')"
# Then the quit after a call and after a picture was sent (a program of its own over the real core,
# with corvane-peer as the other person).
if [ -x "$build/bin/quit_after_use_bench" ]; then
    "$here/run_quit_after_use_bench.sh" "$build" "$runs"
fi
