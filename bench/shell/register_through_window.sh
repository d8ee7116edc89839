# Registers an account through the client's window, as a user types it. Sourced by the whole-process
# benches that need an account (its identity goes to the keyring on the session bus) and by the check
# that registers once the same way.
#
#   virtual_display_start      starts Xvfb on a display nobody uses (its pid in xvfb_pid) and waits up
#                              to a minute for it; exports DISPLAY and QT_QPA_PLATFORM=xcb
#   use_home <folder>          a home of its own under <folder>: data, cache (GStreamer keeps its plugin
#                              registry there), configuration, runtime folder and the relay
#   register_through_window <pid> <nickname> <log>
#                              the client <pid> shows its registration screen; returns once the
#                              account's database exists (its log is shown when it never does)
virtual_display_start() {
    local i=0
    display=$((100 + $$ % 400))
    while [ -e "/tmp/.X11-unix/X$display" ] || [ -e "/tmp/.X$display-lock" ]; do
        display=$((display + 1))
    done
    Xvfb ":$display" -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
    xvfb_pid=$!
    export DISPLAY=":$display" QT_QPA_PLATFORM=xcb
    # A loaded machine may take seconds to start the server: asked ten times a second.
    until xdotool getdisplaygeometry >/dev/null 2>&1; do
        i=$((i + 1))
        [ "$i" -lt 600 ] || { echo "Xvfb did not start" >&2; exit 1; }
        sleep 0.1
    done
}

use_home() {
    home="$1"
    mkdir -p "$home/data" "$home/cache" "$home/config" "$home/runtime" "$home/relay"
    chmod 700 "$home/runtime"
    export HOME="$home" XDG_DATA_HOME="$home/data" XDG_CACHE_HOME="$home/cache" \
        XDG_CONFIG_HOME="$home/config" XDG_RUNTIME_DIR="$home/runtime" CORVANE_RELAY_DIR="$home/relay"
}

register_through_window() {
    local window waited=0
    # The nickname field has the keyboard as the screen shows (a Tab would leave it); Return sends it.
    # A loaded machine may map the window before the screen takes keys: until the account exists, the
    # field is filled anew (Ctrl+A, so nothing typed before is doubled) and sent again every few seconds.
    window=$(xdotool search --onlyvisible --pid "$1" | head -n 1)
    until [ -n "$(find "$XDG_DATA_HOME" -name account.db 2>/dev/null | head -n 1)" ]; do
        if [ $((waited % 50)) -eq 0 ]; then
            xdotool windowfocus --sync "$window" 2>/dev/null || xdotool windowfocus "$window"
            xdotool key ctrl+a
            xdotool type --delay 20 "$2"
            xdotool key Return
        fi
        waited=$((waited + 1))
        [ "$waited" -lt 600 ] || { echo "the account was not created" >&2; cat "$3" >&2; exit 1; }
        sleep 0.1
    done
}
