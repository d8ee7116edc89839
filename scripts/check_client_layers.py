#!/usr/bin/env python3
"""Checks the client's include graph against its layers (README, "Layout").

Each folder under src/ is a room; a file may include files of its own room and of the rooms below it,
never of a room above. A file's header and source count as one node: a cycle of nodes that crosses a
folder fails, and so does one inside a folder unless it is listed below as one thing kept in two
files for a reason. Run from the repository root: `check_client_layers.py [src]`.
"""
import collections
import os
import re
import sys

# Lowest first; a room includes only rooms at or before its own place.
LAYERS = ["l10n", "models", "platform", "theme", "common", "libso", "ui", "util", "services",
          "widgets", "pages", "av", "top"]

# Cycles inside one folder that are known and kept, each the set of its nodes. A new one fails.
KEPT_CYCLES = {
    # The bubble's geometry, painting and link cards: one drawing in three files.
    frozenset({"pages/chat/bubble/bubble_layout", "pages/chat/bubble/bubble_paint",
               "pages/chat/bubble/link_preview_cards"}),
    # The bubble and its menu actions.
    frozenset({"pages/chat/bubble/bubble_actions", "pages/chat/bubble/message_bubble"}),
    # The call engine and the private header of its inside, which its pipeline, transport and
    # statistics files share: one class in several files.
    frozenset({"services/calls/engine/call_engine", "services/calls/engine/call_engine_impl"}),
}

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.M)


def room(node):
    parts = node.split("/")
    return parts[0] if len(parts) > 1 else "top"


def main():
    src = sys.argv[1] if len(sys.argv) > 1 else "src"
    texts = {}
    for folder, _, names in os.walk(src):
        for name in names:
            if name.endswith((".h", ".cpp")):
                path = os.path.join(folder, name)
                with open(path, encoding="utf-8", errors="replace") as f:
                    texts[os.path.relpath(path, src)] = f.read()

    def node(path):
        return os.path.splitext(path)[0]

    edges = collections.defaultdict(set)
    faults = []
    for path, text in sorted(texts.items()):
        for target in INCLUDE.findall(text):
            local = os.path.normpath(os.path.join(os.path.dirname(path), target))
            resolved = local if local in texts else (target if target in texts else None)
            if resolved is None:
                continue
            a, b = node(path), node(resolved)
            if a == b:
                continue
            edges[a].add(b)
            ra, rb = room(a), room(b)
            if ra in LAYERS and rb in LAYERS and LAYERS.index(rb) > LAYERS.index(ra):
                faults.append(f"{path}: includes {target}, a room above {ra}/")

    # Strongly connected components (iterative Tarjan).
    index, low, on_stack, stack, comps = {}, {}, set(), [], []
    counter = 0
    for start in sorted(set(edges) | {b for bs in edges.values() for b in bs}):
        if start in index:
            continue
        work = [(start, iter(sorted(edges.get(start, ()))))]
        index[start] = low[start] = counter
        counter += 1
        stack.append(start)
        on_stack.add(start)
        while work:
            v, it = work[-1]
            pushed = False
            for w in it:
                if w not in index:
                    index[w] = low[w] = counter
                    counter += 1
                    stack.append(w)
                    on_stack.add(w)
                    work.append((w, iter(sorted(edges.get(w, ())))))
                    pushed = True
                    break
                if w in on_stack:
                    low[v] = min(low[v], index[w])
            if pushed:
                continue
            work.pop()
            if work:
                low[work[-1][0]] = min(low[work[-1][0]], low[v])
            if low[v] == index[v]:
                comp = set()
                while True:
                    w = stack.pop()
                    on_stack.discard(w)
                    comp.add(w)
                    if w == v:
                        break
                if len(comp) > 1:
                    comps.append(comp)

    for comp in comps:
        folders = {os.path.dirname(n) for n in comp}
        if len(folders) > 1:
            faults.append("cycle across folders: " + " <-> ".join(sorted(comp)))
        elif frozenset(comp) not in KEPT_CYCLES:
            faults.append("cycle inside " + folders.pop() + "/: " + " <-> ".join(sorted(comp)))

    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
