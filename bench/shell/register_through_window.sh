# Registers an account through the client's window, as a user types it. Sourced by the whole-process
# benches that need an account (its identity goes to the keyring on the session bus).
#
#   register_through_window <pid> <nickname> <log>
#                              the client <pid> shows its registration screen; returns once the
#                              account's database exists (its log is shown when it never does)
register_through_window() {
    local window waited=0
    # Two tabs from the window's first focus (the app bar's button) reach the nickname field; Return
    # sends it.
    window=$(xdotool search --onlyvisible --pid "$1" | head -n 1)
    xdotool windowfocus --sync "$window" 2>/dev/null || xdotool windowfocus "$window"
    xdotool key Tab
    sleep 0.3
    xdotool key Tab
    xdotool type --delay 20 "$2"
    xdotool key Return
    until [ -n "$(find "$XDG_DATA_HOME" -name account.db 2>/dev/null | head -n 1)" ]; do
        waited=$((waited + 1))
        [ "$waited" -lt 300 ] || { echo "the account was not created" >&2; cat "$3" >&2; exit 1; }
        sleep 0.1
    done
}
