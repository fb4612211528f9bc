#!/usr/bin/python3
"""Every benchmark of the launcher and the generator, as ratios against the least the
same job can cost, measured side by side in one run (A B A B ... after a warm-up).

Run by `make bench` (which builds first), or by hand:
    /usr/bin/python3 bench/run.py [--build BUILD] [--rounds 9] [--warmup 2] [CASE ...]

For each case it prints the median of each side, the median of the pairwise ratios
with their minimum and maximum, and one line `BENCH <case> ratio=<r> target=<t>` that
scripts read (sizes: `BENCH size-launcher kib=<n> target=48`). Nothing here is a test:
no figure makes anything fail. The stand-in runtime's application exits at once
(`exit 0`), so what is timed is the launcher's own work.
"""

import argparse
import os
import platform
import random
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
from dataclasses import dataclass
from pathlib import Path

REPO = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(REPO / "testing"))

from harness import java, paths, wine  # noqa: E402
from harness.generator import build_launcher  # noqa: E402


@dataclass
class Timing:
    seconds: float
    peak_kib: int


def run_timed(command, env=None, cwd=None, stdout=None):
    """Runs a command to its end; its wall time and peak resident size (that child alone).
    stdout, when given, is a path that receives the command's output."""
    start = time.perf_counter()
    sink = open(stdout, "wb") if stdout else subprocess.DEVNULL
    process = subprocess.Popen([str(c) for c in command], stdin=subprocess.DEVNULL,
                               stdout=sink, stderr=subprocess.PIPE, env=env, cwd=cwd)
    if stdout:
        sink.close()
    _, status, usage = os.wait4(process.pid, 0)
    elapsed = time.perf_counter() - start
    error = process.stderr.read().decode(errors="replace")
    process.stderr.close()
    code = os.waitstatus_to_exitcode(status)
    if code != 0:
        sys.exit(f"bench: {' '.join(map(str, command))} ended with {code}: {error.strip()}")
    return Timing(elapsed, usage.ru_maxrss)


def pairwise(side_a, side_b, rounds, warmup, before=None):
    """Runs the two sides in turn; returns their timings. before(), when given, runs
    before every single run (for example to remove an extraction folder)."""
    a, b = [], []
    for round_number in range(warmup + rounds):
        for run, into in ((side_a, a), (side_b, b)):
            if before:
                before()
            timing = run()
            if round_number >= warmup:
                into.append(timing)
    return a, b


def report(case, a_name, a, b_name, b, target):
    ratios = [x.seconds / y.seconds for x, y in zip(a, b)]
    ratio = statistics.median(ratios)
    print(f"{case}:")
    print(f"  {a_name:<44} median {statistics.median(x.seconds for x in a) * 1000:8.1f} ms")
    print(f"  {b_name:<44} median {statistics.median(x.seconds for x in b) * 1000:8.1f} ms")
    print(f"  ratio median {ratio:.3f} (min {min(ratios):.3f}, max {max(ratios):.3f}), "
          f"target {target if target is not None else 'none'}")
    print(f"BENCH {case} ratio={ratio:.3f} target={target if target is not None else 'none'}")
    sys.stdout.flush()
    return ratio


class Bench:
    """What the cases share: the prefix, the stand-in runtime, a scratch folder."""

    def __init__(self, options):
        self.options = options
        self.folder = Path(tempfile.mkdtemp(prefix="corvane-bench-"))
        self.prefix = wine.clone_prefix()
        self.runtime = java.install_runtime(self.folder / "jre", "i686")
        self.exit_at_once = {"bench.Main": java.script("exit 0")}

    def close(self):
        wine.remove_prefix(self.prefix)
        shutil.rmtree(self.folder, ignore_errors=True)

    def wine_side(self, exe, args=(), cwd=None):
        loader = wine.LOADERS[wine.pe_arch(exe)]
        env = self.prefix.wine_env()
        command = [loader, exe, *args]
        return lambda: run_timed(command, env=env, cwd=cwd or self.folder)

    def jar(self, name, classes, padding_bytes=0):
        extra = {"padding.bin": os.urandom(padding_bytes)} if padding_bytes else None
        path = self.folder / name
        java.write_jar(path, classes, compress=False, extra=extra)
        return path

    def launcher(self, name, settings, archives=()):
        base = {"MainClass": "bench.Main", "JvmPath": self.prefix.win_path(self.runtime)}
        base.update(settings)
        return build_launcher(self.folder / name, settings=base, archives=archives, allow_placeholder=False)



def bench_program(name):
    return paths.require(paths.BUILD / "i686" / "bench" / name, f"benchmark program {name} (run make build)")


def only_subfolder(folder, leave_out=()):
    """The extraction folder beside a launcher (ExtractLocation 1): its one subfolder."""
    found = [p for p in folder.iterdir() if p.is_dir() and p.name not in leave_out]
    if len(found) != 1:
        sys.exit(f"bench: expected one extraction folder in {folder}, found {found}")
    return found[0]


def archive_launcher(bench, name, pad_bytes):
    """A launcher in a folder of its own carrying one embedded archive of about
    pad_bytes (stored, random) besides the application's class. The first start
    extracts it (ExtractLocation 1: below the launcher's folder)."""
    folder = bench.folder / name
    source = folder / "source"
    source.mkdir(parents=True)
    jar = source / "app.jar"
    extra = {"pad.bin": os.urandom(pad_bytes)} if pad_bytes else None
    java.write_jar(jar, bench.exit_at_once, compress=False, extra=extra)
    exe = bench.launcher(f"{name}/{name}.exe", {"ExtractLocation": "1"}, archives=[jar])
    return exe, jar


def case_warm_start(bench):
    """A generated launcher with default settings and one small embedded archive,
    already extracted, against the baseline launcher (same runtime, same option
    list, same main) and against an empty GUI program."""
    exe, _ = archive_launcher(bench, "warm", 1024)
    bench.wine_side(exe, cwd=exe.parent)()  # extracts
    extracted = only_subfolder(exe.parent, ("source",)) / "app.jar"
    baseline = bench_program("programs/baseline_gui.exe")
    empty = bench_program("programs/empty_gui.exe")
    jvm = bench.prefix.win_path(bench.runtime)
    baseline_args = ["-jvm", jvm, "-hooks", "-O", "-Xmx384M",
                     "-O", f"-Djava.class.path={bench.prefix.win_path(extracted)}", "bench/Main"]
    launcher = bench.wine_side(exe, cwd=exe.parent)
    a, b = pairwise(launcher, bench.wine_side(baseline, baseline_args),
                    bench.options.rounds, bench.options.warmup)
    report("warm-start", "launcher (default settings, 1 archive)", a, "baseline launcher", b, 1.05)
    a, b = pairwise(launcher, bench.wine_side(empty), bench.options.rounds, bench.options.warmup)
    report("warm-start-floor", "launcher (default settings, 1 archive)", a, "empty GUI program", b, 1.10)


def case_warm_64mib(bench):
    """Warm starts (archive up to date) with a 64 MiB and with a 1 KiB archive: the
    up-to-date test reads no archive bytes."""
    big, _ = archive_launcher(bench, "big", 64 << 20)
    small, _ = archive_launcher(bench, "small", 1024)
    big_side, small_side = bench.wine_side(big, cwd=big.parent), bench.wine_side(small, cwd=small.parent)
    big_side()
    small_side()
    copy = only_subfolder(big.parent, ("source",)) / "app.jar"
    before = os.stat(copy)
    a, b = pairwise(big_side, small_side, bench.options.rounds, bench.options.warmup)
    after = os.stat(copy)
    report("warm-64mib", "launcher, 64 MiB archive up to date", a, "launcher, 1 KiB archive up to date", b,
           1.05)
    untouched = (before.st_ino, before.st_mtime_ns) == (after.st_ino, after.st_mtime_ns)
    print(f"  the extracted 64 MiB copy was left untouched: {untouched}")


def case_cold_64mib(bench):
    """A cold start with a 64 MiB archive (extraction folder removed before each run)
    against a minimal program that writes the same archive table's bytes from its
    own resources to a file and sets its time."""
    big, jar = archive_launcher(bench, "cold", 64 << 20)
    writer = build_launcher(bench.folder / "cold" / "writer.exe", {}, archives=[jar],
                            stub=bench_program("resource_writer.exe"), allow_placeholder=True)
    output = bench.folder / "cold" / "written.jar"

    def clear():
        for folder in big.parent.iterdir():
            if folder.is_dir() and folder.name != "source":
                shutil.rmtree(folder)
        output.unlink(missing_ok=True)

    a, b = pairwise(bench.wine_side(big, cwd=big.parent),
                    bench.wine_side(writer, [bench.prefix.win_path(output)]),
                    bench.options.rounds, bench.options.warmup, before=clear)
    report("cold-64mib", "launcher, 64 MiB archive extracted", a, "resource writer, same bytes", b, 1.3)


def many_archives_launcher(bench, name, count):
    """A launcher in a folder of its own with count embedded archives, the application's
    class in the first (where the runtime finds it at once), the others small JARs of
    one class each; the first start extracts them (ExtractLocation 1)."""
    folder = bench.folder / name
    source = folder / "source"
    jars = [java.write_jar(source / "app.jar", bench.exit_at_once, compress=False)]
    for k in range(1, count):
        jars.append(java.write_jar(source / f"lib{k:04d}.jar", {f"lib.C{k}": java.script("exit 0")},
                                   compress=False))
    exe = bench.launcher(f"{name}/{name}.exe", {"ExtractLocation": "1"}, archives=jars)
    side = bench.wine_side(exe, cwd=exe.parent)
    side()  # extracts
    extracted = only_subfolder(folder, ("source",))
    found = len(list(extracted.glob("*.jar")))
    if found != count:
        sys.exit(f"bench: {name}: {found} archives extracted, expected {count}")
    return side


def case_warm_archives(bench, count, target):
    """Warm starts (every archive up to date) with count embedded archives against one."""
    many = many_archives_launcher(bench, f"many{count}", count)
    one = many_archives_launcher(bench, f"one{count}", 1)
    a, b = pairwise(many, one, bench.options.rounds, bench.options.warmup)
    report(f"warm-{count}-archives", f"launcher, {count:,} archives up to date", a,
           "launcher, 1 archive up to date", b, target)


def case_warm_100_archives(bench):
    case_warm_archives(bench, 100, 1.05)


def case_warm_1000_archives(bench):
    case_warm_archives(bench, 1000, 1.3)


def jar_tree(folder, folders, per_folder):
    """folders x per_folder empty files named lib<k>.jar below folder (the launcher lists
    them; the runtime, finding the application's class first, never opens them)."""
    folder.mkdir(parents=True, exist_ok=True)
    for f in range(folders):
        sub = folder / f"folder{f:03d}"
        sub.mkdir()
        for k in range(per_folder):
            (sub / f"lib{k:03d}.jar").touch()
    return folder


def case_warm_classpath(bench, case, folders, per_folder, target):
    """Warm starts with ClassPath "<app.jar>;<folder>", the folder holding folders x
    per_folder JARs, against the same with an empty folder."""
    folder = bench.folder / case
    app = java.write_jar(folder / "app.jar", bench.exit_at_once, compress=False)
    tree = jar_tree(folder / "lib", folders, per_folder)
    empty = folder / "empty"
    empty.mkdir()
    sides = []
    for name, libs in (("full", tree), ("empty", empty)):
        class_path = f"{bench.prefix.win_path(app)};{bench.prefix.win_path(libs)}"
        exe = bench.launcher(f"{case}/{name}.exe", {"ClassPath": class_path})
        sides.append(bench.wine_side(exe, cwd=folder))
    a, b = pairwise(sides[0], sides[1], bench.options.rounds, bench.options.warmup)
    report(case, f"launcher, class-path folder of {folders * per_folder:,} JARs", a,
           "launcher, empty class-path folder", b, target)


def case_warm_classpath_1k(bench):
    case_warm_classpath(bench, "warm-classpath-1k", 10, 100, None)


def case_warm_classpath_10k(bench):
    case_warm_classpath(bench, "warm-classpath-10k", 100, 100, 1.3)


def case_classpath_10k(bench):
    """Class-path assembly over 10,000 archives in 100 folders against a bare
    FindFirstFileA walk of the same tree, timed inside one process (classpath_bench),
    in alternating rounds."""
    tree = jar_tree(bench.folder / "tree", 100, 100)
    program = bench_program("classpath_bench.exe")
    result = subprocess.run([str(wine.LOADERS["i686"]), str(program), bench.prefix.win_path(tree),
                             str(bench.options.rounds), str(bench.options.warmup)],
                            env=bench.prefix.wine_env(), stdin=subprocess.DEVNULL, capture_output=True, text=True)
    if result.returncode != 0:
        sys.exit(f"bench: classpath_bench failed ({result.returncode}): {result.stderr}")
    walks, assemblies = [], []
    for line in result.stdout.splitlines():
        if line.startswith("round "):
            walk, assembly = (float(x) / 1000 for x in line.split()[1:3])
            walks.append(Timing(walk, 0))
            assemblies.append(Timing(assembly, 0))
    if not walks:
        sys.exit(f"bench: classpath_bench printed no rounds: {result.stdout}")
    report("classpath-10k", "AssembleClassPath, 10,000 JARs in 100 folders", assemblies,
           "bare FindFirstFileA walk of the same tree", walks, 1.2)


def runtime_messages(bench, case, settings, where):
    """A start whose runtime prints 500 lines through the output hook against the same
    start printing none, the application's streams as settings send them."""
    chatty = {"bench.Main": java.script("println out before", "vmprint-times 500 [class,load] bench.Step",
                                        "println err after", "exit 0")}
    quiet = {"bench.Main": java.script("println out before", "println err after", "exit 0")}
    quiet_jar = bench.jar(f"quiet-{case}.jar", quiet)
    chatty_jar = bench.jar(f"chatty-{case}.jar", chatty)
    quiet_exe = bench.launcher(f"Quiet-{case}.exe", {"ClassPath": bench.prefix.win_path(quiet_jar), **settings})
    loud_exe = bench.launcher(f"Chatty-{case}.exe", {"ClassPath": bench.prefix.win_path(chatty_jar), **settings})
    a, b = pairwise(bench.wine_side(loud_exe), bench.wine_side(quiet_exe), bench.options.rounds,
                    bench.options.warmup)
    report(case, f"500 runtime messages, {where}", a, "no runtime message", b, 1.1)
    extra = statistics.median(x.seconds - y.seconds for x, y in zip(a, b))
    print(f"  the 500 messages add {extra * 1000:.0f} ms (median of the pairwise differences)")


def case_runtime_messages(bench):
    """System.out and System.err to the launcher: the pipe reader runs, and each
    message first asks whether the application's output is still on its way."""
    runtime_messages(bench, "runtime-messages", {"StdOutRedirect": "2", "StdErrRedirect": "2"},
                     "streams captured")


def case_runtime_messages_uncaptured(bench):
    """Nothing redirected: no reader, so no message waits."""
    runtime_messages(bench, "runtime-messages-uncaptured", {}, "streams not captured")


def write_random_file(path, size):
    """size bytes that no file system can share or compress: one random MiB, rotated."""
    block = os.urandom(1 << 20)
    with open(path, "wb") as out:
        for k in range(size >> 20):
            out.write(block[k:] + block[:k])
        out.write(block[:size & ((1 << 20) - 1)])


def generator_pairwise(bench, case, target, a_name, generator_args, b_name, baseline, inputs, outputs):
    """corvane build against a command that copies the same bytes; both under /usr/bin/time,
    which reports the peak of the program itself: the rusage of a child forked from this
    Python process would count the pages it had before exec. Every run writes a new file
    (the outputs are removed before each), as cp and cat do into a folder without them.
    baseline is (command, stdout path or None)."""
    tool, stub = paths.dist("corvane"), paths.dist("launcher.exe")
    peak_file = bench.folder / "peak.txt"

    def measured(command, stdout=None):
        timing = run_timed(["/usr/bin/time", "-f", "%M", "-o", peak_file, *command], stdout=stdout)
        timing.peak_kib = int(peak_file.read_text().split()[-1])
        return timing

    def clean():
        for output in outputs:
            output.unlink(missing_ok=True)

    build = [tool, "build", "--launcher", stub, "--set", "MainClass=bench.Main",
             "--set", "JvmSearchOrder=0123456", *generator_args]
    for path in inputs:  # into the page cache, for both sides alike
        subprocess.run(["cat", str(path)], stdout=subprocess.DEVNULL, check=True)
    a, b = pairwise(lambda: measured(build), lambda: measured(*baseline), bench.options.rounds,
                    bench.options.warmup, before=clean)
    report(case, a_name, a, b_name, b, target)
    peak = max(x.peak_kib for x in a) / 1024
    print(f"  peak memory of corvane build: {peak:.1f} MiB")
    print(f"BENCH {case}-peak-mib mib={peak:.1f} target=16")
    clean()


def generator_one_archive(bench, case, mib):
    """corvane build with one archive of mib MiB against cp of the same bytes. cp copies
    inside the kernel (copy_file_range) and so does the generator, while a second thread
    of it reads the archive for the PE checksum."""
    archive = bench.folder / f"{case}.jar"
    write_random_file(archive, mib << 20)
    output, copy = bench.folder / f"{case}.exe", bench.folder / f"{case}.copy"
    generator_pairwise(bench, case, 1.2, f"corvane build ({mib} MiB archive)", ["-o", output, "--archive", archive],
                       "cp of the same bytes", (["cp", archive, copy], None), [archive], [output, copy])
    archive.unlink()


def case_generator_16mib(bench):
    generator_one_archive(bench, "generator-16mib", 16)


def case_generator(bench):
    generator_one_archive(bench, "generator-256mib", 256)


def case_generator_1gib(bench):
    generator_one_archive(bench, "generator-1gib", 1024)


def case_generator_1000_small(bench):
    """corvane build with 1,000 archives of 1 to 32 KiB (16 MiB in all) against cat of the
    same files into one file."""
    folder = bench.folder / "small-archives"  # "small" is the 1 KiB launcher's
    folder.mkdir()
    sizes = random.Random(1000).choices(range(1 << 10, (32 << 10) + 1), k=1000)
    archives = [folder / f"lib{k:04d}.jar" for k in range(len(sizes))]
    for path, size in zip(archives, sizes):
        path.write_bytes(os.urandom(size))
    output, joined = bench.folder / "small.exe", bench.folder / "small.cat"
    args = ["-o", output]
    for path in archives:
        args += ["--archive", path]
    generator_pairwise(bench, "generator-1000-small", 1.5, "corvane build (1,000 archives)", args,
                       "cat of the same files", (["cat", *archives], joined), archives, [output, joined])
    shutil.rmtree(folder)


def case_sizes(bench):
    for name, case in (("launcher.exe", "size-launcher"), ("launcher64.exe", "size-launcher64")):
        path = paths.dist(name)
        dump = subprocess.run(["x86_64-w64-mingw32-objdump", "-p", str(path)], capture_output=True,
                              text=True, check=True).stdout
        dlls = sorted({line.split(":", 1)[1].strip() for line in dump.splitlines()
                       if line.strip().startswith("DLL Name:")})
        kib = (path.stat().st_size + 1023) // 1024
        print(f"{case}: {path.stat().st_size} bytes, imports {', '.join(dlls)}")
        print(f"BENCH {case} kib={kib} target=48")


CASES = {
    "warm-start": case_warm_start,
    "warm-64mib": case_warm_64mib,
    "cold-64mib": case_cold_64mib,
    "warm-100-archives": case_warm_100_archives,
    "warm-1000-archives": case_warm_1000_archives,
    "warm-classpath-1k": case_warm_classpath_1k,
    "warm-classpath-10k": case_warm_classpath_10k,
    "classpath-10k": case_classpath_10k,
    "runtime-messages": case_runtime_messages,
    "runtime-messages-uncaptured": case_runtime_messages_uncaptured,
    "generator-16mib": case_generator_16mib,
    "generator-256mib": case_generator,
    "generator-1gib": case_generator_1gib,
    "generator-1000-small": case_generator_1000_small,
    "size-launcher": case_sizes,
}


def versions():
    wine_version = subprocess.run(["wine", "--version"], capture_output=True, text=True).stdout.strip()
    return f"host {platform.node()} ({platform.platform()}, {os.cpu_count()} cores), {wine_version}"


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--rounds", type=int, default=9, help="counted rounds per case (default 9)")
    parser.add_argument("--warmup", type=int, default=2, help="rounds not counted, first (default 2)")
    parser.add_argument("cases", nargs="*", help=f"cases to run (default all): {', '.join(CASES)}")
    options = parser.parse_args()
    unknown = [c for c in options.cases if c not in CASES]
    if unknown:
        parser.error(f"unknown case {', '.join(unknown)}; known: {', '.join(CASES)}")
    print(f"bench: {versions()}; {options.rounds} rounds after {options.warmup} warm-up rounds")
    bench = Bench(options)
    try:
        for name in options.cases or CASES:
            CASES[name](bench)
    finally:
        bench.close()


if __name__ == "__main__":
    main()
