#!/usr/bin/env python3
"""Fails on a source or header that does not include what it uses.

A unity batch and a precompiled header both hand a file the declarations of what came before it, so a
missing include compiles in the build and fails in a build without them (-DCORVANE_UNITY=OFF). This
reads the compile commands of a build tree, takes each of our sources out of its batch, drops the
precompiled header and has the compiler check the source alone (-fsyntax-only: parsing, no code).
A header compiles alone too: one that its source includes first is checked with that source, any
other on its own, with the flags of a source that includes it.

A file that passed is remembered in the user's cache folder ($CORVANE_INCLUDE_CHECK_CACHE, else
$XDG_CACHE_HOME/corvane/include-check) with the files it read, as ccache remembers an object: a later
run parses only a file of which something changed.

A fresh machine has no such cache, and parsing every file costs some twenty minutes on two cores. The
tree therefore carries what passed in a form that holds on any checkout (scripts/include_check.passed:
for each file, its command and the contents of everything it read, each hashed, with the checkout's
folders named by role): a file whose command is listed is only preprocessed, which is twenty times
cheaper than parsing, and parsed only when what it reads is no longer what passed. A stale or missing
entry costs time, never a pass: what is skipped is exactly what compiled alone before.
--record writes that file anew from this run.

Usage: check_includes.py [-j jobs] [--record] <build dir> <source dir> [file...]  (prints each
failure, exits 1 when any)
"""
import argparse
import hashlib
import json
import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import zlib
from concurrent.futures import ThreadPoolExecutor

# The folders whose files are ours; generated sources (moc, catalogues) are left to their generators.
ROOMS = ("src", "core", "tools", "tests", "bench")
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)
ANY_INCLUDE = re.compile(r'^\s*#\s*include\s+([<"])', re.M)
# Flags that name the output or the precompiled header, with how many arguments follow each.
DROPPED = {"-o": 1, "-c": 0, "-MF": 1, "-MT": 1, "-MQ": 1, "-MD": 0, "-MMD": 0, "-include": 1,
           "-Winvalid-pch": 0}


# Macros that stamp the build (commit, time) and change with every configure; the check gives them one
# value, so that what it remembers of a file outlives a commit.
STAMPS = ("CORVANE_CORE_COMMIT", "CORVANE_BUILD_TIME")


def ours(path, source_dir):
    relative = os.path.relpath(path, source_dir)
    return not relative.startswith("..") and relative.split(os.sep)[0] in ROOMS


def sources_of(entry, build_dir):
    """The sources a compile command compiles: a unity batch's members, else its one file."""
    path = os.path.normpath(os.path.join(entry["directory"], entry["file"]))
    if os.path.basename(path).startswith("unity_") and path.startswith(build_dir + os.sep):
        with open(path, encoding="utf-8") as f:
            return [os.path.normpath(p) for p in INCLUDE.findall(f.read())], path
    return [path], path


def flags_of(entry, compiled):
    arguments = entry.get("arguments") or shlex.split(entry["command"])
    flags, i = [], 1
    while i < len(arguments):
        a = arguments[i]
        if a in DROPPED:
            i += 1 + DROPPED[a]
            continue
        # Clang's form of the precompiled header: -Xclang -include-pch -Xclang <file>, and the same
        # with -include.
        if a == "-Xclang" and i + 1 < len(arguments) and arguments[i + 1] in ("-include-pch", "-include"):
            i += 4
            continue
        if os.path.normpath(os.path.join(entry["directory"], a)) == compiled:
            i += 1
            continue
        # Warnings are no part of what a file includes, and the check silences them all: dropped, so
        # that a build with -Werror (as on CI) and one without agree on what passed.
        if a.startswith("-W") and not a.startswith("-Wl,") and not a.startswith("-Wp,"):
            i += 1
            continue
        if a.startswith("-D") and a[2:].split("=", 1)[0] in STAMPS:
            a = a.split("=", 1)[0] + '="0"'
        flags.append(a)
        i += 1
    return arguments[0], flags, entry["directory"]


def include_folders(path, flags, directory):
    folders = [os.path.dirname(path)]
    for i, a in enumerate(flags):
        if a.startswith("-I") or a in ("-isystem", "-iquote"):
            value = a[2:] if a.startswith("-I") and len(a) > 2 else (flags[i + 1] if i + 1 < len(flags) else "")
            folders.append(os.path.join(directory, value))
    return folders


def includes_of(path, flags, directory):
    """The files of ours a file includes with quotes, in order, found on its include path."""
    with open(path, encoding="utf-8") as f:
        names = INCLUDE.findall(f.read())
    folders = include_folders(path, flags, directory)
    found = []
    for name in names:
        for folder in folders:
            candidate = os.path.normpath(os.path.join(folder, name))
            if os.path.isfile(candidate):
                found.append(candidate)
                break
    return found


def cache_folder():
    root = os.environ.get("XDG_CACHE_HOME") or os.path.join(os.path.expanduser("~"), ".cache")
    return os.environ.get("CORVANE_INCLUDE_CHECK_CACHE") or os.path.join(root, "corvane", "include-check")


# What passed, for any checkout: "<command's hash> <hash of what it read>" a line.
PASSED = os.path.join(os.path.dirname(os.path.abspath(__file__)), "include_check.passed")
_places = []


def portable(text):
    """`text` with this checkout's source and build folders named by role, so that what passed here
    is known on another checkout."""
    for folder, role in _places:
        text = text.replace(folder, role)
    return text


def read_passed():
    try:
        with open(PASSED, encoding="utf-8") as f:
            return dict(line.split() for line in f if line.strip() and not line.startswith("#"))
    except (OSError, ValueError):
        return {}


_digests = {}
_parsed, _parsed_lock = [], threading.Lock()


def digest(path):
    """The hash of a file's contents, once per run for the headers many sources share."""
    if path not in _digests:
        try:
            with open(path, "rb") as f:
                _digests[path] = hashlib.sha256(f.read()).hexdigest()
        except OSError:
            _digests[path] = "missing"
    return _digests[path]


def state_of(paths):
    return hashlib.sha256("".join(f"{p}\0{digest(p)}\n" for p in paths).encode()).hexdigest()


def portable_state_of(paths):
    return hashlib.sha256("".join(f"{portable(p)}\0{digest(p)}\n" for p in paths).encode()).hexdigest()


def read_dependencies(depfile, directory):
    with open(depfile, encoding="utf-8") as f:
        text = f.read().replace("\\\n", " ")
    text = text.split(": ", 1)[1] if ": " in text else ""
    names = [n.replace("\\ ", " ") for n in re.split(r"(?<!\\)\s+", text) if n]
    return [os.path.normpath(os.path.join(directory, n)) for n in names if n not in ("-", "<stdin>")]


def remember(record, paths):
    os.makedirs(os.path.dirname(record), exist_ok=True)
    # Written aside and moved in place, as another run may write the same record meanwhile.
    written = os.path.join(os.path.dirname(record), f".{os.getpid()}.{threading.get_ident()}")
    with open(written, "wb") as f:
        f.write(zlib.compress("\n".join([state_of(paths), *paths]).encode()))
    os.replace(written, record)


def check(job, cache, passed):
    """Compiles one file alone. One that passed with this compiler and these flags is not parsed again
    while none of the files it read has changed (the record lists them, as ccache's direct mode does).
    Answers the file, the compiler's code and errors, and what passed in the portable form (or None)."""
    compiler, flags, directory, path, is_header = job
    command = [compiler, *flags, "-Wno-everything"]
    if is_header:
        # Included from a stand-in file, so that "#pragma once" is not read in the main file.
        command += ["-x", "c++", "-"]
        given = f'#include "{path}"\n'.encode()
    else:
        command.append(path)
        given = b""
    identity = [os.path.realpath(shutil.which(compiler) or compiler), *command[1:], given.decode()]
    key = hashlib.sha256("\0".join(identity).encode()).hexdigest()
    portable_key = hashlib.sha256(portable("\0".join(identity)).encode()).hexdigest()
    record = os.path.join(cache, key[:2], key[2:])
    try:
        with open(record, "rb") as f:
            state, *paths = zlib.decompress(f.read()).decode().split("\n")
        if state == state_of(paths):
            os.utime(record)
            return path, 0, "", (portable_key, portable_state_of(paths))
    except (OSError, ValueError, zlib.error):
        pass
    with tempfile.TemporaryDirectory() as scratch:
        depfile = os.path.join(scratch, "deps")
        if portable_key in passed:
            # Known to have compiled alone on some checkout: the preprocessor tells what it reads now.
            seen = subprocess.run(command + ["-E", "-o", os.devnull, "-MD", "-MF", depfile], cwd=directory,
                                  input=given, capture_output=True)
            if seen.returncode == 0:
                paths = read_dependencies(depfile, directory)
                if portable_state_of(paths) == passed[portable_key]:
                    remember(record, paths)
                    return path, 0, "", (portable_key, passed[portable_key])
        done = subprocess.run(command + ["-fsyntax-only", "-MD", "-MF", depfile], cwd=directory,
                              input=given, capture_output=True)
        with _parsed_lock:
            _parsed.append(path)
        if done.returncode == 0:
            paths = read_dependencies(depfile, directory)
            remember(record, paths)
            return path, 0, "", (portable_key, portable_state_of(paths))
    return path, done.returncode, done.stderr.decode(errors="replace"), None


def prune(cache, days=30):
    """Forgets files not seen for a month, so the cache stays the size of a few trees."""
    oldest = time.time() - days * 86400
    for folder, _, names in os.walk(cache):
        for name in names:
            marker = os.path.join(folder, name)
            if os.path.getmtime(marker) < oldest:
                os.remove(marker)


def main(build_dir, source_dir, jobs, only, record_passed):
    build_dir, source_dir = os.path.realpath(build_dir), os.path.realpath(source_dir)
    # The build folder first: it usually lies inside the source folder.
    _places[:] = [(build_dir, "@BUILD"), (source_dir, "@SOURCE")]
    with open(os.path.join(build_dir, "compile_commands.json"), encoding="utf-8") as f:
        entries = json.load(f)
    commands = {}
    for entry in entries:
        members, compiled = sources_of(entry, build_dir)
        for member in members:
            if ours(member, source_dir) and member not in commands:
                commands[member] = flags_of(entry, compiled)

    # A header its source includes first is checked with the source. Any other is checked on its own,
    # with the flags of a source that includes it (through other headers, if need be), so that it
    # sees the include path and the macros of a program that uses it.
    covered, flags_for = set(), {}
    queue = sorted(commands.items())
    for path, (compiler, flags, directory) in queue:
        included = includes_of(path, flags, directory)
        stem = os.path.splitext(os.path.basename(path))[0]
        if path.endswith(".cpp") and included and os.path.splitext(os.path.basename(included[0]))[0] == stem:
            with open(path, encoding="utf-8") as f:
                first = ANY_INCLUDE.search(f.read())
            if first and first.group(1) == '"':
                covered.add(included[0])
        for header in included:
            if header.endswith(".h") and ours(header, source_dir) and header not in flags_for:
                flags_for[header] = (compiler, flags, directory)
                queue.append((header, flags_for[header]))
    jobs_list = [(*command, path, False) for path, command in sorted(commands.items())]
    jobs_list += [(*command, path, True) for path, command in sorted(flags_for.items()) if path not in covered]
    if only:
        chosen = {os.path.realpath(p) for p in only}
        jobs_list = [job for job in jobs_list if job[3] in chosen]

    failures, cache, passed, now = [], cache_folder(), read_passed(), {}
    with ThreadPoolExecutor(max_workers=jobs) as pool:
        for path, code, errors, entry in pool.map(lambda job: check(job, cache, passed), jobs_list):
            if code != 0:
                failures.append((path, errors))
            elif entry:
                now[entry[0]] = entry[1]
    if record_passed and not only:
        with open(PASSED, "w", encoding="utf-8") as f:
            f.write("# What compiled alone, for scripts/check_includes.py: written by its --record.\n")
            f.writelines(f"{key} {state}\n" for key, state in sorted(now.items()))
    for path, errors in failures:
        lines = [line for line in errors.splitlines() if "error:" in line]
        print(f"{os.path.relpath(path, source_dir)}: does not compile alone")
        for line in lines[:5]:
            print(f"  {line}")
    print(f"{len(jobs_list)} files checked ({len(_parsed)} parsed), {len(failures)} do not include what they use")
    prune(cache)
    return 1 if failures else 0


if __name__ == "__main__":
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("build_dir")
    parser.add_argument("source_dir")
    parser.add_argument("files", nargs="*", help="check only these sources and headers")
    parser.add_argument("-j", "--jobs", type=int, default=len(os.sched_getaffinity(0)))
    parser.add_argument("--record", action="store_true", help=f"write what passed to {PASSED}")
    arguments = parser.parse_args()
    sys.exit(main(arguments.build_dir, arguments.source_dir, arguments.jobs, arguments.files, arguments.record))
