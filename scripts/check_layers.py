#!/usr/bin/env python3
"""Checks the layering that the build declares, and that the code keeps it.

    scripts/check_layers.py [BUILD_DIR] [--forbid FROM:TO]... [--dot FILE]

Reads the target graph of a configured build folder (default: build-test
of this tree) with `cmake --graphviz`, keeps the project's own libraries
(static, shared, object and interface libraries whose names carry no "::",
so imported packages such as GTest::gtest and raw system libraries are left
out) and every link between them, whatever its kind: an INTERFACE link is a
dependency of everything that links the library, so it counts like the
others. Then it fails (exit code 1) when

  * the libraries link one another in a cycle, or
  * a library reaches, directly or through others, one it must not: the
    rules below, and each --forbid FROM:TO given (shell patterns, so
    --forbid 'nimbrel_file:nimbrel_*' is allowed), or
  * a source or header of a program library (nimbrel_*) includes a header
    of a library that it does not reach (an include edge upward or across):
    each source belongs to the library it is compiled into (the build's
    compile_commands.json), each header to the library that compiles the
    .cpp of the same name beside it, else to the one library built from its
    folder, else to the one HEADER_OWNERS names; platform/ headers and the
    SHARED_HEADERS may be included by every program library, or
  * a library's archive uses a symbol (`nm`) that only a library it does
    not reach defines (a symbol edge: a call that the link order does not
    back, which a link resolves only by luck of the link line).

A rule whose names match no library of this build is skipped, so the rules
may name libraries before they exist. With --dot, an existing graphviz file
is read instead of running cmake; the include and symbol checks still read
the build folder (compile_commands.json and the archives) when it has them.

Adding a library: add the FROM:TO rules that say what it must never reach
(both ways), and, when a header of it does not sit beside a .cpp of the
same name in a folder of its own, its entry in HEADER_OWNERS.
"""

import argparse
import fnmatch
import json
import os
import re
import shlex
import subprocess
import sys
import tempfile

# FROM:TO -- no library matching FROM may reach one matching TO.
RULES = [
    # The host layer, bottom to top: base, gdi, window, controls, automation,
    # gathered by the interface library `platform`. None of it uses the
    # program's code (the program's resources are registered, not linked).
    "platform_base:platform_gdi",
    "platform_base:platform_window",
    "platform_base:platform_controls",
    "platform_base:platform_automation",
    "platform_gdi:platform_window",
    "platform_gdi:platform_controls",
    "platform_gdi:platform_automation",
    "platform_window:platform_controls",
    "platform_window:platform_automation",
    "platform_controls:platform_automation",
    # The registry lies beside them, above base only.
    "platform_registry:platform_gdi",
    "platform_registry:platform_window",
    "platform_registry:platform_controls",
    "platform_registry:platform_automation",
    "platform_*:platform",
    "platform_*:nimbrel_*",
    # The program: app -> (find panel, bookmark menu) -> settings -> document
    # -> view -> bookmark store -> file -> core -> platform; find lies above
    # file, below the find panel.
    "nimbrel_core:nimbrel_file",
    "nimbrel_core:nimbrel_find",
    "nimbrel_core:nimbrel_bookmark_*",
    "nimbrel_file:nimbrel_find",
    "nimbrel_find:nimbrel_view",
    "nimbrel_find:nimbrel_document",
    "nimbrel_find:nimbrel_app",
    "nimbrel_find:nimbrel_settings*",
    "nimbrel_find:nimbrel_bookmark*",
    "nimbrel_bookmark_store:nimbrel_find",
    # The view draws what its highlight sources mark; it knows nothing of
    # searching.
    "nimbrel_view:nimbrel_find",
    "nimbrel_core:nimbrel_view",
    "nimbrel_core:nimbrel_document",
    "nimbrel_core:nimbrel_settings",
    "nimbrel_core:nimbrel_app",
    "nimbrel_file:nimbrel_bookmark_*",
    "nimbrel_file:nimbrel_view",
    "nimbrel_file:nimbrel_document",
    "nimbrel_file:nimbrel_settings",
    "nimbrel_file:nimbrel_app",
    "nimbrel_bookmark_store:nimbrel_view",
    "nimbrel_bookmark_store:nimbrel_document",
    "nimbrel_bookmark_store:nimbrel_settings",
    "nimbrel_bookmark_store:nimbrel_bookmark_menu",
    "nimbrel_bookmark_store:nimbrel_app",
    "nimbrel_view:nimbrel_document",
    "nimbrel_view:nimbrel_settings",
    "nimbrel_view:nimbrel_bookmark_menu",
    "nimbrel_view:nimbrel_app",
    "nimbrel_document:nimbrel_settings",
    "nimbrel_document:nimbrel_bookmark_menu",
    "nimbrel_document:nimbrel_app",
    "nimbrel_settings:nimbrel_bookmark_menu",
    "nimbrel_settings:nimbrel_app",
    "nimbrel_bookmark_menu:nimbrel_app",
    # The find panel lies above the view and the options, below app.
    "nimbrel_find_panel:nimbrel_app",
    "nimbrel_settings:nimbrel_find_panel",
    "nimbrel_view:nimbrel_find_panel",
    "nimbrel_find:nimbrel_find_panel",
    "nimbrel_file:nimbrel_find_panel",
    "nimbrel_core:nimbrel_find_panel",
    # The live file lies above the find panel and the document, below app.
    "nimbrel_live:nimbrel_app",
    "nimbrel_find_panel:nimbrel_live",
    "nimbrel_settings:nimbrel_live",
    "nimbrel_bookmark_*:nimbrel_live",
    "nimbrel_document:nimbrel_live",
    "nimbrel_view:nimbrel_live",
    "nimbrel_find:nimbrel_live",
    "nimbrel_file:nimbrel_live",
    "nimbrel_core:nimbrel_live",
    # The position line and the Go To box lie above the view, below app,
    # beside the panels and the live file.
    "nimbrel_position:nimbrel_app",
    "nimbrel_position:nimbrel_live",
    "nimbrel_position:nimbrel_find_panel",
    "nimbrel_position:nimbrel_document",
    "nimbrel_position:nimbrel_settings",
    "nimbrel_position:nimbrel_bookmark_menu",
    "nimbrel_view:nimbrel_position",
    "nimbrel_file:nimbrel_position",
    "nimbrel_core:nimbrel_position",
    "nimbrel_live:nimbrel_position",
    "nimbrel_find_panel:nimbrel_position",
    "nimbrel_encoding:nimbrel_position",
    "nimbrel_position:nimbrel_filter",
    "nimbrel_filter:nimbrel_position",
    # The line filter lies above the view and find, below app; the find
    # panel hands it rules through a callback only.
    "nimbrel_filter:nimbrel_app",
    "nimbrel_filter:nimbrel_find_panel",
    "nimbrel_filter:nimbrel_live",
    "nimbrel_filter:nimbrel_document",
    "nimbrel_find_panel:nimbrel_filter",
    "nimbrel_live:nimbrel_filter",
    "nimbrel_document:nimbrel_filter",
    "nimbrel_settings:nimbrel_filter",
    "nimbrel_view:nimbrel_filter",
    "nimbrel_find:nimbrel_filter",
    "nimbrel_file:nimbrel_filter",
    "nimbrel_core:nimbrel_filter",
    # The document's encoding lies above the file layer, below the view.
    "nimbrel_encoding:nimbrel_view",
    "nimbrel_encoding:nimbrel_document",
    "nimbrel_encoding:nimbrel_settings",
    "nimbrel_encoding:nimbrel_app",
    "nimbrel_encoding:nimbrel_find*",
    "nimbrel_encoding:nimbrel_filter",
    "nimbrel_encoding:nimbrel_bookmark_*",
    "nimbrel_file:nimbrel_encoding",
    "nimbrel_core:nimbrel_encoding",
]

# Headers that no .cpp beside them names, in folders built into more than
# one library: the library each belongs to.
HEADER_OWNERS = {
    "bookmarks/bookmarks.h": "nimbrel_bookmark_store",
    "bookmarks/bookmark_menu.h": "nimbrel_bookmark_menu",
}

# Headers of constants only, shared by the program and its resources, that
# any library may include.
SHARED_HEADERS = {"resources/resource_ids.h"}

# Object libraries whose objects another library carries to every program
# that links it ($<TARGET_OBJECTS:...>, which the target graph does not
# show): for includes and symbols they count as that library.
PART_OF = {"nimbrel_resources_registration": "nimbrel_resources"}

# The libraries whose includes are checked.
PROGRAM_LIBRARY = "nimbrel_*"

LIBRARY_SHAPES = {"octagon", "doubleoctagon", "tripleoctagon", "pentagon", "hexagon"}
NODE = re.compile(r'^\s*"(node\d+)"\s*\[\s*label\s*=\s*"((?:[^"\\]|\\.)*)"\s*,\s*shape\s*=\s*(\w+)')
EDGE = re.compile(r'^\s*"(node\d+)"\s*->\s*"(node\d+)"')


def read_graph(dot_text):
    """The project's libraries and, for each, the libraries it links."""
    labels = {}
    shapes = {}
    edges = []
    for line in dot_text.splitlines():
        m = NODE.match(line)
        if m:
            labels[m.group(1)] = m.group(2)
            shapes[m.group(1)] = m.group(3)
            continue
        m = EDGE.match(line)
        if m:
            edges.append((m.group(1), m.group(2)))
    libraries = {labels[n] for n in labels if shapes[n] in LIBRARY_SHAPES and "::" not in labels[n]}
    links = {name: set() for name in libraries}
    for a, b in edges:
        if a in labels and b in labels and labels[a] in libraries and labels[b] in libraries:
            links[labels[a]].add(labels[b])
    return links


def cycles(links):
    """Each group of libraries that reach one another (Tarjan), with one cycle through it."""
    index = {}
    low = {}
    stack = []
    on_stack = set()
    groups = []
    counter = [0]

    def visit(v):
        index[v] = low[v] = counter[0]
        counter[0] += 1
        stack.append(v)
        on_stack.add(v)
        for w in sorted(links[v]):
            if w not in index:
                visit(w)
                low[v] = min(low[v], low[w])
            elif w in on_stack:
                low[v] = min(low[v], index[w])
        if low[v] == index[v]:
            group = []
            while True:
                w = stack.pop()
                on_stack.discard(w)
                group.append(w)
                if w == v:
                    break
            if len(group) > 1 or v in links[v]:
                groups.append(set(group))

    sys.setrecursionlimit(max(1000, 10 * len(links)))
    for v in sorted(links):
        if v not in index:
            visit(v)
    found = []
    for group in groups:
        start = min(group)
        found.append((sorted(group), path_between(links, start, start, within=group)))
    return found


def path_between(links, start, goal, within=None):
    """A shortest path start -> ... -> goal of at least one link, or None."""
    previous = {}
    frontier = [start]
    seen = {start}
    while frontier:
        following = []
        for v in frontier:
            for w in sorted(links[v]):
                if within is not None and w not in within:
                    continue
                if w == goal:
                    path = [goal]
                    while v != start:
                        path.append(v)
                        v = previous[v]
                    path.append(start)
                    return list(reversed(path))
                if w not in seen:
                    seen.add(w)
                    previous[w] = v
                    following.append(w)
        frontier = following
    return None


def broken_rules(links, rules):
    found = []
    for rule in rules:
        source, _, target = rule.partition(":")
        sources = sorted(n for n in links if fnmatch.fnmatchcase(n, source))
        targets = {n for n in links if fnmatch.fnmatchcase(n, target)}
        for s in sources:
            for t in sorted(targets - {s}):
                path = path_between(links, s, t)
                if path:
                    found.append((rule, path))
    return found


def reach(links):
    """For each library, every library it reaches (itself excluded)."""
    found = {}
    for start in links:
        seen = set()
        frontier = [start]
        while frontier:
            v = frontier.pop()
            for w in links.get(v, ()):
                if w not in seen:
                    seen.add(w)
                    frontier.append(w)
        seen.discard(start)
        found[start] = seen
    return found


TARGET_OF_OBJECT = re.compile(r"CMakeFiles/([^/]+)\.dir/")
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.MULTILINE)


def read_sources(build_dir, libraries):
    """The sources of each library (absolute paths), and the -I folders of each."""
    path = os.path.join(build_dir, "compile_commands.json")
    if not os.path.exists(path):
        return None, None
    with open(path, encoding="utf-8") as f:
        commands = json.load(f)
    sources = {}
    include_dirs = {}
    for entry in commands:
        words = entry["arguments"] if "arguments" in entry else shlex.split(entry["command"])
        output = entry.get("output")
        if output is None and "-o" in words:
            output = words[words.index("-o") + 1]
        m = TARGET_OF_OBJECT.search(output or "")
        if not m or m.group(1) not in libraries:
            continue
        target = m.group(1)
        folder = entry.get("directory", build_dir)
        source = os.path.normpath(os.path.join(folder, entry["file"]))
        sources.setdefault(target, set()).add(source)
        dirs = include_dirs.setdefault(target, [])
        for i, word in enumerate(words):
            d = None
            if word == "-I" and i + 1 < len(words):
                d = words[i + 1]
            elif word.startswith("-I") and len(word) > 2:
                d = word[2:]
            if d is not None:
                d = os.path.normpath(os.path.join(folder, d))
                if d not in dirs:
                    dirs.append(d)
    return sources, include_dirs


def source_root(build_dir):
    """The source folder of the build (CMAKE_HOME_DIRECTORY of its cache)."""
    try:
        with open(os.path.join(build_dir, "CMakeCache.txt"), encoding="utf-8") as f:
            for line in f:
                if line.startswith("CMAKE_HOME_DIRECTORY:"):
                    return os.path.normpath(line.split("=", 1)[1].strip())
    except OSError:
        pass
    return None


def header_owners(sources, root):
    """owner(relative header path) -> library, None (anyone may include it) or "" (no owner)."""
    by_file = {}
    by_folder = {}
    for library, files in sources.items():
        for path in files:
            rel = os.path.relpath(path, root)
            by_file[os.path.splitext(rel)[0]] = library
            by_folder.setdefault(os.path.dirname(rel), set()).add(library)

    def owner(rel):
        if rel in SHARED_HEADERS or rel.startswith("platform/"):
            return None
        if rel in HEADER_OWNERS:
            return HEADER_OWNERS[rel]
        # A folder's internal/ headers belong to the folder's library.
        parts = rel.split("/")
        if len(parts) > 2 and parts[-2] == "internal":
            rel = "/".join(parts[:-2] + parts[-1:])
        stem = os.path.splitext(rel)[0]
        if stem in by_file:
            return by_file[stem]
        folder = by_folder.get(os.path.dirname(rel), set())
        if len(folder) == 1:
            return next(iter(folder))
        return ""

    return owner


def include_edges(links, build_dir):
    """Includes of a header of a library that the including one does not reach."""
    root = source_root(build_dir)
    sources, include_dirs = read_sources(build_dir, set(links))
    if root is None or sources is None:
        return None
    for part, whole in PART_OF.items():
        if part in sources and whole in links:
            sources.setdefault(whole, set()).update(sources.pop(part))
            include_dirs.setdefault(whole, []).extend(include_dirs.pop(part, []))
    owner = header_owners(sources, root)
    reached = reach(links)
    found = []
    checked = set()
    for library in sorted(sources):
        if not fnmatch.fnmatchcase(library, PROGRAM_LIBRARY):
            continue
        pending = sorted(sources[library])
        while pending:
            path = pending.pop()
            if (library, path) in checked:
                continue
            checked.add((library, path))
            try:
                with open(path, encoding="utf-8", errors="replace") as f:
                    text = f.read()
            except OSError:
                continue
            for name in INCLUDE.findall(text):
                candidates = [os.path.join(os.path.dirname(path), name)]
                candidates += [os.path.join(d, name) for d in include_dirs.get(library, [])]
                header = next((os.path.normpath(c) for c in candidates if os.path.isfile(c)), None)
                if header is None or not header.startswith(root + os.sep):
                    continue
                rel = os.path.relpath(header, root)
                who = owner(rel)
                includer = os.path.relpath(path, root)
                if who is None:
                    continue
                if who == "":
                    found.append((library, None, includer, rel))
                    continue
                if who == library:
                    # A header of its own: its includes are the library's too.
                    pending.append(header)
                    continue
                if who not in reached[library] or "/internal/" in "/" + rel:
                    # What lies inside a component stays inside it.
                    found.append((library, who, includer, rel))
    return found


def archive_symbols(build_dir, libraries):
    """For each library with an archive: the symbols it defines, and those it uses with their objects."""
    archives = {}
    for folder, _, files in os.walk(build_dir):
        for name in files:
            if name.startswith("lib") and name.endswith(".a") and name[3:-2] in libraries:
                archives.setdefault(name[3:-2], os.path.join(folder, name))
    # The objects of an object library that is part of another.
    objects = {}
    for part, whole in PART_OF.items():
        if whole in archives:
            for folder, _, files in os.walk(os.path.join(build_dir)):
                if folder.endswith(os.path.join("CMakeFiles", part + ".dir")):
                    objects.setdefault(whole, []).extend(
                        os.path.join(folder, n) for n in sorted(files) if n.endswith(".o"))
    defined = {}
    used = {}
    for library, path in archives.items():
        result = subprocess.run(["nm", "-g", "-P", "-A", path] + objects.get(library, []), stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, text=True)
        if result.returncode != 0:
            sys.exit("check_layers: nm failed for " + path + "\n" + result.stderr)
        mine = defined.setdefault(library, set())
        wants = used.setdefault(library, {})
        for line in result.stdout.splitlines():
            # "archive[member]: symbol type ..." or "object: symbol type ..."
            where, _, rest = line.partition(": ")
            fields = rest.split()
            if len(fields) < 2:
                continue
            m = re.search(r"\[(.*)\]$", where)
            member = m.group(1) if m else os.path.basename(where)
            symbol, kind = fields[0], fields[1]
            if kind == "U":
                wants.setdefault(symbol, member)
            elif kind not in ("w", "v"):
                mine.add(symbol)
    return defined, used


def symbol_edges(links, build_dir):
    """Symbols a library uses that only libraries it does not reach define."""
    defined, used = archive_symbols(build_dir, set(links))
    if not defined:
        return None
    definers = {}
    for library, symbols in defined.items():
        for symbol in symbols:
            definers.setdefault(symbol, set()).add(library)
    reached = reach(links)
    found = []
    for library in sorted(used):
        own = defined[library]
        for symbol, member in sorted(used[library].items()):
            if symbol in own:
                continue
            where = definers.get(symbol)
            if not where or where & reached[library]:
                continue
            found.append((library, sorted(where), symbol, member))
    return found


def demangled(symbols):
    try:
        result = subprocess.run(["c++filt"], input="\n".join(symbols), stdout=subprocess.PIPE, text=True)
        names = result.stdout.splitlines()
        if len(names) == len(symbols):
            return dict(zip(symbols, names))
    except OSError:
        pass
    return {s: s for s in symbols}


def graphviz(build_dir):
    with tempfile.TemporaryDirectory() as folder:
        dot = os.path.join(folder, "targets.dot")
        result = subprocess.run(["cmake", "--graphviz=" + dot, build_dir], stdout=subprocess.DEVNULL,
                                stderr=subprocess.PIPE, text=True)
        if result.returncode != 0 or not os.path.exists(dot):
            sys.stderr.write(result.stderr)
            sys.exit("check_layers: cmake --graphviz failed for " + build_dir)
        with open(dot, encoding="utf-8") as f:
            return f.read()


def main():
    parser = argparse.ArgumentParser(description="Checks the layering of the build's libraries.")
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    parser.add_argument("build_dir", nargs="?", default=os.path.join(root, "build-test"),
                        help="a configured build folder (default: build-test of this tree)")
    parser.add_argument("--forbid", action="append", default=[], metavar="FROM:TO",
                        help="no library matching FROM may reach one matching TO")
    parser.add_argument("--dot", help="read this graphviz file instead of running cmake")
    args = parser.parse_args()
    for rule in args.forbid:
        if rule.count(":") != 1 or rule.startswith(":") or rule.endswith(":"):
            parser.error("--forbid wants FROM:TO, not " + rule)

    if args.dot:
        with open(args.dot, encoding="utf-8") as f:
            text = f.read()
    else:
        text = graphviz(args.build_dir)
    links = read_graph(text)
    if not links:
        sys.exit("check_layers: no libraries found in the target graph")

    failed = False
    for group, path in cycles(links):
        failed = True
        print("cycle among %s: %s" % (", ".join(group), " -> ".join(path)))
    for rule, path in broken_rules(links, RULES + args.forbid):
        failed = True
        print("forbidden (%s): %s" % (rule, " -> ".join(path)))

    includes = include_edges(links, args.build_dir)
    if includes is None:
        print("check_layers: no compile_commands.json in %s: includes not checked" % args.build_dir)
        includes = []
    for library, owner, includer, header in includes:
        failed = True
        if owner is None:
            print("include of a header no library owns (%s): %s includes %s" % (library, includer, header))
        else:
            print("include edge %s -> %s: %s includes %s" % (library, owner, includer, header))

    symbols = symbol_edges(links, args.build_dir)
    if symbols is None:
        print("check_layers: no archives in %s: symbols not checked" % args.build_dir)
        symbols = []
    names = demangled([s for _, _, s, _ in symbols])
    for library, owners, symbol, member in symbols:
        failed = True
        print("symbol edge %s -> %s: %s uses %s" % (library, ", ".join(owners), member, names[symbol]))
    if failed:
        return 1
    print("check_layers: %d libraries, no cycle, no forbidden dependency, no include or symbol edge upward"
          % len(links))
    return 0


if __name__ == "__main__":
    sys.exit(main())
