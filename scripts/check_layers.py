#!/usr/bin/env python3
"""Checks the layering that the build declares.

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
    --forbid 'nimbrel_file:nimbrel_*' is allowed).

A rule whose names match no library of this build is skipped, so the rules
may name libraries before they exist. With --dot, an existing graphviz file
is read instead of running cmake.
"""

import argparse
import fnmatch
import os
import re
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
    # The program: app -> bookmark menu -> settings -> document -> view ->
    # (bookmark store, find) -> file -> core -> platform.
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
    # The document's encoding lies above the file layer, below the view.
    "nimbrel_encoding:nimbrel_view",
    "nimbrel_encoding:nimbrel_document",
    "nimbrel_encoding:nimbrel_settings",
    "nimbrel_encoding:nimbrel_app",
    "nimbrel_encoding:nimbrel_find*",
    "nimbrel_encoding:nimbrel_bookmark_*",
    "nimbrel_file:nimbrel_encoding",
    "nimbrel_core:nimbrel_encoding",
]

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
    if failed:
        return 1
    print("check_layers: %d libraries, no cycle, no forbidden dependency" % len(links))
    return 0


if __name__ == "__main__":
    sys.exit(main())
