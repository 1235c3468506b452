#!/usr/bin/env python3
"""Checks that every folder includes only the folders below it; prints each violation, non-zero on any.

Project includes are written from the repository root or from engine/ ("core/x.h", "platform/x.h",
"deruravad/x.h"). A quoted include without a folder is a file of the same folder. Includes that name
no project folder (system and third-party headers) are not checked.
"""
import os
import re
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

ENGINE = ["core", "scan", "similar", "results", "cloud", "cloudscan", "delete", "run"]
BELOW = ["platform", "include"]

# Folder -> the folders it may include besides itself (engine/include is public to every folder).
ALLOWED = {
    "platform": [],
    "core": ["platform"],
    "scan": ["core", "platform"],
    "similar": ["scan", "core", "platform"],
    "results": ["similar", "scan", "core", "platform"],
    "cloud": ["similar", "scan", "core", "platform"],
    "cloudscan": ["cloud", "similar", "scan", "core", "platform"],
    "delete": ["results", "cloud", "core", "platform"],
    "run": ["cloudscan", "cloud", "similar", "scan", "core", "platform"],
    # The program and the runner see the public headers only.
    "app": ["platform", "support-public"],
    "tools/deruravad_cli": ["platform", "support-public"],
}

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')
SOURCE = (".h", ".hpp", ".cpp", ".cc", ".c", ".inl")


def folder_of(rel):
    """The checked folder a repository file belongs to, or None."""
    parts = rel.split("/")
    if parts[0] == "platform":
        return "platform"
    if parts[0] == "engine" and len(parts) > 2:
        if parts[1] in ENGINE:
            return parts[1]
        if parts[1] == "include":
            return "include"
    if parts[0] == "app":
        return "app"
    if parts[0] == "tools" and os.path.splitext(parts[-1])[0] == "deruravad_cli":
        return "tools/deruravad_cli"
    return None


def support_public_roots():
    """First path components of the support libraries' public headers (support/<lib>/include/<x>)."""
    names = set()
    support = os.path.join(ROOT, "support")
    if os.path.isdir(support):
        for lib in os.listdir(support):
            inc = os.path.join(support, lib, "include")
            if os.path.isdir(inc):
                names.update(os.listdir(inc))
    return names


def target_of(include, quoted, rel, public_support):
    """The folder an include reaches: an engine folder, platform, include, support-public, other."""
    first = include.split("/")[0]
    if quoted and "/" not in include:
        return "self"
    if include.startswith("../") or include.startswith("./"):
        path = os.path.normpath(os.path.join(os.path.dirname(rel), include))
        return folder_of(path) or ("other-project" if os.path.exists(os.path.join(ROOT, path)) else "other")
    if first == "engine":
        return folder_of(include) or "other-project"
    # The program names its own folders from app/ ("results/x.h" is app/results, not the engine's).
    if rel.startswith("app/") and os.path.isdir(os.path.join(ROOT, "app", first)):
        return "self"
    if first in ENGINE:
        return first
    if first == "platform":
        return "platform"
    if first == "deruravad":
        return "include"
    if first == "support":
        parts = include.split("/")
        return "support-public" if len(parts) > 2 and parts[2] == "include" else "support-private"
    if first in ("tests", "bench", "tools", "app"):
        return "other-project"
    if first in public_support:
        return "support-public"
    return "external"


def main():
    public_support = support_public_roots()
    problems = []
    for top in ("platform", "engine", "app", "tools"):
        base = os.path.join(ROOT, top)
        for dirpath, _, files in os.walk(base):
            for name in files:
                if not name.endswith(SOURCE):
                    continue
                rel = os.path.relpath(os.path.join(dirpath, name), ROOT)
                folder = folder_of(rel)
                if folder is None:
                    continue
                with open(os.path.join(ROOT, rel), encoding="utf-8", errors="replace") as f:
                    for number, line in enumerate(f, 1):
                        m = INCLUDE.match(line)
                        if not m:
                            continue
                        quoted, include = m.group(1) == '"', m.group(2)
                        target = target_of(include, quoted, rel, public_support)
                        if target in ("self", "external", folder):
                            continue
                        if target == "include":
                            continue
                        if target in ALLOWED.get(folder, []):
                            continue
                        if target == "other" and not quoted:
                            continue
                        problems.append(f"{rel}:{number}: {folder} may not include \"{include}\" ({target})")
    for p in problems:
        print(p)
    if problems:
        print(f"layering check: {len(problems)} include(s) break the folder order", file=sys.stderr)
        return 1
    print("layering check: ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
