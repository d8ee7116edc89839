#!/usr/bin/env bash
# Fails when a program calls one of QCoro's prebuilt coroutines (its process, socket, device and thread
# wrappers: waitForStarted, readAll, connectToHost...). They come compiled by the distribution's GCC,
# and a coroutine frame one compiler made cannot be awaited by code another compiler built; the client
# is built by Clang and awaits only coroutines it compiled itself (ProcessAwaits for processes). The
# awaiters QCoro's library holds (the ...Operation classes, await_ready/suspend/resume) are plain
# functions and may be used. Usage: check_qcoro_imports.sh <program or library>...
set -euo pipefail
status=0
for binary in "$@"; do
    bad=$(nm -D --undefined-only "$binary" | awk '{print $2}' | c++filt |
        grep -E '^QCoro::detail::QCoro[A-Za-z]+::[A-Za-z_]+\(' |
        grep -vE 'Operation|::await_(ready|suspend|resume)\(' |
        grep -vE '^QCoro::detail::(QCoro[A-Za-z]+)::\1\(' || true)
    if [ -n "$bad" ]; then
        echo "check_qcoro_imports: $(basename "$binary") awaits QCoro's prebuilt coroutines:" >&2
        sed 's/^/  /' <<<"$bad" >&2
        status=1
    else
        echo "check_qcoro_imports: $(basename "$binary") awaits none of QCoro's prebuilt coroutines"
    fi
done
exit $status
