"""What the real-runtime bench scripts share: the build's inputs they need (the dist
tools, the bridge's jvm.dll of one architecture, the template prefix) and the trivial
Java application they compile into a JAR."""

import subprocess
import sys
from pathlib import Path


def win_path(path):
    return "Z:" + str(Path(path).resolve()).replace("/", "\\")


def run(command, **kwargs):
    process = subprocess.run(command, capture_output=True, text=True, **kwargs)
    if process.returncode != 0:
        sys.exit(f"failed: {' '.join(map(str, command))}: {process.stderr}")
    return process.stdout


def bridge_inputs(build, arch, stub):
    """(template prefix, bridge jvm.dll) of the build; ends the script naming the first
    input missing: corvane and the stub in dist/, the library, the ready template."""
    build = Path(build).resolve()
    template = build / "wine" / "template"
    library = build / arch / "testing" / "realjvm" / "runtime" / "bin" / "server" / "jvm.dll"
    for needed in (build / "dist" / "corvane", build / "dist" / stub, library,
                   template / ".corvane-ready"):
        if not needed.exists():
            sys.exit(f"missing {needed}: run make build BUILD={build}")
    return template, library


def compile_app(folder, source):
    """app.Main from source, compiled and packed as folder/app.jar."""
    folder = Path(folder)
    (folder / "src" / "app").mkdir(parents=True)
    (folder / "src" / "app" / "Main.java").write_text(source)
    run(["javac", "-d", str(folder / "classes"), str(folder / "src" / "app" / "Main.java")])
    jar = folder / "app.jar"
    run(["jar", "cf", str(jar), "-C", str(folder / "classes"), "."])
    return jar
