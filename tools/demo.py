"""The demonstration: makes a small application's launcher with the real generator
and runs it under Wine on the stand-in Java runtime, then shows one failure report.
Everything a person would see (output, boxes) is printed; boxes are closed by the
watcher, so the demo needs no one at the keyboard."""

import sys
import tempfile
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "testing"))

from harness import java, wine  # noqa: E402
from harness.generator import build_launcher  # noqa: E402

HELLO = java.script(
    "println out Hello from ${prop:corvane.exe.path}",
    "println out main(${args}) in ${prop:user.dir} on thread ${thread}",
    "window Corvane-demo 500",
    "println out The window has closed; main returns.",
)


def show(title, result, trace):
    print(f"\n== {title}")
    print(f"command line: {result.command_line}")
    out = result.stdout.decode("cp1252", "replace").strip()
    if out:
        print("standard output:\n  " + out.replace("\r\n", "\n").replace("\n", "\n  "))
    for box in result.boxes:
        print(f"box shown and closed: [{box.caption}] ({box.icon}) {box.text!r}")
    for fields in java.events_of(trace, "main"):
        print(f"the runtime ran {fields[0]}.main on thread {fields[1]!r} with {fields[4:]}")
    print(f"exit status: {result.exit_code}")


def main():
    prefix = wine.clone_prefix()
    try:
        with tempfile.TemporaryDirectory(prefix="corvane-demo-") as work:
            folder = Path(work)
            runtime = java.install_runtime(folder / "jre", "i686")
            classes = java.write_class_folder(folder / "classes", {"demo.Hello": HELLO})
            settings = {"MainClass": "demo.Hello", "JvmPath": prefix.win_path(runtime),
                        "ClassPath": prefix.win_path(classes), "AppOptions": "first second"}
            exe = build_launcher(folder / "Hello.exe", settings=settings)
            trace = folder / "trace.txt"
            env = java.trace_environment(prefix, trace)
            result = prefix.run(exe, env=env, cwd=folder)
            show("Hello.exe: a whole application start", result, java.read_trace(trace))

            broken = build_launcher(folder / "Broken.exe", settings=dict(settings, MainClass="demo.Missing"))
            trace.unlink(missing_ok=True)
            result = prefix.run(broken, env=env, cwd=folder)
            show("Broken.exe: a main class that is not there", result, java.read_trace(trace))
    finally:
        wine.remove_prefix(prefix)


if __name__ == "__main__":
    main()
