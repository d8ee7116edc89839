#!/usr/bin/env python3
"""Checks the client's include graph and its libraries against its layers (README, "Layout").

Each folder under src/ is a room; a file may include files of its own room and of the rooms below it,
never of a room above. A file's header and source count as one node: a cycle of nodes that crosses a
folder fails, and so does one inside a folder unless it is listed below as one thing kept in two
files for a reason.

The libraries the CMakeLists.txt files under src/ define follow the same order: a library is built
from the files of the room that defines it (under pages/, of its one area), and links only libraries
of its own room and the rooms below it. Screens of one area neither include nor link another
area's (the shell's aside): what two areas share lives below pages/, and a screen opens another
area's through ShellServices. The few pairs kept, where one screen embeds another's parts, are listed
below; a kept link still needs a file that includes that area's headers.
Run from the repository root: `check_client_layers.py [src]`.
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
    # The message list and the keys that walk its messages: one list in two files.
    frozenset({"pages/chat/message_list_keys", "pages/chat/message_list_view"}),
    # The bubble and its menu actions.
    frozenset({"pages/chat/bubble/bubble_actions", "pages/chat/bubble/message_bubble"}),
    # The call engine and the private header of its inside, which its pipeline, transport and
    # statistics files share: one class in several files.
    frozenset({"services/calls/engine/call_engine", "services/calls/engine/call_engine_impl"}),
}

# Areas under pages/ whose screens embed another area's parts, each (area, the area it embeds): its
# files include that area's headers and its library links that area's. A new one fails.
KEPT_AREA_LINKS = {
    # The chat composer shows the voice recorder sheet, and the message rows and the picture preview
    # open the full-screen gallery on the chat's pictures.
    ("pages/chat", "pages/media"),
}

# Rooms whose libraries assemble the others and may be built from files of any room.
ASSEMBLING = {"av", "top"}

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.M)


def room(node):
    parts = node.split("/")
    return parts[0] if len(parts) > 1 else "top"


def place(node):
    """The room of a node, and under pages/ its area: what one library may be built from."""
    parts = node.split("/")
    if parts[0] == "pages" and len(parts) > 2:
        return "pages/" + parts[1]
    return room(node)


def cmake_commands(text):
    """The commands of a CMake file as (name, arguments), comments left out and quotes kept whole."""
    tokens = re.findall(r'"(?:[^"\\]|\\.)*"|#[^\n]*|[()]|[^\s()"#]+', text)
    name, args, depth = None, [], 0
    previous = None
    for token in tokens:
        if token.startswith("#"):
            continue
        if name is None:
            if token == "(" and previous is not None:
                name, args, depth = previous.lower(), [], 1
            previous = token
            continue
        if token == "(":
            depth += 1
        elif token == ")":
            depth -= 1
            if depth == 0:
                yield name, args
                name, previous = None, None
                continue
        args.append(token.strip('"'))


def libraries(src, root):
    """Every library the CMake files under `src` define: name -> (room folder, sources, links)."""
    defined, built, links = {}, {}, {}
    for folder, _, names in sorted(os.walk(src)):
        if "CMakeLists.txt" not in names:
            continue
        with open(os.path.join(folder, "CMakeLists.txt"), encoding="utf-8") as f:
            text = f.read()
        known = {"PROJECT_SOURCE_DIR": [root], "CMAKE_CURRENT_SOURCE_DIR": [folder]}

        def expand(values):
            out = []
            for value in values:
                words = [value]
                for var in re.findall(r"\$\{(\w+)\}", value):
                    if var not in known:
                        words = []
                        break
                    words = [w.replace("${" + var + "}", v) for w in words for v in known[var]]
                out += [w for w in words if not w.startswith("$<")]
            return out

        home = os.path.normpath(os.path.relpath(folder, src))
        home = "" if home == "." else home
        for name, args in cmake_commands(text):
            if name == "set" and args:
                known[args[0]] = expand(args[1:])
            elif name == "list" and len(args) > 1 and args[0] == "APPEND":
                known[args[1]] = known.get(args[1], []) + expand(args[2:])
            elif name == "add_library" and args:
                sources = set()
                for word in expand(args[1:]):
                    if word.endswith((".h", ".cpp")):
                        path = os.path.normpath(os.path.join(folder, word))
                        sources.add(os.path.relpath(path, src))
                defined.setdefault(args[0], home)
                built.setdefault(args[0], set()).update(sources)
            elif name == "target_link_libraries" and args:
                links.setdefault(args[0], set()).update(expand(args[1:]))
    # A library's room is where it is defined; another folder may add links to it.
    return {name: (home, built[name], links.get(name, set())) for name, home in defined.items()}


def library_faults(src, texts, edges):
    faults = []
    root = os.path.dirname(os.path.abspath(src)) or "."
    libs = libraries(src, root)
    for name, (home, sources, links) in sorted(libs.items()):
        here = os.path.join(home, "x")
        nodes = {os.path.splitext(p)[0] for p in sources if p in texts}
        if room(here) not in ASSEMBLING:
            for node in sorted(nodes):
                if place(node) != place(here):
                    faults.append(f"{name} ({place(here)}/): builds {node}, a file of {place(node)}/")
        for link in sorted(links):
            if link not in libs:
                continue
            there = os.path.join(libs[link][0], "x")
            ra, rb = room(here), room(there)
            if ra in LAYERS and rb in LAYERS and LAYERS.index(rb) > LAYERS.index(ra):
                faults.append(f"{name} ({ra}/): links {link} of {rb}/, a room above")
            pa, pb = place(here), place(there)
            if ra == rb == "pages" and pb not in (pa, "pages/shell"):
                if (pa, pb) not in KEPT_AREA_LINKS:
                    faults.append(f"{name} ({pa}/): links {link}, the screens of {pb}/")
                elif not any(place(b) == pb for n in nodes for b in edges.get(n, ())):
                    faults.append(f"{name} ({pa}/): links {link} of {pb}/ but includes none of its files")
    return faults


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
            pa, pb = place(a), place(b)
            if ra == rb == "pages" and pb not in (pa, "pages/shell") and (pa, pb) not in KEPT_AREA_LINKS:
                faults.append(f"{path}: includes {target}, the screens of {pb}/")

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

    faults += library_faults(src, texts, edges)
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
