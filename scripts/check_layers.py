#!/usr/bin/python3
"""The layering checks run by make test.

  check_layers.py includes <source root>
      Every `#include "…"` of the project's folders against the folders that
      folder may include; prints each forbidden include and fails on one.
  check_layers.py links <build.ninja> <probe target> <forbidden library>...
      The link line CMake wrote for a probe executable that links one library
      only: its link closure. Fails when it holds a forbidden library.
"""

import os
import re
import sys

# What each folder may include. A folder without its own line takes its top
# folder's (service/dialogs: service). Arrows point down only: ui/ is reached
# from zunt/ alone (and ui/ itself), zunt/ from nothing, and the service
# client reaches no other service folder (its dialogs above all).
LOWER = ["core", "platform"]
ALLOWED = {
    "platform": ["platform"],
    "core": ["core", "platform"],
    "store": ["store"] + LOWER,
    "controls": ["controls"] + LOWER,
    "service/client": ["service/client", "store"] + LOWER,
    "service": ["service", "store", "controls"] + LOWER,
    "app": ["app", "service", "store", "controls"] + LOWER,
    "ui": ["ui", "app", "service", "store", "controls"] + LOWER,
    "viewer": ["viewer", "controls"] + LOWER,
    "legacy-import": ["legacy-import", "store"] + LOWER,
    "zunt": ["zunt", "ui", "app", "service", "store", "controls"] + LOWER,
}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)
SOURCES = (".h", ".hpp", ".cpp", ".cc")


def folder_of(path):
    """The rule folder of a project path ("service/client/X.h" -> "service/client")."""
    parts = path.split("/")
    if parts[0] == "service" and len(parts) > 2:
        return "service/" + parts[1]
    return parts[0]


def rule_for(folder):
    if folder in ALLOWED:
        return folder
    top = folder.split("/")[0]
    return top if top in ALLOWED else None


def allowed(includer, included):
    return any(included == prefix or included.startswith(prefix + "/") for prefix in ALLOWED[rule_for(includer)])


def include_violations(root):
    """[(file, included)] for every forbidden include under root."""
    found = []
    for top in sorted(ALLOWED):
        if "/" in top or not os.path.isdir(os.path.join(root, top)):
            continue
        for dirpath, _, files in os.walk(os.path.join(root, top)):
            for name in sorted(files):
                if not name.endswith(SOURCES):
                    continue
                path = os.path.join(dirpath, name)
                relative = os.path.relpath(path, root).replace(os.sep, "/")
                includer = folder_of(relative)
                with open(path, encoding="utf-8", errors="replace") as f:
                    text = f.read()
                for included in INCLUDE.findall(text):
                    target = folder_of(included)
                    if "/" not in included or rule_for(target) is None:
                        continue  # a local or generated header, not a project folder
                    if not allowed(includer, target):
                        found.append((relative, included))
    return found


def link_line(ninja_file, target):
    """The libraries CMake links the probe executable with."""
    with open(ninja_file, encoding="utf-8") as f:
        text = f.read()
    rule = re.compile(r"^build [^:]*\b" + re.escape(target) + r": CXX_EXECUTABLE_LINKER__" + re.escape(target)
                      + r"\w*\s.*?\n((?:  .*\n)*)", re.M)
    match = rule.search(text)
    if not match:
        raise LookupError("no link step for %s in %s" % (target, ninja_file))
    for line in match.group(1).splitlines():
        key, _, value = line.strip().partition(" = ")
        if key == "LINK_LIBRARIES":
            return value.split()
    return []


def forbidden_links(libraries, forbidden):
    """The items of a link line naming a forbidden library (e.g. Qt6Widgets)."""
    out = []
    for item in libraries:
        name = os.path.basename(item)
        for lib in forbidden:
            if re.search(r"(^|[^A-Za-z0-9])(lib)?" + re.escape(lib) + r"(\.so|\.a|$|\.)", name):
                out.append(item)
    return out


def main(argv):
    if len(argv) >= 2 and argv[0] == "includes":
        found = include_violations(argv[1])
        for path, included in found:
            print('%s: forbidden include "%s" (%s may include %s)'
                  % (path, included, rule_for(folder_of(path)), ", ".join(ALLOWED[rule_for(folder_of(path))])))
        return 1 if found else 0
    if len(argv) >= 4 and argv[0] == "links":
        found = forbidden_links(link_line(argv[1], argv[2]), argv[3:])
        for item in found:
            print("%s links %s" % (argv[2], item))
        return 1 if found else 0
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
