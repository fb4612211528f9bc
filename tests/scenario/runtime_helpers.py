"""Shared pieces of the runtime scenario tests: a launcher built around scripted
classes in an archive beside it (named by ClassPath), the stand-in runtime
installed where the test wants it, one run under Wine with the stand-in's trace."""

import time
from pathlib import Path

from harness.generator import build_launcher
from harness.java import AppRun, install_runtime, read_trace, script, trace_environment, write_jar

MAIN = "app/Main"
NOT_FOUND = "Unable to locate suitable Java Runtime (min {}) on this machine."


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


def prepare(wine, folder, classes=None, settings=None, arch="i686", runtime_home=None,
            layout="bin/client", name="app.exe", build_options=()):
    """Builds the launcher folder/name with the classes in folder/app.jar and, unless
    runtime_home is False, the stand-in installed below runtime_home (default
    folder/../jre) and named by JvmPath; build_options go to corvane build as given.
    Returns (launcher, runtime path or None)."""
    folder = Path(folder)
    folder.mkdir(parents=True, exist_ok=True)
    runtime = None
    all_settings = {"MainClass": "app.Main", "JvmPath": ""}
    if runtime_home is not False:
        runtime = install_runtime(runtime_home or folder.parent / "jre", arch, layout)
        all_settings["JvmPath"] = wine.win_path(runtime)
    if classes is not None:
        all_settings["ClassPath"] = wine.win_path(write_jar(folder / "app.jar", classes))
    all_settings.update(settings or {})
    return build_launcher(folder / name, settings=all_settings, arch=arch, options=build_options), runtime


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
    """Builds and runs a launcher whose main class runs the script lines of body."""
    launcher, runtime = prepare(wine, tmp_path / "app", {MAIN: script(*body)}, settings, arch)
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
