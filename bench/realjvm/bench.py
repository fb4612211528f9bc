#!/usr/bin/python3
"""Warm start of a trivial Java application through launcher64.exe (or launcher.exe,
--arch i686) on the real-runtime bridge (Linux HotSpot inside Wine) against the same
application started by `java -cp app.jar app.Main` on Linux: whole-process wall time,
medians. --jvm-options gives both sides the same VM options (for example
"-verbose:class", whose lines all go through the launcher's output hook).

Run by hand after make build: /usr/bin/python3 bench/realjvm/bench.py [--build BUILD] [--rounds 15]
    [--arch i686|x86_64] [--jvm-options "..."]
The Wine side runs in a private clone of the build's template prefix with its server
kept running, the launcher started directly by /usr/lib/wine/wine64 with all three
standard streams redirected; both sides run alternately after two warm-up runs each.
There is no target: the figure tells what the bridge costs a test."""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

from bridge_app import bridge_inputs, compile_app, run, win_path

REPO = Path(__file__).resolve().parents[2]
LOADERS = {"x86_64": "/usr/lib/wine/wine64", "i686": "/usr/lib/wine/wine"}
STUBS = {"x86_64": "launcher64.exe", "i686": "launcher.exe"}
SOURCE = "package app;\npublic class Main {\n  public static void main(String[] args) {}\n}\n"



def timed(command, env=None):
    start = time.perf_counter()
    process = subprocess.run(command, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                             stderr=subprocess.PIPE, env=env)
    elapsed = time.perf_counter() - start
    if process.returncode != 0:
        sys.exit(f"failed ({process.returncode}): {' '.join(map(str, command))}: "
                 f"{process.stderr.decode(errors='replace')}")
    return elapsed



def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default=os.environ.get("CORVANE_BUILD", REPO / "build"))
    parser.add_argument("--rounds", type=int, default=15)
    parser.add_argument("--arch", choices=sorted(STUBS), default="x86_64")
    parser.add_argument("--jvm-options", default="")
    options = parser.parse_args()
    stub = STUBS[options.arch]
    build = Path(options.build).resolve()
    template, library = bridge_inputs(build, options.arch, stub)

    with tempfile.TemporaryDirectory(prefix="realjvm-bench-") as folder:
        folder = Path(folder)
        jar = compile_app(folder, SOURCE)
        launcher = folder / "app.exe"
        run([str(build / "dist" / "corvane"), "build", "-o", str(launcher), "--launcher",
             str(build / "dist" / stub), "--set", "MainClass=app.Main",
             "--set", f"JvmPath={win_path(library)}", "--set", f"ClassPath={win_path(jar)}",
             "--set", "StaticOptions=<null>", "--set", f"JvmOptions={options.jvm_options or '<null>'}"])

        prefix = folder / "prefix"
        run(["bash", str(REPO / "tools" / "wine-prefix.sh"), "clone", str(template), str(prefix)],
            stdin=subprocess.DEVNULL)
        env = dict(os.environ, WINEPREFIX=str(prefix), WINEDLLOVERRIDES="mscoree,mshtml=", WINEDEBUG="-all")
        exports = run(["bash", str(REPO / "tools" / "real-runtime-env"), Path(LOADERS[options.arch]).name],
                      env=dict(os.environ, CORVANE_BUILD=str(build)))
        wine_env = dict(env)
        for line in exports.splitlines():
            name, value = line[len("export "):].split("=", 1)
            wine_env[name] = value
        bridged = [LOADERS[options.arch], str(launcher)]
        linux = ["java", *options.jvm_options.split(), "-cp", str(jar), "app.Main"]
        try:
            for _ in range(2):
                timed(bridged, wine_env)
                timed(linux)
            bridge_times, java_times = [], []
            for _ in range(options.rounds):
                bridge_times.append(timed(bridged, wine_env))
                java_times.append(timed(linux))
        finally:
            subprocess.run(["wineserver", "-k"], env=env, stdin=subprocess.DEVNULL,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            shutil.rmtree(prefix, ignore_errors=True)

    bridge, java = statistics.median(bridge_times), statistics.median(java_times)
    print(f"{stub} on the bridge: median {bridge * 1000:.0f} ms "
          f"(min {min(bridge_times) * 1000:.0f}, max {max(bridge_times) * 1000:.0f}) over {options.rounds} runs")
    print(f"java -cp app.jar app.Main:    median {java * 1000:.0f} ms "
          f"(min {min(java_times) * 1000:.0f}, max {max(java_times) * 1000:.0f}) over {options.rounds} runs")
    print(f"difference {(bridge - java) * 1000:.0f} ms, ratio {bridge / java:.2f}")


if __name__ == "__main__":
    main()
