#!/usr/bin/env bash
# Starts a built client the way a new user would, offscreen, against a temporary home, XDG folders and
# relay, and fails when it exits within the first seconds (a core library it cannot load, a crash at
# start). Without a Secret Service the client waits at the splash or the registration screen, which
# counts as started. Usage: smoke.sh <build dir> [seconds]
set -euo pipefail
build=${1:?build dir}
seconds=${2:-5}
client="$build/bin/corvane"
if [ ! -x "$client" ]; then
    echo "smoke: no client at $client" >&2
    exit 1
fi

# shellcheck source=private_session.sh
. "$(dirname "$0")/private_session.sh"
work=$(mktemp -d /tmp/corvane-smoke.XXXXXX)
pid=
cleanup() {
    if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    fi
    # The bus and all it started (portals and their FUSE folder, a keyring), then the folder.
    private_session_end "$work"
}
trap cleanup EXIT
mkdir -p "$work/home" "$work/data" "$work/config" "$work/cache" "$work/runtime" "$work/relay"
chmod 700 "$work/runtime"

# Everything the client or a service it starts writes stays in the temporary folder. A private runtime
# folder also keeps a client the developer has open from taking the launch over.
unset CORVANE_CORE_LIBRARY
export HOME="$work/home" XDG_DATA_HOME="$work/data" XDG_CONFIG_HOME="$work/config" \
    XDG_CACHE_HOME="$work/cache" XDG_RUNTIME_DIR="$work/runtime" CORVANE_RELAY_DIR="$work/relay" \
    QT_QPA_PLATFORM=offscreen CORVANE_NO_DEFAULT_STUN=1
# A session bus of its own, as a desktop has; what it starts (a keyring, the desktop portal) keeps its
# files in the temporary home and runtime folder.
private_session_start "$work"

env "$private_session_mark" "$client" >"$work/log" 2>&1 &
pid=$!

waited=0
while [ "$waited" -lt "$seconds" ]; do
    sleep 1
    waited=$((waited + 1))
    if ! kill -0 "$pid" 2>/dev/null; then
        status=0
        wait "$pid" || status=$?
        pid=
        echo "smoke: the client exited after ${waited}s with status $status:" >&2
        cat "$work/log" >&2
        exit 1
    fi
done
echo "smoke: the client is running after ${seconds}s; stopping it"
