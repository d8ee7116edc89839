# A session bus of its own for a client started against a temporary home, and an end that leaves
# nothing behind. Sourced by scripts that run the client that way (scripts/smoke.sh).
#
# The client's start reaches the session bus: it reads the desktop's colour scheme from the desktop
# portal ("Follow System") and the account's identity from the Secret Service. Where those are
# installed, the bus starts them on demand: the portal starts its document portal, which mounts a FUSE
# folder in the runtime folder, and its permission store; a keyring starts. (On a display, Qt's
# accessibility bridge only looks for an accessibility bus already there.) None of them is a child of
# the script: they are found again by a mark in their environment, which everything the bus or the
# client starts inherits.
#
#   private_session_start <folder>   starts the bus; exports DBUS_SESSION_BUS_ADDRESS
#   env "$private_session_mark" <cmd…> &
#                                    starts a command with the mark (the client), so that $! is its
#                                    own process id
#   private_session_end <folder>     ends every marked process, unmounts what is mounted under the
#                                    folder, then removes it

private_session_mark=

private_session_start() {
    private_session_mark="CORVANE_PRIVATE_SESSION=$1"
    if ! command -v dbus-daemon >/dev/null 2>&1; then
        # No bus at all rather than the desktop's own, or one autolaunched on the display.
        export DBUS_SESSION_BUS_ADDRESS="unix:path=$1/no-session-bus"
        return 0
    fi
    local address="$1/session-bus-address" i=0
    env "$private_session_mark" dbus-daemon --session --nofork --nopidfile --print-address=3 \
        3>"$address" </dev/null >/dev/null 2>&1 &
    until [ -s "$address" ]; do
        i=$((i + 1))
        if [ "$i" -gt 500 ] || ! kill -0 "$!" 2>/dev/null; then
            echo "private session: the session bus did not start" >&2
            return 1
        fi
        sleep 0.01
    done
    DBUS_SESSION_BUS_ADDRESS=$(head -n 1 "$address")
    export DBUS_SESSION_BUS_ADDRESS
}

# The processes that carry the mark (a process's starting environment, so never this script's own).
private_session_pids() {
    grep -lzxF -- "$private_session_mark" /proc/[0-9]*/environ 2>/dev/null | cut -d/ -f3 || true
}

# Mount points under the folder, deepest first (mountinfo escapes blanks as octal).
private_session_mounts() {
    local point
    awk '{ print $5 }' /proc/self/mountinfo | while read -r point; do
        point=$(printf '%b' "$point")
        case "$point" in
            "$1"/*) echo "$point" ;;
        esac
    done | awk '{ print length($0) " " $0 }' | sort -rn | cut -d' ' -f2-
}

private_session_end() {
    local folder=$1 pids= i point
    [ -z "$private_session_mark" ] || pids=$(private_session_pids)
    if [ -n "$pids" ]; then
        # shellcheck disable=SC2086
        kill -TERM $pids 2>/dev/null || true
        for i in $(seq 50); do
            pids=$(private_session_pids)
            [ -n "$pids" ] || break
            sleep 0.1
        done
        # shellcheck disable=SC2086
        [ -z "$pids" ] || kill -KILL $pids 2>/dev/null || true
    fi
    # A FUSE folder stays mounted while its daemon lives, and after a hard end until it is unmounted.
    private_session_mounts "$folder" | while read -r point; do
        fusermount3 -u -z "$point" 2>/dev/null || fusermount -u -z "$point" 2>/dev/null ||
            umount -l "$point" 2>/dev/null || echo "private session: cannot unmount $point" >&2
    done
    rm -rf "$folder"
}
