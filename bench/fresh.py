#!/usr/bin/env python3
"""Runs each workload once per fresh process, many times over, and keeps the medians: what a
host pays the first time (cold caches of its own, pages not yet faulted), beside the steady
state that Google Benchmark measures. The runs are interleaved, so that the machine's noise
falls on every reader alike. Then counts instructions with callgrind, for the same
workloads, in the measured function only.

Usage: fresh.py ZELFS_BENCH OUT_JSON [REPETITIONS]
"""
import json
import os
import random
import re
import statistics
import subprocess
import sys
import tempfile


def workloads(peers, many, smoke):
    runs = []
    readers = ["zelfs", "least"] + (["libzip"] if peers else [])
    for n in (1000,) if smoke else (1000, 50000):
        runs += [f"small/{r}/{n}" for r in readers]
        if peers and n == 1000:
            runs.append(f"small/physfs/{n}")
    for kind in ("large", "stored"):
        runs += [f"{kind}/{r}" for r in readers]
    for n in (1000, many):
        runs += [f"open/{r}/{n}" for r in readers]
    return list(dict.fromkeys(runs))


def run_once(binary, workload):
    out = subprocess.run([binary, f"--fresh={workload}"], check=True, capture_output=True,
                         text=True).stdout
    return json.loads(out.strip().splitlines()[-1])


def instructions(binary, workload, function):
    """Instructions executed inside function (and what it calls), counted by callgrind."""
    with tempfile.TemporaryDirectory() as tmp:
        out_file = os.path.join(tmp, "callgrind.out")
        result = subprocess.run(
            ["valgrind", "--tool=callgrind", f"--callgrind-out-file={out_file}",
             "--collect-atstart=no", f"--toggle-collect=*{function}*", binary,
             f"--fresh={workload}"], check=True, capture_output=True, text=True)
        match = re.search(r"Collected : (\d+)", result.stderr)
        return int(match.group(1))


def main(binary, out_path, repetitions=7):
    repetitions = int(repetitions)
    peers = os.environ.get("ZELFS_BENCH_PEERS", "1") == "1"
    smoke = bool(os.environ.get("ZELFS_BENCH_SMOKE"))
    many = 1000 if smoke else 1000000
    runs = workloads(peers, many, smoke)
    samples = {w: [] for w in runs}
    order = list(runs)
    for _ in range(repetitions):
        random.shuffle(order)
        for workload in order:
            samples[workload].append(run_once(binary, workload))
    result = {"repetitions": repetitions, "many": many, "fresh": {}, "instructions": {}}
    for workload, values in samples.items():
        result["fresh"][workload] = {
            key: statistics.median(v[key] for v in values)
            for key in ("cpu_ms", "wall_ms", "faults", "reads", "held_kib")}
    for workload, function in [("small/zelfs/1000", "RunSmall"), ("small/least/1000", "RunSmall"),
                               (f"open/zelfs/{many}", "RunOpen"), (f"open/least/{many}", "RunOpen")]:
        result["instructions"][workload] = instructions(binary, workload, function)
    with open(out_path, "w") as out:
        json.dump(result, out, indent=1)


if __name__ == "__main__":
    main(*sys.argv[1:])
