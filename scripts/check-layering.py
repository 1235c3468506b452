#!/usr/bin/env python3
"""Checks that every folder includes only the folders below it; prints each violation, non-zero on any.

Project includes are written from the repository root or from engine/ ("core/x.h", "platform/x.h",
"deruravad/x.h"). A quoted include without a folder is a file of the same folder. Includes that name
no project folder (system and third-party headers) are not checked, except in support/: the SDK uses
platform only (no engine, no Qt), the support UI the SDK's public headers, its shared transport and Qt.

With --objects BUILD_DIR it checks the engine's module archives instead: every DP:: symbol a module
uses and does not define is defined in a module its row allows (a call declared by hand, without an
include, shows here). The archives are linked whole into one library, so the link cannot show it.
The image module (imaging) is a library of its own that links the engine code it uses statically: it
must hold no copy of the engine's process-wide state, which it gets from the engine's host table.
"""
import collections
import os
import re
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

ENGINE = ["core", "scan", "similar", "imaging", "results", "cloud", "cloudscan", "delete", "run"]
BELOW = ["platform", "include"]

# Folder -> the folders it may include besides itself (engine/include is public to every folder).
ALLOWED = {
    "platform": [],
    "core": ["platform"],
    "scan": ["core", "platform"],
    "similar": ["scan", "core", "platform"],
    # The image module's code: no folder includes it, the engine reaches it through its entry table.
    "imaging": ["similar", "scan", "core", "platform"],
    "results": ["similar", "scan", "core", "platform"],
    "cloud": ["similar", "scan", "core", "platform"],
    "cloudscan": ["cloud", "similar", "scan", "core", "platform"],
    "delete": ["results", "cloud", "core", "platform"],
    "run": ["cloudscan", "cloud", "similar", "scan", "core", "platform"],
    # The program and the runner see the public headers only.
    "app": ["platform", "support-public"],
    "tools/deruravad_cli": ["platform", "support-public"],
}

# Support libraries: folder -> the targets their files may include besides their own folder.
SUPPORT_ALLOWED = {
    "support/sdk": ["platform", "external"],
    "support/ui": ["sdk-public", "sdk-transport", "qt", "external"],
}
SUPPORT_PUBLIC = {"helmkit": "support/sdk", "helmview": "support/ui"}
QT_INCLUDE = re.compile(r"^Qt[A-Za-z]*/|^Q[A-Z]")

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
    if parts[0] == "support" and len(parts) > 2 and parts[1] in ("sdk", "ui"):
        return "support/" + parts[1]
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


def support_target_of(include, quoted, rel):
    """What a support file's include reaches: its own folder, sdk-public, sdk-transport, sdk-private,
    platform, an engine folder, qt, other-project, external."""
    own = "/".join(rel.split("/")[:2])
    first = include.split("/")[0]
    if not quoted and QT_INCLUDE.match(include):
        return "qt"
    if quoted and "/" not in include:
        if os.path.exists(os.path.join(ROOT, os.path.dirname(rel), include)):
            return "self"
        # A header of another support folder reached through that target's include directories.
        for dirpath, _, files in os.walk(os.path.join(ROOT, "support")):
            if include in files:
                found = os.path.relpath(dirpath, ROOT)
                if found.startswith(own):
                    return "self"
                if found == "support/sdk/transport":
                    return "sdk-transport"
                return "sdk-private" if found.startswith("support/sdk") else "other-project"
        return "other"
    if first in SUPPORT_PUBLIC:
        return "self" if SUPPORT_PUBLIC[first] == own else ("sdk-public" if first == "helmkit" else "other-project")
    if include.startswith("../") or include.startswith("./"):
        path = os.path.normpath(os.path.join(os.path.dirname(rel), include))
        return "self" if path.startswith(own + "/") else (folder_of(path) or "other-project")
    if first == "platform":
        return "platform"
    if first in ENGINE or first in ("deruravad", "engine"):
        return first if first in ENGINE else "engine"
    if first in ("app", "tests", "bench", "tools", "support"):
        return "other-project"
    if os.path.isdir(os.path.join(ROOT, "app", first)):
        return "other-project"
    return "external"


def check_includes():
    public_support = support_public_roots()
    problems = []
    for top in ("platform", "engine", "app", "tools", "support"):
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
                        if folder in SUPPORT_ALLOWED:
                            target = support_target_of(include, quoted, rel)
                            if target == "self" or target in SUPPORT_ALLOWED[folder]:
                                continue
                            problems.append(f"{rel}:{number}: {folder} may not include \"{include}\" ({target})")
                            continue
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


# Prefixes c++filt puts before the entity a special symbol belongs to.
SPECIAL_SYMBOL_PREFIXES = ("vtable for ", "typeinfo for ", "typeinfo name for ", "VTT for ",
                           "construction vtable for ", "guard variable for ", "non-virtual thunk to ",
                           "virtual thunk to ")


def archive_symbols(archive):
    """(defined names, {undefined name: objects}) of a static archive, mangled."""
    out = subprocess.run(["nm", "-P", "-A", archive], capture_output=True, text=True, check=True).stdout
    defined = set()
    undefined = collections.defaultdict(set)
    for line in out.splitlines():
        head, _, rest = line.partition(": ")
        fields = rest.split()
        if len(fields) < 2:
            continue
        name, kind = fields[0], fields[1]
        member = head[head.find("[") + 1:-1] if "[" in head else os.path.basename(head)
        if kind == "U":
            undefined[name].add(member)
        elif kind not in ("w", "v"):
            defined.add(name)
    return defined, undefined


def demangled(names):
    names = sorted(names)
    if not names:
        return {}
    out = subprocess.run(["c++filt"], input="\n".join(names) + "\n", capture_output=True, text=True,
                         check=True).stdout.splitlines()
    return dict(zip(names, out))


def in_dp(text):
    for prefix in SPECIAL_SYMBOL_PREFIXES:
        if text.startswith(prefix):
            text = text[len(prefix):]
    return text.startswith("DP::")


def check_objects(build):
    modules = {}
    for module in ENGINE:
        archive = os.path.join(build, "engine", module, f"libdp_{module}.a")
        if not os.path.isfile(archive):
            print(f"layering check: {archive} is missing (build the engine first)", file=sys.stderr)
            return 1
        modules[module] = archive_symbols(archive)
    owners = collections.defaultdict(set)
    for module, (defined, _) in modules.items():
        for name in defined:
            owners[name].add(module)
    problems = []
    for module, (defined, undefined) in modules.items():
        allowed = set(ALLOWED[module])
        outside = [name for name in undefined if name not in defined]
        for name, text in demangled(outside).items():
            if not in_dp(text) or owners.get(name, set()) & allowed:
                continue
            where = ", ".join(sorted(owners.get(name, set()))) or "no module"
            users = ", ".join(sorted(undefined[name]))
            problems.append(f"engine/{module} ({users}) uses {text}, defined in {where}")
    problems += check_imaging_module(build)
    for p in sorted(problems):
        print(p)
    if problems:
        print(f"layering check: {len(problems)} symbol(s) cross the module order", file=sys.stderr)
        return 1
    print("layering check (objects): ok")
    return 0


# The image module's own library, and the engine functions whose state it must share, not copy.
IMAGING_MODULE = os.path.join("engine", "libDeruravadImaging.so")
SHARED_STATE = ("DP::DPLogManager::", "DP::CommonUnit::StorageReadMutex", "DP::CommonUnit::AcquireStorageReadGuard",
                "DP::ResolveAppDataDir", "DP::SetAppDataDirOverride", "DP::DPVipsImageDecoder::", "DP::Imaging()")


def check_imaging_module(build):
    module = os.path.join(build, IMAGING_MODULE)
    if not os.path.isfile(module):
        print(f"layering check: {module} is missing (build the engine first)", file=sys.stderr)
        return ["missing"]
    out = subprocess.run(["nm", "-C", "--defined-only", module], capture_output=True, text=True,
                         check=True).stdout
    problems = []
    for line in out.splitlines():
        text = line.split(" ", 2)[-1]
        if any(text.startswith(prefix) for prefix in SHARED_STATE):
            problems.append(f"{IMAGING_MODULE} holds its own copy of {text}")
    return problems


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "--objects":
        return check_objects(sys.argv[2])
    if len(sys.argv) != 1:
        print("usage: check-layering.py [--objects BUILD_DIR]", file=sys.stderr)
        return 2
    return check_includes()


if __name__ == "__main__":
    sys.exit(main())
