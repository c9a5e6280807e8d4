#!/usr/bin/python3
"""Checks the layering of the static libraries under src/.

Each src/<module>/CMakeLists.txt declares its library with
zendrix_module(<module> DEPS ...). This script fails when
  - the libraries' dependencies form a cycle, or
  - a source file includes a header of another module that its library does
    not name among its DEPS (directly; leaning on what a dependency happens to
    pull in hides a layer crossing).
  - the graph in docs/architecture.md, or its list of floors (each library
    one floor above the highest it depends on), is not the one the CMake
    files give.
With --graph it prints the dependency graph as a Mermaid flowchart and the
floors instead, for docs/architecture.md.
"""

import re
import sys
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
SRC = ROOT / "src"
ARCHITECTURE = ROOT / "docs" / "architecture.md"
DOC_GRAPH = re.compile(r"<!-- module-graph:begin -->\s*```mermaid\n(.*?)```\s*<!-- module-graph:end -->", re.S)
DOC_FLOORS = re.compile(r"<!-- module-floors:begin -->\n(.*?)<!-- module-floors:end -->", re.S)

MODULE_CALL = re.compile(r"zendrix_module\(\s*(\w+)(.*?)\)", re.S)
LINK_CALL = re.compile(r"target_link_libraries\(\s*zdx_(\w+)(.*?)\)", re.S)
INCLUDE = re.compile(r'^\s*#\s*include\s+"([a-z_]+)/', re.M)


def read_graph():
    graph = {}
    for cmake in sorted(SRC.glob("*/CMakeLists.txt")):
        text = re.sub(r"#.*", "", cmake.read_text())
        for name, args in MODULE_CALL.findall(text):
            graph.setdefault(name, set()).update(re.findall(r"\bzdx_(\w+)", args))
        for name, args in LINK_CALL.findall(text):
            graph.setdefault(name, set()).update(re.findall(r"\bzdx_(\w+)", args))
    return graph


def find_cycle(graph):
    """Returns one cycle as a list of modules, or None."""
    state = {}
    stack = []

    def visit(node):
        state[node] = "open"
        stack.append(node)
        for dep in sorted(graph.get(node, ())):
            if state.get(dep) == "open":
                return stack[stack.index(dep):] + [dep]
            if dep not in state:
                cycle = visit(dep)
                if cycle:
                    return cycle
        stack.pop()
        state[node] = "done"
        return None

    for node in sorted(graph):
        if node not in state:
            cycle = visit(node)
            if cycle:
                return cycle
    return None


def include_violations(graph):
    problems = []
    for module, deps in sorted(graph.items()):
        folder = SRC / module
        for source in sorted(folder.rglob("*")):
            if source.suffix not in (".cpp", ".h"):
                continue
            for used in INCLUDE.findall(source.read_text(errors="replace")):
                if used != module and used in graph and used not in deps:
                    problems.append(f"{source.relative_to(ROOT)} includes a header of '{used}', "
                                    f"which zdx_{module} does not link")
    return problems


def mermaid(graph):
    lines = ["flowchart BT"]
    for module in sorted(graph):
        deps = sorted(graph[module])
        if not deps:
            lines.append(f"    {module}")
        for dep in deps:
            lines.append(f"    {module} --> {dep}")
    return "\n".join(lines)


def floors(graph):
    """The libraries by floor, lowest first, as a Markdown list; the graph
    must have no cycle."""
    level = {}

    def floor_of(node):
        if node not in level:
            level[node] = 1 + max((floor_of(dep) for dep in graph.get(node, ()) if dep in graph), default=-1)
        return level[node]

    for node in graph:
        floor_of(node)
    lines = []
    for number in range(max(level.values(), default=-1) + 1):
        names = ", ".join(sorted(node for node in graph if level[node] == number))
        lines.append(f"{number}. {names}")
    return "\n".join(lines)


def main():
    graph = read_graph()
    if "--graph" in sys.argv[1:]:
        print(mermaid(graph))
        if not find_cycle(graph):
            print()
            print(floors(graph))
        return 0
    failed = False
    cycle = find_cycle(graph)
    if cycle:
        print("module dependency cycle: " + " -> ".join(cycle))
        failed = True
    for problem in include_violations(graph):
        print(problem)
        failed = True
    text = ARCHITECTURE.read_text() if ARCHITECTURE.exists() else ""
    documented = DOC_GRAPH.search(text)
    if not documented or documented.group(1).strip() != mermaid(graph).strip():
        print(f"{ARCHITECTURE.relative_to(ROOT)} does not show the current module graph: "
              "put the output of scripts/check-modules.py --graph between its module-graph markers")
        failed = True
    documented = DOC_FLOORS.search(text)
    if not cycle and (not documented or documented.group(1).strip() != floors(graph).strip()):
        print(f"{ARCHITECTURE.relative_to(ROOT)} does not list the current floors: "
              "put the numbered list that scripts/check-modules.py --graph prints between its module-floors markers")
        failed = True
    if not failed:
        print(f"module layering ok: {len(graph)} libraries, no cycle, every include linked")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
