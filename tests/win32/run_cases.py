#!/usr/bin/env python3
"""Runs every case of GoogleTest programs one per process under an emulator (Wine), each
with a watchdog, and writes a table of their results.

usage: run_cases.py [--skip GLOB=REASON]... EMULATOR TABLE PROGRAM...

Each case's output goes to a file, never to a pipe that a service process the emulator
starts could inherit and hold open. A case passes, skips (with its reason) or fails; one
that outlives its watchdog is killed and fails. TABLE (tab-separated: program, case,
result, seconds, reason) is written as the cases end. Exits 0 when none failed. A case
whose name matches a --skip GLOB is not run: it is listed as skipped, with the REASON.
"""
import fnmatch
import os
import re
import subprocess
import sys
import tempfile
import time

WATCHDOG = 600  # seconds for one case: the slowest run a few seconds natively


def cases(emulator, program):
    with tempfile.TemporaryFile() as out:
        subprocess.run([emulator, program, "--gtest_list_tests"], stdin=subprocess.DEVNULL,
                       stdout=out, stderr=subprocess.STDOUT, timeout=WATCHDOG, check=True)
        out.seek(0)
        listing = out.read().decode(errors="replace")
    suite = None
    for line in listing.splitlines():
        if not line.strip() or line.startswith("Running main()"):
            continue
        if not line.startswith(" "):
            suite = line.split("#")[0].strip()
        else:
            yield suite + line.split("#")[0].strip()


def run(emulator, program, name):
    with tempfile.TemporaryFile() as out:
        start = time.monotonic()
        try:
            status = subprocess.run([emulator, program, "--gtest_filter=" + name],
                                    stdin=subprocess.DEVNULL, stdout=out,
                                    stderr=subprocess.STDOUT, timeout=WATCHDOG).returncode
        except subprocess.TimeoutExpired:
            status = None
        seconds = time.monotonic() - start
        out.seek(0)
        text = out.read().decode(errors="replace").replace("\r\n", "\n")
    if status is None:
        return "fail", seconds, "killed after %d s" % WATCHDOG, text
    skipped = re.search(r"^\[  SKIPPED \] 1 test", text, re.M)
    if status == 0 and skipped:
        reason = re.search(r"Skipped\r?\n(.*)", text)
        return "skip", seconds, reason.group(1).strip() if reason else "", text
    if status == 0 and re.search(r"^\[  PASSED  \] 1 test", text, re.M):
        return "pass", seconds, "", text
    return "fail", seconds, "exit status %d" % status, text


def main(emulator, table, programs, skips):
    failed = 0
    counts = {"pass": 0, "skip": 0, "fail": 0}
    with open(table, "w") as rows:
        rows.write("program\tcase\tresult\tseconds\treason\n")
        for program in programs:
            for name in cases(emulator, program):
                skipped = [why for glob, why in skips if fnmatch.fnmatchcase(name, glob)]
                if skipped:
                    result, seconds, reason, text = "skip", 0.0, skipped[0], ""
                else:
                    result, seconds, reason, text = run(emulator, program, name)
                counts[result] += 1
                rows.write("%s\t%s\t%s\t%.1f\t%s\n" % (os.path.basename(program), name, result,
                                                       seconds, reason))
                rows.flush()
                if result == "fail":
                    failed += 1
                    sys.stdout.write(text[-4000:])
                print("%-5s %6.1f s  %s %s" % (result, seconds, name,
                                              ("(" + reason + ")") if reason else ""), flush=True)
    print("%d passed, %d skipped, %d failed (%s)" % (counts["pass"], counts["skip"],
                                                      counts["fail"], table))
    return 1 if failed else 0


if __name__ == "__main__":
    arguments = sys.argv[1:]
    skips = []
    while arguments[:1] == ["--skip"] and len(arguments) > 1:
        glob, _, why = arguments[1].partition("=")
        skips.append((glob, why))
        arguments = arguments[2:]
    if len(arguments) < 3:
        sys.exit(__doc__)
    sys.exit(main(arguments[0], arguments[1], arguments[2:], skips))
