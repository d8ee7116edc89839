#!/usr/bin/env python3
"""Fails on an include that points up the core's order of rooms (README, "Layout").

Each folder under core/src/ is a room on one tier; a file includes headers of its own room and of
rooms on lower tiers only. A room on a lower tier that needs something of a higher one owns an
interface (a hook the assembly installs) instead. A folder missing from TIERS fails too, so a new
room is placed on purpose.

Usage: check_core_rooms.py <core/src>  (prints file:line for each, exits 1 when any)
"""
import os
import re
import sys

# From the bottom up; rooms on one tier do not include one another.
TIERS = [
    ["base"],
    ["crypto"],
    ["store"],
    ["system"],
    ["relay"],
    ["social"],
    ["messaging"],
    ["groups"],
    ["polls", "calls", "media", "backup", "debug"],
    ["assembly"],
]

# Includes that point up on purpose, with the reason (none today).
ALLOWED = set()

INCLUDE = re.compile(r'^\s*#\s*include\s+"([a-z_]+)/([^"]+)"')


def main(root):
    tier = {room: i for i, rooms in enumerate(TIERS) for room in rooms}
    faults = []
    for room in sorted(os.listdir(root)):
        folder = os.path.join(root, room)
        if not os.path.isdir(folder):
            continue
        if room not in tier:
            faults.append(f"{room}/: a room not placed in the order (scripts/check_core_rooms.py)")
            continue
        for name in sorted(os.listdir(folder)):
            path = os.path.join(folder, name)
            with open(path, encoding="utf-8") as f:
                for number, line in enumerate(f, 1):
                    m = INCLUDE.match(line)
                    if not m or m.group(1) == room or m.group(1) not in tier:
                        continue
                    target = f"{m.group(1)}/{m.group(2)}"
                    if tier[m.group(1)] >= tier[room] and (f"{room}/{name}", target) not in ALLOWED:
                        faults.append(f"{room}/{name}:{number}: includes {target}, which lies above it")
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1] if len(sys.argv) > 1 else "core/src"))
