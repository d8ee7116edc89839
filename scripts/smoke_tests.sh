#!/usr/bin/env bash
# What `make smoke` checks in the release tree after the client's start (scripts/smoke.sh): the build
# users run, not the sanitised test tree. The audio and video module must bind inside the shipped
# client, and the forward flow and the main end-to-end flows run once under valgrind, the memory
# checker for a build without sanitisers: a fault of the shipping compiler alone (a capture destroyed
# twice) shows here. Usage: smoke_tests.sh <build dir>
set -euo pipefail
build=${1:?build dir}
root=$(cd "$(dirname "$0")/.." && pwd)

bash "$root/scripts/check_module_binds.sh" "$build/lib/libcorvane_av.so" "$build/bin/corvane"
bash "$root/scripts/check_qcoro_imports.sh" "$build/bin/corvane" "$build/lib/libcorvane_av.so"

# Test program and the cases of it to run, one entry a process: the end-to-end fixtures open the core
# library once per process. Each runs under the checker (no fork
# server, whose children the checker would not follow); the second account, corvane-peer, runs
# outside it.
cases=(
    "test_chat_pages ForwardMessageTest.*"
    "test_e2e_first_message *"
    "test_e2e_forward ForwardFlowsTest.ReceivedTextAndPictureGoBackToThePeerAndABurnMessageIsRefused"
    "test_e2e_forward ForwardFlowsTest.ChosenMessagesArriveOldestFirstWhateverTheOrderOfChoosing"
    "test_e2e_group_creation *"
)

work=$(mktemp -d /tmp/corvane-smoke-tests.XXXXXX)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/home" "$work/runtime"
chmod 700 "$work/runtime"
# Qt's regular expressions run as code compiled at run time, whose vector loads read past a string's end
# in a way the checker cannot tell from a fault: they run interpreted here.
export HOME="$work/home" XDG_RUNTIME_DIR="$work/runtime" QT_QPA_PLATFORM=offscreen \
    CORVANE_TEST_FORK_SERVER=0 QT_ENABLE_REGEXP_JIT=0 CORVANE_NO_DEFAULT_STUN=1
unset CORVANE_CORE_LIBRARY

failed=0
for entry in "${cases[@]}"; do
    read -r program filter <<<"$entry"
    log="$work/$program.log"
    start=$SECONDS
    # Addressability only (reads and writes of freed or foreign memory, frees of what is not held): on
    # Clang's optimised code the checker's reports of uninitialised values point where none is used
    # (an unset optional read through value_or); those are the sanitised tree's to find.
    # Fair scheduling: the checker runs one thread at a time, and by default a thread that keeps busy
    # (a test polling for what the core's threads deliver) keeps the others waiting for tens of seconds.
    if dbus-run-session -- valgrind -q --fair-sched=yes --error-exitcode=99 --num-callers=40 --undef-value-errors=no \
        --suppressions="$root/tests/valgrind.supp" \
        "$build/bin/$program" --gtest_filter="$filter" >"$log" 2>&1; then
        echo "smoke: $program ($filter) passed under valgrind in $((SECONDS - start))s"
    else
        echo "smoke: $program ($filter) failed under valgrind:" >&2
        cat "$log" >&2
        failed=1
    fi
done
exit $failed
