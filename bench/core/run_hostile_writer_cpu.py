#!/usr/bin/env python3
"""What an outsider writing into the relay costs an open account's relay poll: one corvane-peer
process as the account; from this script, 20,000 membership rows naming it that no signed log holds,
then a commit every 2 ms for the window. Prints the CPU share of one core the account's relay poll
thread ("cv-relay-poll") used over the window, with the writer and, before it, with nothing written.

Usage: run_hostile_writer_cpu.py <build dir> [seconds]
"""
import glob
import json
import os
import shutil
import sqlite3
import subprocess
import sys
import tempfile
import time

TICK = os.sysconf("SC_CLK_TCK")


def poll_thread_ticks(pid):
    for task in glob.glob("/proc/%d/task/*" % pid):
        try:
            with open(task + "/comm") as f:
                if f.read().strip() != "cv-relay-poll":
                    continue
            with open(task + "/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
            return int(fields[11]) + int(fields[12])  # utime + stime
        except OSError:
            continue
    raise RuntimeError("no relay poll thread")


def share(pid, seconds, work=None):
    start = poll_thread_ticks(pid)
    began = time.monotonic()
    while time.monotonic() - began < seconds:
        if work:
            work()
        else:
            time.sleep(0.05)
    return (poll_thread_ticks(pid) - start) / TICK / (time.monotonic() - began) * 100


def main():
    build = os.path.abspath(sys.argv[1])
    seconds = float(sys.argv[2]) if len(sys.argv) > 2 else 10
    work = tempfile.mkdtemp(prefix="corvane-hostile.")
    relay = os.path.join(work, "relay")
    os.makedirs(relay)
    env = dict(os.environ, CORVANE_CORE_LIBRARY=os.path.join(build, "lib", "libcorvane_core.so"))
    proc = subprocess.Popen([os.path.join(build, "bin", "corvane-peer"), "--dir", os.path.join(work, "a"),
                             "--relay", relay, "--nickname", "a"],
                            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=env,
                            text=True, bufsize=1)
    try:
        me = json.loads(proc.stdout.readline())["user_id"]
        # The account's first look at its groups makes the relay's group tables.
        proc.stdin.write(json.dumps({"cmd": "call", "method": "http.getMyGroups", "args": ""}) + "\n")
        proc.stdin.flush()
        proc.stdout.readline()
        time.sleep(1)
        idle = share(proc.pid, seconds)
        db = sqlite3.connect(os.path.join(relay, "relay.db"), timeout=5, isolation_level=None)
        db.execute("BEGIN")
        db.executemany("INSERT OR IGNORE INTO group_members (server_group_id, user_id, role, status, join_seq,"
                       " join_time, history_from) VALUES (?, ?, 'member', 'joined', 1, 0, 0)",
                       [("fake%05d" % i, me) for i in range(20000)])
        db.execute("COMMIT")
        db.execute("CREATE TABLE IF NOT EXISTS noise (n INTEGER)")
        count = [0]

        def commit():
            db.execute("INSERT INTO noise (n) VALUES (?)", (count[0],))
            count[0] += 1
            time.sleep(0.002)

        hostile = share(proc.pid, seconds, commit)
        print("relay poll thread, share of one core: idle %.1f %%, with 20,000 rows and a commit every"
              " 2 ms %.1f %% (%d commits)" % (idle, hostile, count[0]))
    finally:
        proc.stdin.write(json.dumps({"cmd": "quit"}) + "\n")
        proc.stdin.close()
        proc.wait(timeout=60)
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
