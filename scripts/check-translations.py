#!/usr/bin/env python3
"""Fails when a program text lacks a finished translation.

Copies each .ts set to a temporary folder, refreshes the copies from the sources with lupdate (so a new
text shows up even before anyone ran scripts/update-translations.sh) and reports every entry that is
unfinished or empty. Without --sources/--ts-dir it checks the program's sets: resources/translations
against app/services and resources/translations/<component> against app/<component>.
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

LANGUAGES = ["fr", "pt", "it", "de", "es", "ja", "zh"]
# Sets whose sources are not app/<name>.
COMPONENT_SOURCES = {"helmview": os.path.join("support", "ui")}


def program_sets(root):
    base = os.path.join(root, "resources", "translations")
    sets = [(os.path.join(root, "app", "services"), base)]
    for name in sorted(os.listdir(base)):
        if os.path.isdir(os.path.join(base, name)):
            sources = COMPONENT_SOURCES.get(name, os.path.join("app", name))
            sets.append((os.path.join(root, sources), os.path.join(base, name)))
    return sets


def unfinished(ts_path):
    problems = []
    for context in ET.parse(ts_path).getroot().iter("context"):
        name = context.findtext("name", "")
        for message in context.iter("message"):
            translation = message.find("translation")
            kind = translation.get("type", "") if translation is not None else "unfinished"
            if kind in ("vanished", "obsolete"):
                continue
            forms = [f.text for f in translation.iter("numerusform")] if translation is not None else []
            text = translation.text if translation is not None else ""
            if kind == "unfinished" or not (text or any(forms)):
                problems.append(f"{name}: {message.findtext('source', '')!r}")
    return problems


def check_set(lupdate, sources, ts_dir, work):
    failures = []
    copies = []
    for lang in LANGUAGES:
        original = os.path.join(ts_dir, f"app_{lang}.ts")
        if not os.path.exists(original):
            failures.append(f"{original}: missing")
            continue
        copy = os.path.join(work, f"{len(os.listdir(work))}_app_{lang}.ts")
        shutil.copyfile(original, copy)
        copies.append((original, copy))
    if copies:
        result = subprocess.run([lupdate, "-silent", "-no-obsolete", "-locations", "none", sources, "-ts"]
                                + [c for _, c in copies], stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        if result.returncode != 0:
            failures.append(f"lupdate failed on {sources}: {result.stdout.decode(errors='replace')}")
    for original, copy in copies:
        failures.extend(f"{original}: unfinished {p}" for p in unfinished(copy))
    return failures


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--lupdate", default="/usr/lib/qt6/bin/lupdate")
    parser.add_argument("--root", default=os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    parser.add_argument("--sources", help="source folder of one .ts set (with --ts-dir)")
    parser.add_argument("--ts-dir", help="folder holding app_<code>.ts of that set")
    args = parser.parse_args()
    sets = [(args.sources, args.ts_dir)] if args.sources else program_sets(args.root)
    failures = []
    with tempfile.TemporaryDirectory() as work:
        for sources, ts_dir in sets:
            failures.extend(check_set(args.lupdate, sources, ts_dir, work))
    for failure in failures:
        print(failure)
    print(f"{len(failures)} translation problem(s)" if failures else "all translations finished")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
