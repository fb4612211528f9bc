"""Helpers for tests against the stand-in Java runtime (testing/jvm): class files
(small scripts, see testing/jvm/README.md) written into real archives or folders,
the stand-in jvm.dll and awt.dll placed where a launcher finds them, the trace file
read back as events, and the runs: prepare builds a launcher with `corvane build`
from the settings its caller names, run starts it under Wine with the stand-in's
trace, launch does both for a main class of script lines."""

import io
import shutil
import time
import zipfile
from dataclasses import dataclass, field
from pathlib import Path

from harness import paths
from harness.generator import build_launcher
from harness.paths import fail

TRACE_VARIABLE = "CORVANE_TESTJVM_TRACE"
OMIT_EXPORT_VARIABLE = "CORVANE_TESTJVM_OMIT_EXPORT"
EXPORTS = ("JNI_CreateJavaVM", "JNI_GetDefaultJavaVMInitArgs", "JNI_GetCreatedJavaVMs")


def script(*lines):
    """A class file from its lines."""
    return "\n".join(lines) + "\n"


def class_entry(name):
    """The archive entry or relative file of a class: "app.Main" -> "app/Main.class"."""
    return name.replace(".", "/") + ".class"


class _Unseekable(io.RawIOBase):
    """A file that cannot seek: zipfile then writes each entry with a data descriptor
    (sizes after the data, none in the local header), as the JDK's jar tool does."""

    def __init__(self, raw):
        self.raw, self.position = raw, 0

    def writable(self):
        return True

    def write(self, data):
        self.raw.write(data)
        self.position += len(data)
        return len(data)

    def tell(self):
        return self.position

    def seek(self, *args):
        raise OSError("not seekable")

    def flush(self):
        self.raw.flush()


def write_jar(path, classes, compress=True, streamed=False, extra=None,
              manifest="Manifest-Version: 1.0\r\n\r\n"):
    """Writes an archive holding classes ({name: script text}) and returns its path.

    compress: deflated entries (else stored); streamed: entries with data descriptors;
    extra: further entries {entry name: bytes or text} written as they are;
    manifest: the text of META-INF/MANIFEST.MF, None for an archive without one."""
    path = Path(path)
    path.parent.mkdir(parents=True, exist_ok=True)
    method = zipfile.ZIP_DEFLATED if compress else zipfile.ZIP_STORED
    entries = {class_entry(name): text for name, text in classes.items()}
    entries.update(extra or {})
    with open(path, "wb") as raw:
        target = _Unseekable(raw) if streamed else raw
        with zipfile.ZipFile(target, "w", compression=method) as archive:
            if manifest is not None:
                archive.writestr("META-INF/MANIFEST.MF", manifest)
            for name, data in entries.items():
                archive.writestr(name, data.encode("utf-8") if isinstance(data, str) else data)
    return path


def write_class_folder(folder, classes):
    """Writes classes ({name: script text}) as <folder>/<package path>/<Name>.class."""
    folder = Path(folder)
    for name, text in classes.items():
        target = folder / class_entry(name)
        target.parent.mkdir(parents=True, exist_ok=True)
        target.write_bytes(text.encode("utf-8"))
    return folder


def runtime_file(arch, name):
    """A built file of the stand-in runtime: jvm.dll, awt.dll or baseline_launcher.exe."""
    return paths.tool(arch, f"jvm/{name}")


def install_runtime(home, arch="i686", layout="bin/client", awt=True):
    """Places the stand-in runtime as an installed one: <home>/<layout>/jvm.dll, and
    awt.dll in the folder above (<home>/bin for the default layout), where a launcher
    loading the runtime's companion libraries looks. Returns the jvm.dll path."""
    home = Path(home)
    target = home / layout / "jvm.dll"
    target.parent.mkdir(parents=True, exist_ok=True)
    shutil.copyfile(runtime_file(arch, "jvm.dll"), target)
    if awt:
        shutil.copyfile(runtime_file(arch, "awt.dll"), target.parent.parent / "awt.dll")
    return target


@dataclass
class TraceEvent:
    """One line of the trace: the process and thread ids, the event and its fields."""
    pid: int
    tid: int
    kind: str
    fields: list

    def __repr__(self):
        return f"<{self.kind} {self.fields!r} pid={self.pid}>"


def _unescape(text):
    out, i = [], 0
    while i < len(text):
        if text[i] == "%" and i + 3 <= len(text):
            try:
                out.append(chr(int(text[i + 1:i + 3], 16)))
                i += 3
                continue
            except ValueError:
                pass
        out.append(text[i])
        i += 1
    return "".join(out)


def read_trace(path):
    """The events of a trace file, in order; an empty list when no file was written."""
    path = Path(path)
    if not path.exists():
        return []
    events = []
    for line in path.read_bytes().decode("utf-8", "replace").split("\n"):
        if not line:
            continue
        parts = line.split("\t")
        if len(parts) < 3:
            fail(f"malformed trace line {line!r} in {path}")
        events.append(TraceEvent(int(parts[0]), int(parts[1]), parts[2],
                                 [_unescape(p) for p in parts[3:]]))
    return events


def events_of(events, kind):
    """The events of one kind, each as its list of fields."""
    return [event.fields for event in events if event.kind == kind]


def trace_environment(wine, trace_path, omit_export=None):
    """The environment that makes the stand-in write its trace to trace_path (and
    leave out one export when omit_export names it)."""
    env = {TRACE_VARIABLE: wine.win_path(trace_path)}
    if omit_export is not None:
        env[OMIT_EXPORT_VARIABLE] = omit_export
    return env


@dataclass
class AppRun:
    """What one run of a launcher (or the baseline program) showed."""
    result: object            # harness.wine.RunResult
    trace: list               # TraceEvent list
    program: Path = None      # the launcher that ran
    runtime: Path = None      # the jvm.dll it was given
    folder: Path = None       # the test's folder for this run
    extra: dict = field(default_factory=dict)

    @property
    def exit_code(self):
        return self.result.exit_code

    @property
    def stdout(self):
        return self.result.stdout

    @property
    def stderr(self):
        return self.result.stderr

    @property
    def boxes(self):
        return self.result.boxes

    def events(self, kind):
        return events_of(self.trace, kind)

    def __repr__(self):
        lines = [repr(self.result), "  trace:"]
        lines += [f"    {event!r}" for event in self.trace] or ["    (empty)"]
        return "\n".join(lines)


def run_baseline(wine, folder, args, arch="i686", env=None, omit_export=None, timeout=30):
    """Runs the baseline program with the stand-in runtime beside it (copied into
    folder/<arch>/) and returns an AppRun; args are its command-line words."""
    folder = Path(folder)
    bin_folder = folder / f"baseline-{arch}"
    bin_folder.mkdir(parents=True, exist_ok=True)
    for name in ("baseline_launcher.exe", "jvm.dll", "awt.dll"):
        shutil.copyfile(runtime_file(arch, name), bin_folder / name)
    trace_path = folder / f"trace-{arch}.txt"
    if trace_path.exists():
        trace_path.unlink()
    run_env = trace_environment(wine, trace_path, omit_export)
    run_env.update(env or {})
    result = wine.run(bin_folder / "baseline_launcher.exe", list(args), env=run_env,
                      cwd=folder, timeout=timeout)
    return AppRun(result, read_trace(trace_path), bin_folder / "baseline_launcher.exe",
                  bin_folder / "jvm.dll", folder)


# ---- Runs of a launcher built around scripted classes ------------------------------

MAIN = "app/Main"
NOT_FOUND = "Unable to locate suitable Java Runtime (min {}) on this machine."


class _Standin:
    def __repr__(self):
        return "STANDIN"


# jvm_path of prepare: the stand-in installed below runtime_home, JvmPath naming it.
STANDIN = _Standin()


def texts(run):
    """The reports a run showed, as (caption, text)."""
    return [(box.caption, box.text) for box in run.boxes]


def loaded_runtimes(run):
    """Every jvm.dll the stand-in saw itself loaded from."""
    return [fields[0] for fields in run.events("load")]


def options(run):
    return run.events("option")


def properties(run):
    """The properties set after the VM was created (not those of -D options)."""
    created = False
    found = []
    for event in run.trace:
        if event.kind == "create" and event.fields and event.fields[0] == "ok":
            created = True
        elif created and event.kind == "property":
            found.append(tuple(event.fields))
    return found


def main_calls(run):
    """Each main call as (thread, arguments)."""
    return [(fields[1], fields[4:]) for fields in run.events("main")]


def prepare(wine, folder, settings=None, *, main_class, jvm_path, class_path_jar=None, arch="i686",
            runtime_home=None, layout="bin/client", name="app.exe", build_options=()):
    """Builds the launcher folder/name and returns (launcher, runtime path or None).

    main_class: MainClass; jvm_path: JvmPath as given, or STANDIN for the stand-in
    installed below runtime_home (default folder/../jre) at layout and named by
    JvmPath; class_path_jar: classes ({name: script}) written to folder/app.jar and
    named by ClassPath; settings: the others, stored after these (one of them given
    again replaces it); build_options go to corvane build as given. The launcher
    may start the placeholder (--allow-placeholder), as every build of the tests."""
    folder = Path(folder)
    folder.mkdir(parents=True, exist_ok=True)
    runtime = None
    all_settings = {"MainClass": main_class, "JvmPath": jvm_path}
    if jvm_path is STANDIN:
        runtime = install_runtime(runtime_home or folder.parent / "jre", arch, layout)
        all_settings["JvmPath"] = wine.win_path(runtime)
    if class_path_jar is not None:
        all_settings["ClassPath"] = wine.win_path(write_jar(folder / "app.jar", class_path_jar))
    all_settings.update(settings or {})
    launcher = build_launcher(folder / name, settings=all_settings, arch=arch, options=build_options,
                              allow_placeholder=True)
    return launcher, runtime


def run(wine, launcher, args=(), env=None, cwd=None, trace_name="trace.txt", timeout=30, answer=None,
        omit_export=None, squat_pipe=False, detached=False):
    """Runs a launcher with the stand-in's trace in a file of its own; returns an AppRun."""
    trace = Path(launcher).parent / trace_name
    if trace.exists():
        trace.unlink()
    run_env = trace_environment(wine, trace, omit_export)
    run_env.update(env or {})
    result = wine.run(launcher, list(args) if not isinstance(args, str) else args, env=run_env,
                      cwd=cwd if cwd is not None else Path(launcher).parent, timeout=timeout, answer=answer,
                      squat_pipe=squat_pipe, detached=detached)
    return AppRun(result, read_trace(trace), Path(launcher), None, Path(launcher).parent)


def launch(wine, tmp_path, body, settings=None, args=(), arch="i686", env=None, **kwargs):
    """Builds a launcher in tmp_path/app whose main class app.Main, in app.jar on
    ClassPath, runs the script lines of body on the stand-in (prepare with
    main_class="app.Main", jvm_path=STANDIN), and runs it; returns the AppRun."""
    launcher, runtime = prepare(wine, tmp_path / "app", settings, main_class="app.Main", jvm_path=STANDIN,
                                class_path_jar={MAIN: script(*body)}, arch=arch)
    result = run(wine, launcher, args, env, **kwargs)
    result.runtime = runtime
    return result


def wait_for(predicate, what, timeout=15.0):
    """Polls predicate every 50 ms until it holds; fails naming what did not happen."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if predicate():
            return
        time.sleep(0.05)
    raise AssertionError(f"{what} did not happen within {timeout} s")
