#!/usr/bin/env bash
# Fails unless the dynamic loader can bind every symbol of the audio and video module inside the given
# program: the module takes the client code it builds on (the interfaces it implements, the theme and
# texts of its video page) from the program that loads it, so a program that does not carry all of it
# loads no audio or video at all. The loader maps the program with the module preloaded and resolves
# every relocation of both, as the client's own load does, then stops before the program runs.
# Usage: check_module_binds.sh <module> <program>...
set -euo pipefail
module=${1:?module}
shift
status=0
for program in "$@"; do
    if [ ! -x "$program" ]; then
        echo "check_module_binds: no program at $program" >&2
        status=1
        continue
    fi
    out=$(LD_PRELOAD="$module" LD_TRACE_LOADED_OBJECTS=1 LD_BIND_NOW=1 LD_WARN=1 "$program" 2>&1) || {
        echo "check_module_binds: the loader refused $program:" >&2
        echo "$out" >&2
        status=1
        continue
    }
    if ! grep -qF "$(basename "$module")" <<<"$out"; then
        echo "check_module_binds: $module was not loaded into $program" >&2
        status=1
    elif grep -q "undefined symbol" <<<"$out"; then
        echo "check_module_binds: $(basename "$program") does not carry what $(basename "$module") takes from it:" >&2
        grep "undefined symbol" <<<"$out" | sed 's/^/  /' >&2
        status=1
    else
        echo "check_module_binds: $(basename "$program") binds every symbol of $(basename "$module")"
    fi
done
exit $status
