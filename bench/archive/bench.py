#!/usr/bin/python3
"""Benchmarks of the embedded archive under Wine: warm and cold starts, and class-path assembly.

Run by hand after `make build`:
    /usr/bin/python3 bench/archive/bench.py [--build BUILD] [--rounds 9] [--size-mib 64]

1. Warm start: a launcher whose 64 MiB archive is already extracted and up to date
   against one whose archive is 1 KiB, side by side in alternating rounds (target:
   ratio at most 1.05; the up-to-date test reads no archive bytes). Beside it the
   same pair of images as resource_writer.exe ending at once, which shows what
   loading the larger image costs by itself, and the large one once more from
   resource_writer_aligned.exe, whose sections lie at page-aligned file offsets.
2. Cold start: the 64 MiB launcher with its extraction folder removed before each
   run against resource_writer.exe carrying the same archive table, which only
   writes the archive from its resources (target: ratio at most 1.3).
3. Class-path assembly of a tree of 10,000 archives in 100 folders against a bare
   FindFirstFileA walk of the same tree, in one process (bench program
   classpath_bench.exe; target: ratio at most 1.2).
Whole processes are timed with time.perf_counter around each run; the Wine server of
a private prefix stays up between runs. The application is the stand-in runtime's
one-line script, so the launcher's runs include loading it and creating its VM."""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

REPO = Path(__file__).resolve().parents[2]


def parse():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default=os.environ.get("CORVANE_BUILD", REPO / "build"))
    parser.add_argument("--rounds", type=int, default=9)
    parser.add_argument("--size-mib", type=int, default=64)
    parser.add_argument("--arch", default="i686", choices=["i686", "x86_64"])
    return parser.parse_args()


OPTIONS = parse()
os.environ["CORVANE_BUILD"] = str(Path(OPTIONS.build).resolve())
sys.path.insert(0, str(REPO / "testing"))

from harness.generator import build_launcher  # noqa: E402
from harness.java import install_runtime, script, write_jar  # noqa: E402
from harness.wine import LOADERS, clone_prefix, remove_prefix  # noqa: E402
from harness import paths  # noqa: E402


def bench_program(name):
    return paths.require(paths.BUILD / OPTIONS.arch / "bench" / name, f"bench program {name} (run make build)")


def timed_run(prefix, program, args=(), cwd=None, status=0):
    """Seconds one Wine process took from start to end; fails on another status."""
    command = [str(LOADERS[OPTIONS.arch]), prefix.win_path(program), *args]
    start = time.perf_counter()
    result = subprocess.run(command, env=prefix.wine_env(), cwd=cwd or Path(program).parent,
                            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    elapsed = time.perf_counter() - start
    if result.returncode != status:
        sys.exit(f"failed (status {result.returncode}): {' '.join(command)}")
    return elapsed


def show(name, values):
    median = statistics.median(values)
    print(f"  {name:34} median {median * 1000:8.1f} ms  (all: {', '.join(f'{v * 1000:.0f}' for v in values)})")
    return median


def archive_launcher(prefix, folder, runtime, pad_bytes, stub=None):
    """A launcher (or the writer stub) carrying one archive of pad_bytes of random
    stored data. The application's class comes from a small archive named by
    ClassPath, found first, so the stand-in runtime (which reads a whole archive to
    search it) never opens the embedded one and does the same work for every size."""
    folder.mkdir(parents=True)
    classes = write_jar(folder / "classes.jar", {"app.Main": script("println out hi")})
    jar = write_jar(folder / "source" / "data.jar", {}, compress=False, extra={"pad.bin": os.urandom(pad_bytes)})
    settings = {"MainClass": "app.Main", "JvmPath": prefix.win_path(runtime), "ExtractLocation": "1",
                "ClassPath": "classes.jar"}
    return build_launcher(folder / "app.exe", settings, archives=[jar], stub=stub, arch=OPTIONS.arch,
                          allow_placeholder=False), jar


def extracted_folder(launcher):
    """The extraction folder (ExtractLocation 1): the only subfolder besides source."""
    found = [p for p in launcher.parent.iterdir() if p.is_dir() and p.name != "source"]
    return found[0] if found else None


def warm_and_cold(prefix, root):
    runtime = install_runtime(root / "jre", OPTIONS.arch)
    small, small_jar = archive_launcher(prefix, root / "small", runtime, 1024 - 150)
    big, big_jar = archive_launcher(prefix, root / "big", runtime, OPTIONS.size_mib << 20)
    writer_stub = bench_program("resource_writer.exe")
    (root / "writer").mkdir()
    writer = build_launcher(root / "writer" / "writer.exe", {}, archives=[big_jar], stub=writer_stub,
                            arch=OPTIONS.arch, allow_placeholder=True)
    small_writer = build_launcher(root / "writer" / "small.exe", {}, archives=[small_jar], stub=writer_stub,
                                  arch=OPTIONS.arch, allow_placeholder=True)
    aligned_writer = build_launcher(root / "writer" / "aligned.exe", {}, archives=[big_jar],
                                    stub=bench_program("resource_writer_aligned.exe"), arch=OPTIONS.arch,
                                    allow_placeholder=True)
    print(f"embedded archives: {small_jar.stat().st_size} and {big_jar.stat().st_size} bytes; arch {OPTIONS.arch};"
          f" rounds {OPTIONS.rounds}")

    for launcher in (small, big):  # the first start extracts
        timed_run(prefix, launcher)
    copy = extracted_folder(big) / "data.jar"
    before = os.stat(copy)
    smalls, bigs = [], []
    for _ in range(OPTIONS.rounds):
        smalls.append(timed_run(prefix, small))
        bigs.append(timed_run(prefix, big))
    after = os.stat(copy)
    unchanged = (before.st_ino, before.st_mtime_ns, before.st_ctime_ns) == (after.st_ino, after.st_mtime_ns,
                                                                           after.st_ctime_ns)
    print("warm start (archive up to date):")
    small_median = show("launcher, 1 KiB archive", smalls)
    big_median = show(f"launcher, {OPTIONS.size_mib} MiB archive", bigs)
    print(f"  ratio {OPTIONS.size_mib} MiB / 1 KiB: {big_median / small_median:.3f} (target <= 1.05); "
          f"extracted copy untouched: {unchanged}")

    # The share of the image size alone: the writer carrying each table, ending
    # before it writes anything (its output path cannot be created: status 3).
    nowhere = ["Q:\\no such folder\\out.jar"]
    small_loads, big_loads, aligned_loads = [], [], []
    for _ in range(OPTIONS.rounds):
        small_loads.append(timed_run(prefix, small_writer, nowhere, status=3))
        big_loads.append(timed_run(prefix, writer, nowhere, status=3))
        aligned_loads.append(timed_run(prefix, aligned_writer, nowhere, status=3))
    print("image loading alone (resource_writer with each table, writing nothing):")
    small_load = show("writer, 1 KiB table", small_loads)
    big_load = show(f"writer, {OPTIONS.size_mib} MiB table", big_loads)
    aligned_load = show(f"writer, {OPTIONS.size_mib} MiB, page-aligned file", aligned_loads)
    print(f"  difference {OPTIONS.size_mib} MiB - 1 KiB: writer {(big_load - small_load) * 1000:.1f} ms "
          f"({(aligned_load - small_load) * 1000:.1f} ms page-aligned), "
          f"launcher {(big_median - small_median) * 1000:.1f} ms")

    colds, writes = [], []
    output = root / "writer" / "out.jar"
    for _ in range(OPTIONS.rounds):
        shutil.rmtree(extracted_folder(big))
        colds.append(timed_run(prefix, big))
        if output.exists():
            output.unlink()
        writes.append(timed_run(prefix, writer, [prefix.win_path(output)]))
    if output.read_bytes() != big_jar.read_bytes():
        sys.exit("the writer did not write the archive's bytes")
    print("cold start (archive written):")
    cold = show(f"launcher, {OPTIONS.size_mib} MiB archive", colds)
    write = show("resource_writer, same table", writes)
    print(f"  ratio launcher / writer: {cold / write:.3f} (target <= 1.3)")


def class_path(prefix, root):
    tree = root / "tree"
    for folder in range(100):
        sub = tree / f"folder{folder:03d}"
        sub.mkdir(parents=True)
        for archive in range(100):
            (sub / f"lib{archive:03d}.jar").touch()
    program = bench_program("classpath_bench.exe")
    command = [str(LOADERS[OPTIONS.arch]), prefix.win_path(program), prefix.win_path(tree), str(OPTIONS.rounds)]
    result = subprocess.run(command, env=prefix.wine_env(), stdin=subprocess.DEVNULL, capture_output=True,
                            text=True)
    if result.returncode != 0:
        sys.exit(f"classpath_bench failed ({result.returncode}): {result.stderr}")
    print("class-path assembly (10,000 archives in 100 folders, in process):")
    for line in result.stdout.splitlines():
        print("  " + line)


def main():
    prefix = clone_prefix()
    try:
        with tempfile.TemporaryDirectory(prefix="corvane-archive-bench-") as folder:
            warm_and_cold(prefix, Path(folder))
            class_path(prefix, Path(folder))
    finally:
        remove_prefix(prefix)


if __name__ == "__main__":
    main()
