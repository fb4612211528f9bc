"""Helpers for tests on real HotSpot through the bridge runtime (testing/realjvm, one
per architecture: "i686" runs Debian's i386 HotSpot, "x86_64" its amd64 one): the
bridge's runtime folder, the Linux environment its Wine runs need (from
tools/real-runtime-env), Java sources compiled with javac and packed with jar, and
runs whose output HotSpot writes on the process's standard streams. Everything
missing fails the test with what to install or build."""

import os
import shutil
import subprocess
import tempfile
from pathlib import Path

from harness import paths
from harness.paths import fail

ARCHES = ("i686", "x86_64")
# The Linux HotSpot each bridge loads, and the package it comes from.
LIBJVM = {
    "x86_64": (Path("/usr/lib/jvm/java-17-openjdk-amd64/lib/server/libjvm.so"), "openjdk-17-jdk-headless"),
    "i686": (Path("/usr/lib/jvm/java-17-openjdk-i386/lib/server/libjvm.so"), "openjdk-17-jre-headless:i386"),
}
# What each loader preloads (tools/real-runtime-env).
PRELOADS = {"x86_64": ("libwinestack.so",), "i686": ("libwinestack.so", "libwineonstack.so")}
LOADER_NAMES = {"x86_64": "wine64", "i686": "wine"}
ENV_TOOL = paths.REPO / "tools" / "real-runtime-env"
JDK_TOOLS = ("javac", "jar")


def runtime_library(arch="x86_64"):
    """The bridge's placeholder jvm.dll in its runtime folder (bin/server/jvm.dll, with
    the stand-in's awt.dll in bin/); fails when the bridge or libjvm.so is missing."""
    paths.check_arch(arch)
    for name in ("dlls/jvm.dll.so", "runtime/bin/awt.dll", *PRELOADS[arch]):
        paths.tool(arch, f"realjvm/{name}")
    library, package = LIBJVM[arch]
    paths.require(library, f"Linux HotSpot for {arch} (install {package}: make setup)")
    return paths.tool(arch, "realjvm/runtime/bin/server/jvm.dll")


def runtime_home(arch="x86_64"):
    """The folder that plays the runtime's home ("JavaHome")."""
    return runtime_library(arch).parent.parent.parent


def loader_environment(arch="x86_64"):
    """The Linux environment of the Wine loader of arch for a run on the bridge, as
    tools/real-runtime-env prints it."""
    paths.check_arch(arch)
    process = subprocess.run(["bash", str(ENV_TOOL), LOADER_NAMES[arch]], capture_output=True, text=True,
                             env=dict(os.environ, CORVANE_BUILD=str(paths.BUILD)), timeout=30)
    if process.returncode != 0:
        fail(f"{ENV_TOOL} failed ({process.returncode}): {process.stderr.strip()}")
    environment = {}
    for line in process.stdout.splitlines():
        if not line.startswith("export ") or "=" not in line:
            fail(f"{ENV_TOOL} printed {line!r}, not an export line")
        name, value = line[len("export "):].split("=", 1)
        environment[name] = value
    if set(environment) != {"WINEDLLPATH", "LD_PRELOAD"}:
        fail(f"{ENV_TOOL} printed {sorted(environment)}, expected WINEDLLPATH and LD_PRELOAD")
    return environment


def jdk_tool(name):
    found = shutil.which(name)
    if found is None:
        fail(f"{name} not found: install openjdk-17-jdk-headless (make setup)")
    return found


def compile_jar(sources, jar_path):
    """Compiles the Java source tree sources (a folder) with javac and packs the
    classes into jar_path. The jar is made under a temporary name and moved into
    place, so that parallel test processes sharing jar_path never see half of it."""
    sources = Path(sources)
    jar_path = Path(jar_path)
    if jar_path.exists():
        return jar_path
    files = sorted(str(p) for p in sources.rglob("*.java"))
    if not files:
        fail(f"no Java sources under {sources}")
    jar_path.parent.mkdir(parents=True, exist_ok=True)
    work = Path(tempfile.mkdtemp(prefix="javac-", dir=jar_path.parent))
    classes = work / "classes"
    for command in ([jdk_tool("javac"), "-d", str(classes), *files],
                    [jdk_tool("jar"), "cf", str(work / "app.jar"), "-C", str(classes), "."]):
        process = subprocess.run(command, capture_output=True, text=True, timeout=120)
        if process.returncode != 0:
            fail(f"{' '.join(command[:2])} failed ({process.returncode}): {process.stderr.strip()}")
    os.replace(work / "app.jar", jar_path)
    shutil.rmtree(work, ignore_errors=True)
    return jar_path


def report_lines(data):
    """The lines a run printed on standard output, without line ends."""
    return data.decode("ascii", "replace").replace("\r\n", "\n").split("\n")
