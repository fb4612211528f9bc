#!/usr/bin/python3
"""The largest -Xmx with which launcher.exe starts a trivial Java application on the
32-bit real-runtime bridge (i386 Linux HotSpot inside 32-bit Wine), found by halving
between 16m and 3072m to 8m (JvmOptions "-Xmx<N>m"): once for launcher.exe as built
and once with the large-address-aware bit of the application's header flipped, so
that both figures come from one machine and one run.

Run by hand after make build: /usr/bin/python3 bench/realjvm/heap_ceiling.py [--build BUILD]
A start counts when the application's main ran and the process ended with 0; the
ceiling moves by some megabytes between runs as Wine places its own reservations."""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

from bridge_app import bridge_inputs, compile_app, run, win_path

REPO = Path(__file__).resolve().parents[2]
WINE32 = "/usr/lib/wine/wine"
SOURCE = 'package app;\npublic class Main {\n  public static void main(String[] args) {\n' \
         '    System.out.println("main ran");\n  }\n}\n'
LARGE_ADDRESS_AWARE = 0x0020




def characteristics_offset(data):
    return int.from_bytes(data[0x3C:0x40], "little") + 4 + 18


def aware(exe):
    data = Path(exe).read_bytes()
    offset = characteristics_offset(data)
    return bool(int.from_bytes(data[offset:offset + 2], "little") & LARGE_ADDRESS_AWARE)


def flipped_copy(exe, target):
    data = bytearray(Path(exe).read_bytes())
    offset = characteristics_offset(data)
    value = int.from_bytes(data[offset:offset + 2], "little") ^ LARGE_ADDRESS_AWARE
    data[offset:offset + 2] = value.to_bytes(2, "little")
    Path(target).write_bytes(bytes(data))
    return Path(target)


def starts(make, flip, heap_mb, env):
    """A start that fails leaves the launcher's error box up: after 15 s the prefix's
    processes are ended and the start counts as failed."""
    exe = make(heap_mb, flip)
    output = exe.parent / "stdout"
    with open(output, "wb") as out:
        try:
            process = subprocess.run([WINE32, str(exe)], stdin=subprocess.DEVNULL, stdout=out,
                                     stderr=subprocess.DEVNULL, env=env, timeout=15)
        except subprocess.TimeoutExpired:
            subprocess.run(["wineserver", "-k"], env=env, stdin=subprocess.DEVNULL,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            return False
    return process.returncode == 0 and b"main ran" in output.read_bytes()


def ceiling(make, flip, env):
    low, high = 16, 3072
    if not starts(make, flip, low, env):
        sys.exit(f"the launcher does not start even with -Xmx{low}m")
    while high - low > 8:
        middle = (low + high) // 2
        if starts(make, flip, middle, env):
            low = middle
        else:
            high = middle
    return low


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default=os.environ.get("CORVANE_BUILD", REPO / "build"))
    options = parser.parse_args()
    build = Path(options.build).resolve()
    template, library = bridge_inputs(build, "i686", "launcher.exe")

    with tempfile.TemporaryDirectory(prefix="realjvm-heap-") as folder:
        folder = Path(folder)
        jar = compile_app(folder, SOURCE)

        def make(heap_mb, flip):
            launcher = folder / "app.exe"
            run([str(build / "dist" / "corvane"), "build", "-o", str(launcher), "--launcher",
                 str(build / "dist" / "launcher.exe"), "--set", "MainClass=app.Main",
                 "--set", f"JvmPath={win_path(library)}", "--set", f"ClassPath={win_path(jar)}",
                 "--set", f"JvmOptions=-Xmx{heap_mb}m"])
            return flipped_copy(launcher, folder / "flipped.exe") if flip else launcher

        prefix = folder / "prefix"
        run(["bash", str(REPO / "tools" / "wine-prefix.sh"), "clone", str(template), str(prefix)],
            stdin=subprocess.DEVNULL)
        env = dict(os.environ, WINEPREFIX=str(prefix), WINEDLLOVERRIDES="mscoree,mshtml=", WINEDEBUG="-all")
        exports = run(["bash", str(REPO / "tools" / "real-runtime-env"), "wine"],
                      env=dict(os.environ, CORVANE_BUILD=str(build)))
        for line in exports.splitlines():
            name, value = line[len("export "):].split("=", 1)
            env[name] = value
        try:
            for flip, label in ((False, "launcher.exe as built"), (True, "the same, header flipped")):
                state = "large-address-aware" if aware(make(16, flip)) else "not large-address-aware"
                print(f"{label} ({state}): largest -Xmx that started {ceiling(make, flip, env)}m")
        finally:
            subprocess.run(["wineserver", "-k"], env=env, stdin=subprocess.DEVNULL,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            shutil.rmtree(prefix, ignore_errors=True)


if __name__ == "__main__":
    main()
