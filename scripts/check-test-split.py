#!/usr/bin/env python3
"""check-test-split.py PROGRAM FILTER...: each test PROGRAM holds is selected by exactly one of the
--gtest_filter values, so the ctest entries that share the program run every test once."""
import collections
import subprocess
import sys


def listed(program, gtest_filter=None):
    args = [program, "--gtest_list_tests"]
    if gtest_filter is not None:
        args.append(f"--gtest_filter={gtest_filter}")
    out = subprocess.run(args, capture_output=True, text=True, check=True).stdout
    names, suite = [], ""
    for line in out.splitlines():
        text = line.split("#", 1)[0].rstrip()
        if not text.strip():
            continue
        if line.startswith(" "):
            names.append(suite + text.strip())
        else:
            suite = text.strip()
    return names


def main():
    if len(sys.argv) < 3:
        print(__doc__, file=sys.stderr)
        return 2
    program, filters = sys.argv[1], sys.argv[2:]
    every = listed(program)
    runs = collections.Counter()
    for gtest_filter in filters:
        picked = listed(program, gtest_filter)
        if not picked:
            print(f"filter selects no test: {gtest_filter}")
        runs.update(picked)
    problems = [f"not run: {name}" for name in every if runs[name] == 0]
    problems += [f"run {runs[name]} times: {name}" for name in every if runs[name] > 1]
    for p in problems:
        print(p)
    if problems or not every:
        print(f"{program}: {len(problems)} test(s) not run exactly once", file=sys.stderr)
        return 1
    print(f"{program}: {len(every)} tests, each run once by {len(filters)} entries")
    return 0


if __name__ == "__main__":
    sys.exit(main())
