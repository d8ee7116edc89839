#!/bin/sh
# Registers one account through the client's window under a virtual X server, with the very function
# the whole-process benches use (bench/shell/register_through_window.sh), so that a change to the
# registration screen that leaves those benches without an account fails here first.
# Usage: register_through_window_check.sh <client program>
# Needs Xvfb, xdotool, python3, dbus-daemon and gnome-keyring-daemon (scripts/install-deps.sh).
set -eu
export CORVANE_NO_DEFAULT_STUN=1
client=${1:?client program}
here=$(cd "$(dirname "$0")" && pwd)
bench="$here/../../bench/shell"
for tool in Xvfb xdotool dbus-daemon gnome-keyring-daemon python3; do
    command -v "$tool" >/dev/null || { echo "missing $tool" >&2; exit 2; }
done
. "$here/../../scripts/private_session.sh"
. "$bench/register_through_window.sh"
work=$(mktemp -d /tmp/corvane-register.XXXXXX)
xvfb_pid= keyring_pid= pid=
cleanup() {
    for p in $pid $keyring_pid $xvfb_pid; do
        kill "$p" 2>/dev/null || true
    done
    private_session_end "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM HUP

virtual_display_start
use_home "$work/home"
unset CORVANE_CORE_LIBRARY
# A bus and an unlocked keyring of the check's own keep the account's identity.
private_session_start "$work"
printf 'register-check' | env "$private_session_mark" gnome-keyring-daemon --foreground --unlock \
    --components=secrets >/dev/null 2>&1 &
keyring_pid=$!

env "$private_session_mark" "$client" >"$work/client.log" 2>&1 &
pid=$!
python3 "$bench/first_map.py" --pid "$pid" || { cat "$work/client.log" >&2; exit 1; }
register_through_window "$pid" "Window Check" "$work/client.log"
echo "registered through the window"
