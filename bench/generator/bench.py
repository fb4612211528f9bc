#!/usr/bin/python3
"""Benchmark of `corvane build` with one large archive against `cp` of the same bytes.

Run by hand: /usr/bin/python3 bench/generator/bench.py [--build BUILD] [--size-mib 256] [--rounds 5]
It times both in alternating rounds (page cache warm for both, each writing a new file),
reports the medians, their ratio (target: at most 1.2) and the generator's peak memory
(target: at most 16 MiB, as /usr/bin/time reports it)."""

import argparse
import os
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

from dist_tools import add_build_option, dist_tools


def timed(command):
    """Runs command under /usr/bin/time; returns (seconds, peak resident KiB) of the
    command itself. The rusage of a child forked from this Python process would also
    count the pages it had before exec."""
    with tempfile.NamedTemporaryFile() as peak:
        start = time.perf_counter()
        process = subprocess.Popen(["/usr/bin/time", "-f", "%M", "-o", peak.name, *command],
                                   stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        _, status, _ = os.wait4(process.pid, 0)
        elapsed = time.perf_counter() - start
        if os.waitstatus_to_exitcode(status) != 0:
            sys.exit(f"failed: {' '.join(map(str, command))}: {process.stderr.read().decode()}")
        process.stderr.close()
        return elapsed, int(Path(peak.name).read_text().split()[-1])


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    add_build_option(parser)
    parser.add_argument("--size-mib", type=int, default=256)
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--folder", help="where the archive and outputs go (default: a temporary folder)")
    options = parser.parse_args()
    tool, stub = dist_tools(options.build)

    with tempfile.TemporaryDirectory(dir=options.folder) as folder:
        folder = Path(folder)
        archive = folder / "big.jar"
        with open(archive, "wb") as out:
            block = os.urandom(1 << 20)
            for k in range(options.size_mib):
                out.write(block[k:] + block[:k])
        subprocess.run(["cat", str(archive)], stdout=subprocess.DEVNULL, check=True)  # into the page cache
        copies, builds, peaks = [], [], []
        for _ in range(options.rounds):
            seconds, _ = timed(["cp", str(archive), str(folder / "copy.bin")])
            copies.append(seconds)
            os.remove(folder / "copy.bin")
            seconds, peak = timed([str(tool), "build", "-o", str(folder / "app.exe"), "--launcher", str(stub),
                                   "--set", "MainClass=bench.Main", "--archive", str(archive)])
            builds.append(seconds)
            peaks.append(peak)
            os.remove(folder / "app.exe")
    copy, build = statistics.median(copies), statistics.median(builds)
    print(f"archive: {options.size_mib} MiB, rounds: {options.rounds}, tool: {tool}")
    print(f"cp:            median {copy * 1000:8.1f} ms  (all: {', '.join(f'{s * 1000:.0f}' for s in copies)})")
    print(f"corvane build: median {build * 1000:8.1f} ms  (all: {', '.join(f'{s * 1000:.0f}' for s in builds)})")
    print(f"ratio build/cp: {build / copy:.2f} (target <= 1.2)")
    print(f"peak memory of corvane build: {max(peaks) / 1024:.1f} MiB (target <= 16 MiB)")


if __name__ == "__main__":
    main()
