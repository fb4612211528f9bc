"""Both launchers on real HotSpot: Debian's Linux libjvm.so of each architecture
inside Wine through the bridge runtime (testing/realjvm). A Java application
compiled here (tests/scenario/java) reports what main received; each way of ending
is run on HotSpot and on the stand-in runtime alike, and both must show what
HotSpot shows. Every test takes the fixture `arch` and so runs for launcher.exe
("i686", on i386 HotSpot) and launcher64.exe ("x86_64", on amd64 HotSpot); build()
and run() take it by name."""

import hashlib

import pytest

from harness import paths
from harness.generator import build_launcher
from harness.java import install_runtime, script, write_jar
from harness.service import CONTROL_STOP, RUNNING, STOPPED, LoggedSession
from harness.realjvm import ARCHES, compile_jar, loader_environment, report_lines, runtime_home, runtime_library
from runtime_helpers import texts, wait_for
from service_helpers import started, stopped

JAVA_SOURCES = __import__("pathlib").Path(__file__).resolve().parent / "java"
MAIN_FAILED = ("Error", "Error invoking method: main(java/lang/String[])")
ABORTED = ("Error", "JVM has aborted due to an internal error.")
# A heap HotSpot cannot reserve, so that it ends its start-up through the "abort"
# hook: beyond a 47-bit user address space on x86_64; on i386 beyond what a 32-bit
# process can reserve (4g and more are refused as invalid before any reservation).
HUGE_HEAP = {"x86_64": "-Xmx200000g", "i686": "-Xmx3g"}
REGISTRY_VIEW = {"x86_64": 64, "i686": 32}


@pytest.fixture(params=ARCHES)
def arch(request):
    """The launcher's architecture: launcher.exe on i386 HotSpot, launcher64.exe on
    amd64 HotSpot."""
    return request.param


@pytest.fixture(scope="session")
def app_jar(tmp_path_factory):
    """The test application, compiled once and shared by the test processes."""
    digest = hashlib.sha256()
    for source in sorted(JAVA_SOURCES.rglob("*.java")):
        digest.update(source.read_bytes())
    shared = tmp_path_factory.getbasetemp().parent / "realjvm-app"
    return compile_jar(JAVA_SOURCES, shared / f"app-{digest.hexdigest()[:16]}.jar")


def build(wine, folder, app_jar, settings=None, runtime="real", standin_script=None, options=(), *, arch,
          archives=()):
    """A launcher of arch in folder for app.Main: on the bridge (runtime "real", the
    compiled application) or on the stand-in (standin_script as the class); options
    go to corvane build as given."""
    folder.mkdir(parents=True, exist_ok=True)
    if runtime == "real":
        library = runtime_library(arch)
        jar = folder / "app.jar"
        jar.write_bytes(app_jar.read_bytes())
    else:
        library = install_runtime(folder / "jre", arch, "bin/server")
        jar = write_jar(folder / "app.jar", {"app/Main": standin_script})
    all_settings = {"MainClass": "app.Main", "JvmPath": wine.win_path(library),
                    "ClassPath": wine.win_path(jar)}
    all_settings.update(settings or {})
    return build_launcher(folder / "app.exe", settings=all_settings, archives=archives, arch=arch,
                          options=options), library


def bridge_complaints(result):
    """The lines in which the bridge reported a fault of its own."""
    return [line for line in result.stderr.decode("utf-8", "replace").splitlines()
            if line.startswith("realjvm bridge:")]


def run(wine, launcher, args=(), runtime="real", timeout=60, *, arch, **kwargs):
    """Runs launcher (of arch) to its end; on the bridge, the bridge must not have
    reported a fault of its own."""
    loader_env = loader_environment(arch) if runtime == "real" else None
    result = wine.run(launcher, list(args) if not isinstance(args, str) else args,
                      cwd=launcher.parent, timeout=timeout, loader_env=loader_env, **kwargs)
    assert bridge_complaints(result) == [], result
    return result


def report(result):
    """What the application reported: (thread name, arguments, {property: value})."""
    thread, args, props = None, [], {}
    for line in report_lines(result.stdout):
        if line.startswith("thread "):
            thread = line[len("thread "):]
        elif line.startswith("arg "):
            args.append(line.split(" ", 2)[2])
        elif line.startswith("prop "):
            name, value = line[len("prop "):].split("=", 1)
            props[name] = value
    return thread, args, props


ARGUMENT_CASES = [
    # (case, settings, command-line arguments, what main receives, \u-escaped)
    ("StaticOptions split, then the command line", {"StaticOptions": '-s "x y"', "AppOptions": "unused"},
     ["a b", "c"], ["-s", "x y", "a b", "c"]),
    ("AppOptions without command-line arguments", {"AppOptions": 'one "two words"'},
     [], ["/t", "one", "two words"]),
    ("a variable on the command line stays", {}, ["%CORVANE_WORD%"], ["/t", "%CORVANE_WORD%"]),
    ("characters of the ANSI code page", {"StaticOptions": ""}, ["caf\u00e9"], [r"caf\u00e9"]),
]


@pytest.mark.parametrize("case,settings,args,expected", ARGUMENT_CASES, ids=[c[0] for c in ARGUMENT_CASES])
def test_main_receives_arguments_and_properties(wine, tmp_path, app_jar, arch, case, settings, args, expected):
    launcher, _ = build(wine, tmp_path / "app", app_jar, dict(settings, ExtractLocation="0"), arch=arch)
    result = run(wine, launcher, args, env={"CORVANE_WORD": "two words"}, arch=arch)
    assert (result.exit_code, texts(result)) == (0, []), result
    thread, received, props = report(result)
    assert (thread, received) == ("main", expected), f"{case}\n{result!r}"
    folder = wine.win_path(tmp_path / "app").replace("\\", r"\u005c")
    assert props == {
        "user.dir": folder,
        "corvane.exe.path": folder + r"\u005capp.exe",
        "corvane.csidl.appdata": r"C:\u005cusers\u005croot\u005cAppData\u005cRoaming",
        "corvane.csidl.local.appdata": r"C:\u005cusers\u005croot\u005cAppData\u005cLocal",
        "corvane.csidl.personal": r"C:\u005cusers\u005croot\u005cDocuments",
        "corvane.extract.path": ".",
        "corvane.appini.showconsole": "false",
        "corvane.service.name": "<null>",
    }, f"{case}\n{result!r}"


def test_runtime_found_through_the_registry(wine, tmp_path, app_jar, arch):
    key = r"HKLM\Software\JavaSoft\JRE\17"
    wine.reg_add(key, "JavaHome", data=wine.win_path(runtime_home(arch)), view=REGISTRY_VIEW[arch])
    wine.reg_add(key, "RuntimeLib", data=wine.win_path(runtime_library(arch)), view=REGISTRY_VIEW[arch])
    launcher, _ = build(wine, tmp_path / "app", app_jar, {"JvmPath": ""}, arch=arch)
    result = run(wine, launcher, ["found"], arch=arch)
    assert (result.exit_code, texts(result)) == (0, []), result
    assert report(result)[1] == ["/t", "found"], result


# Each way of ending, on HotSpot and on the stand-in: (case, app.mode or extra VM
# option, the stand-in's script, exit code, reports (None: message 7 naming the
# runtime library), texts on standard error). What the runtime prints through the
# "vfprintf" hook goes to the capture buffer, not to standard error.
END_CASES = [
    ("main returns", "report", ["println out hello"], 0, [], []),
    ("System.exit(7) from main", "exit-main", ["exit 7"], 7, [], []),
    ("System.exit(7) from a Java thread after main returned", "exit-thread",
     ["window-exit CorvaneEnd 300 7"], 7, [], []),
    # The head of the line goes through the hook; the exception and its trace are
    # printed on System.err.
    ("exception from main", "throw", ["throw java.lang.IllegalStateException broken"], -1, [MAIN_FAILED],
     [b"java.lang.IllegalStateException: broken", b"\tat app.Main.main(Main.java"]),
    ("refused option", "-Xfoo", ["println out hello"], -1, None, []),
    ("heap that cannot be reserved", "huge-heap", ["println out hello"], 3, [ABORTED], []),
]
# Printed by the java command, never by the runtime library.
JAVA_COMMAND_LINES = [b"Could not create the Java Virtual Machine", b"A fatal exception has occurred"]


@pytest.mark.parametrize("runtime", ["real", "standin"])
@pytest.mark.parametrize("case,mode,body,code,reports,printed", END_CASES, ids=[c[0] for c in END_CASES])
def test_ends(wine, tmp_path, app_jar, arch, runtime, case, mode, body, code, reports, printed):
    option = HUGE_HEAP[arch] if mode == "huge-heap" else mode if mode.startswith("-X") else f"-Dapp.mode={mode}"
    launcher, library = build(wine, tmp_path / "app", app_jar, {"JvmOptions": option}, runtime,
                              script(*body), arch=arch)
    ended = run(wine, launcher, ["end"], runtime, arch=arch)
    if reports is None:
        reports = [("Error", f"Unable to create JVM instance using {wine.win_path(library)}")]
    assert (ended.exit_code, texts(ended)) == (code, reports), f"{case} on {runtime}\n{ended!r}"
    for text in printed:
        assert text in ended.stderr, f"{case} on {runtime}: {text!r} not printed\n{ended!r}"
    for text in (b"Exception in thread", b"Unrecognized option", b"Error occurred during initialization"):
        assert text not in ended.stderr, f"{case} on {runtime}: {text!r} missed the hook\n{ended!r}"
    for text in JAVA_COMMAND_LINES:
        assert text not in ended.stderr + ended.stdout, f"{case} on {runtime}\n{ended!r}"
    if runtime == "real":
        # The process is gone and with it the single-instance mutex.
        again = build(wine, tmp_path / "again", app_jar, arch=arch)[0]
        next_run = run(wine, again, ["again"], arch=arch)
        assert (next_run.exit_code, texts(next_run)) == (0, []), next_run
        assert report(next_run)[1] == ["/t", "again"], next_run


def test_second_instance_runs_main_in_its_own_vm(wine, tmp_path, app_jar, arch):
    release = tmp_path / "release"
    settings = {"SecondInstanceRun": "1", "SecondInstanceArguments": "-open",
                "JvmOptions": f"-Dapp.mode=hold -Dapp.release={release}"}
    launcher, _ = build(wine, tmp_path / "app", app_jar, settings, arch=arch)
    first = wine.start(launcher, ["first"], cwd=launcher.parent, timeout=90, loader_env=loader_environment(arch))
    try:
        wait_for(lambda: b"holding" in (first.folder / "stdout").read_bytes(), "main of the first instance",
                 timeout=30)
        second = run(wine, launcher, '"a b" c', arch=arch)
    finally:
        release.touch()
    assert (second.exit_code, texts(second)) == (0, []), second
    assert report(second)[:2] == ("main", ["/t", "-open", "a", "b", "c"]), second
    assert first.wait(60).exit_code == 0


# The bridge's own rule: a slot it cannot serve ends the process (exit code 3) naming
# the slot, after the baseline program's main has run on HotSpot.
@pytest.mark.parametrize("slot,name,why", [
    (0, "reserved0", "reserved slot"),
    (215, "RegisterNatives", "native methods in Windows code cannot be called from Linux HotSpot"),
])
def test_bridge_stops_naming_a_slot_it_cannot_serve(wine, tmp_path, app_jar, arch, slot, name, why):
    baseline = paths.tool(arch, "jvm/baseline_launcher.exe")
    result = wine.run(baseline, ["-jvm", wine.win_path(runtime_library(arch)), "-O",
                                 f"-Djava.class.path={wine.win_path(app_jar)}", "-probe", f"slot:{slot}",
                                 "app/Main"], cwd=tmp_path, timeout=60, loader_env=loader_environment(arch))
    assert result.exit_code == 3, result
    assert b"argc 0" in result.stdout and b"probe returned" not in result.stdout, result
    assert f"realjvm bridge: native interface slot {slot} ({name}) is not served: {why}".encode() in \
        result.stderr, result


# A FileOutputStream on a Windows file or on a Wine named pipe, as a launcher opens its
# log files and its capture pipe, reaches Linux HotSpot as a Linux path (the
# baseline program's -file and -pipe; its pipe reader copies into a file).
@pytest.mark.parametrize("target", ["pipe", "file", "relative file"])
def test_java_streams_on_windows_paths(wine, tmp_path, app_jar, arch, target):
    copy = tmp_path / "copy.txt"
    switch = {"pipe": ["-pipe", wine.win_path(copy)], "file": ["-file", wine.win_path(copy)],
              "relative file": ["-file", "copy.txt"]}[target]
    result = wine.run(paths.tool(arch, "jvm/baseline_launcher.exe"),
                      ["-jvm", wine.win_path(runtime_library(arch)), "-O", "-Dapp.mode=throw", "-O",
                       f"-Djava.class.path={wine.win_path(app_jar)}", *switch, "app/Main", "x"],
                      cwd=tmp_path, timeout=60, loader_env=loader_environment(arch))
    assert result.exit_code == 12, result
    written = copy.read_bytes() if copy.exists() else b""
    assert b"arg 0 x\n" in written and b"java.lang.IllegalStateException: broken\n" in written, \
        f"{target}: {written!r}\n{result!r}"
    assert b"arg 0 x" not in result.stdout, result


def details(result):
    return "\n".join([box.text for box in result.boxes] +
                     [text for box in result.boxes for text in box.controls.values()] +
                     [text for box in result.boxes for text in box.drawn])


@pytest.mark.parametrize("mode,message,reason", [
    ("-Dapp.mode=throw", "Error invoking method", "java.lang.IllegalStateException: broken"),
    ("-Xfoo", "Unable to create JVM instance", "Unrecognized option: -Xfoo"),
])
def test_captured_output_in_the_details(wine, tmp_path, app_jar, arch, mode, message, reason):
    launcher, _ = build(wine, tmp_path / "app", app_jar, {"JvmOptions": mode, "StdErrRedirect": "2"}, arch=arch)
    result = run(wine, launcher, arch=arch)
    assert result.exit_code == -1 and result.boxes and message in result.boxes[0].text, result
    assert reason in details(result), result


def test_exception_trace_in_the_error_log(wine, tmp_path, app_jar, arch):
    launcher, _ = build(wine, tmp_path / "app", app_jar,
                        {"JvmOptions": "-Dapp.mode=throw", "StdErrRedirect": "1", "StdErrFile": r"logs\err.log"},
                        arch=arch)
    result = run(wine, launcher, arch=arch)
    assert (result.exit_code, texts(result)) == (-1, [MAIN_FAILED]), result
    log = tmp_path / "app" / "logs" / "err.log"
    assert log.exists() and b"java.lang.IllegalStateException: broken" in log.read_bytes(), result


JAVA_LIBRARY = JAVA_SOURCES.parent / "javalib"
JAVA_MODULE = JAVA_SOURCES.parent / "javamod" / "corvane.modapp"


def shared_jar(tmp_path_factory, sources, name):
    """A JAR of the sources folder, compiled once and shared by the test processes."""
    digest = hashlib.sha256()
    for source in sorted(sources.rglob("*.java")):
        digest.update(source.read_bytes())
    shared = tmp_path_factory.getbasetemp().parent / "realjvm-app"
    return compile_jar(sources, shared / f"{name}-{digest.hexdigest()[:16]}.jar")


@pytest.fixture(scope="session")
def helper_jar(tmp_path_factory):
    return shared_jar(tmp_path_factory, JAVA_LIBRARY, "helper")


@pytest.fixture(scope="session")
def module_jar(tmp_path_factory):
    return shared_jar(tmp_path_factory, JAVA_MODULE, "modapp")


def unescaped(text):
    return text.replace(r"\u005c", "\\")


# Embedded archives on each ExtractLocation, "2" being the default (under %TEMP%, on
# drive C:): (case, ExtractLocation or None for the default, where the extraction
# folder must be: "." or the start of its Windows path).
TEMP = "C:\\users\\root\\Temp\\"
EXTRACT_CASES = [
    ("0 the launcher folder", "0", "."),
    ("1 a subfolder of the launcher folder", "1", ".\\"),
    ("2 below the temporary folder", "2", TEMP),
    ("default below the temporary folder", None, TEMP),
]


@pytest.mark.parametrize("case,location,folder", EXTRACT_CASES, ids=[c[0] for c in EXTRACT_CASES])
def test_embedded_archive_runs_and_runs_again(wine, tmp_path, app_jar, arch, case, location, folder):
    settings = {"ClassPath": "", "JvmOptions": "-Dapp.mode=load -Dapp.load=app.Main"}
    if location is not None:
        settings["ExtractLocation"] = location
    archive = tmp_path / "app" / "app.jar"
    launcher, _ = build(wine, tmp_path / "app", app_jar, settings, arch=arch, archives=[archive])
    archive.unlink()
    for start in ("first start", "second start"):
        result = run(wine, launcher, [start], arch=arch)
        assert (result.exit_code, texts(result)) == (0, []), f"{case}, {start}\n{result!r}"
        lines = report_lines(result.stdout)
        assert "loaded app.Main from app.jar" in lines, f"{case}, {start}\n{result!r}"
        extracted = unescaped(report(result)[2]["corvane.extract.path"])
        assert extracted == "." if folder == "." else extracted.lower().startswith(folder.lower()), \
            f"{case}, {start}: extracted to {extracted!r}, expected {folder!r}\n{result!r}"


def test_class_path_from_a_folder_of_jars(wine, tmp_path, app_jar, helper_jar, arch):
    folder = tmp_path / "app"
    (folder / "lib" / "more").mkdir(parents=True)
    (folder / "lib" / "app.jar").write_bytes(app_jar.read_bytes())
    (folder / "lib" / "more" / "helper.jar").write_bytes(helper_jar.read_bytes())
    launcher, _ = build(wine, folder, app_jar, {"ClassPath": "lib", "JvmOptions": "-Dapp.mode=load -Dapp.load=lib.Helper"},
                        arch=arch)
    (folder / "app.jar").unlink()
    result = run(wine, launcher, arch=arch)
    assert (result.exit_code, texts(result)) == (0, []), result
    assert "loaded lib.Helper from helper.jar" in report_lines(result.stdout), result


# System.out and System.err sent to files (1) and to the console capture (2), which
# the details of the error box show once main has thrown: (case, StdOutRedirect,
# StdErrRedirect).
REDIRECT_CASES = [
    ("both to files", "1", "1"),
    ("both to the capture", "2", "2"),
    ("out to a file, err to the capture", "1", "2"),
    ("out to the capture, err to a file", "2", "1"),
]


@pytest.mark.parametrize("case,out,err", REDIRECT_CASES, ids=[c[0] for c in REDIRECT_CASES])
def test_standard_streams_redirected(wine, tmp_path, app_jar, arch, case, out, err):
    settings = {"JvmOptions": "-Dapp.mode=print -Dapp.fail=true", "StdOutRedirect": out, "StdErrRedirect": err,
                "StdOutFile": r"logs\out.log", "StdErrFile": r"logs\err.log"}
    launcher, _ = build(wine, tmp_path / "app", app_jar, settings, arch=arch)
    result = run(wine, launcher, arch=arch)
    assert result.exit_code == -1 and result.boxes and MAIN_FAILED[1] in result.boxes[0].text, f"{case}\n{result!r}"
    logs = tmp_path / "app" / "logs"
    shown = details(result)
    for redirect, line, log in ((out, "out line", "out.log"), (err, "err line", "err.log")):
        written = (logs / log).read_bytes().decode("utf-8", "replace") if (logs / log).exists() else ""
        where = {"1": f"{log}: {written!r}", "2": f"details: {shown!r}"}[redirect]
        found = line in written if redirect == "1" else line in shown
        assert found, f"{case}: {line!r} not in {where}\n{result!r}"
        assert line.encode() not in result.stdout + result.stderr, f"{case}: {line!r} reached the process\n{result!r}"
    trace = "java.lang.IllegalStateException: broken"
    assert trace in ((logs / "err.log").read_text(errors="replace") if err == "1" else shown), f"{case}\n{result!r}"


# About 510 classes, each line through the "vfprintf" hook in five calls.
def test_verbose_class_loading_through_the_hook(wine, tmp_path, app_jar, arch):
    launcher, _ = build(wine, tmp_path / "app", app_jar, {"JvmOptions": "-verbose:class"}, arch=arch)
    result = run(wine, launcher, ["loud"], arch=arch)
    assert (result.exit_code, texts(result)) == (0, []), result
    assert report(result)[1] == ["/t", "loud"], result
    # HotSpot's log lines go through the "vfprintf" hook to the capture, not to the
    # process's streams.
    assert b"[class,load]" not in result.stdout + result.stderr, result


def test_non_daemon_thread_outlives_main(wine, tmp_path, app_jar, arch):
    launcher, _ = build(wine, tmp_path / "app", app_jar, {"JvmOptions": "-Dapp.mode=outlive"}, arch=arch)
    result = run(wine, launcher, arch=arch)
    assert (result.exit_code, texts(result)) == (0, []), result
    lines = [line for line in report_lines(result.stdout) if line.endswith(" done")]
    assert lines == ["main done", "worker done"], result


def test_modular_application_from_a_module_path(wine, tmp_path, app_jar, module_jar, arch):
    folder = tmp_path / "app"
    (folder / "mods").mkdir(parents=True)
    (folder / "mods" / "modapp.jar").write_bytes(module_jar.read_bytes())
    settings = {"MainClass": "modapp.Main", "ClassPath": "",
                "JvmOptions": r"--module-path=%APPDIR%\mods --add-modules=corvane.modapp"}
    launcher, _ = build(wine, folder, app_jar, settings, arch=arch)
    result = run(wine, launcher, ["m"], arch=arch)
    assert (result.exit_code, texts(result)) == (0, []), result
    lines = report_lines(result.stdout)
    assert lines[:4] == ["module corvane.modapp", "argc 2", "arg 0 /t", "arg 1 m"], result


# VM options outside ASCII: the launcher passes them in the ANSI code page, as a
# Windows runtime reads them.
def test_property_outside_ascii_arrives_intact(wine, tmp_path, app_jar, arch):
    launcher, _ = build(wine, tmp_path / "app", app_jar,
                        {"JvmOptions": "-Dapp.props=app.word -Dapp.word=caf\u00e9\u20ac"}, arch=arch)
    result = run(wine, launcher, arch=arch)
    assert (result.exit_code, texts(result)) == (0, []), result
    assert report(result)[2]["app.word"] == r"caf\u00e9\u20ac", result


# A service on HotSpot: installed, started, and stopped either through the stop call
# (main called again with ServiceStopArguments) or through System.exit
# (ServiceStopBySystemExit). The session's service manager starts the launcher with
# the bridge's loader environment. Java's file paths are Linux paths on the bridge.
SERVICE_STOP_CASES = [
    ("stop call", {"ServiceStopArguments": "stop"}),
    ("System.exit", {"ServiceStopBySystemExit": "1"}),
]


@pytest.mark.parametrize("case,stop_settings", SERVICE_STOP_CASES, ids=[c[0] for c in SERVICE_STOP_CASES])
def test_service_starts_and_stops(wine, tmp_path, app_jar, arch, case, stop_settings):
    session = LoggedSession(wine, tmp_path / "session", loader_env=loader_environment(arch)).start()
    name = f"CorvaneReal{arch}{case.split()[0]}"
    trace = tmp_path / "app" / "trace.txt"
    settings = {"ServiceName": name, "ServiceManualStart": "1", "ServiceStartArguments": "start",
                "JvmOptions": f"-Dapp.mode=serve -Dapp.trace={trace}", **stop_settings}
    launcher, _ = build(wine, tmp_path / "app", app_jar, settings, arch=arch)
    with session.removed_afterwards(name):
        installed = run(wine, launcher, ["-install"], arch=arch)
        assert [box.text for box in installed.boxes] == [f"Service installed: {name}"], installed
        rows = session.probe(f"start|{name}", f"wait|{name}|{RUNNING}|30000",
                             f"await|{wine.win_path(trace)}|serving|30000",
                             f"control|{name}|{CONTROL_STOP}",
                             f"wait|{name}|{STOPPED}|30000", "exitcode|30000")
        assert rows[0]["error"] == 0 and rows[2]["found"] == 1, f"{case}: {rows}"
        assert (rows[4]["reached"], rows[4]["win32"], rows[4]["specific"]) == (1, 0, 0), f"{case}: {rows}"
        assert (rows[5]["ended"], rows[5]["code"]) == (1, 0), f"{case}: {rows}"
        assert session.texts() == [started(name), stopped(name)], f"{case}: {session.texts()}"


# What launcher.exe shows for a heap that does not fit a 32-bit process, on HotSpot
# and on the stand-in: the runtime cannot reserve it and aborts, or refuses the value
# before trying (4g and more): (heap, exit code, message, runtime's lines).
@pytest.mark.parametrize("runtime", ["real", "standin"])
@pytest.mark.parametrize("heap,code,message,reasons", [
    ("-Xmx3g", 3, "JVM has aborted due to an internal error.",
     ["Error occurred during initialization of VM", "Could not reserve enough space for 3145728KB object heap"]),
    ("-Xmx4g", -1, "Unable to create JVM instance",
     ["Invalid maximum heap size: -Xmx4g", "The specified size exceeds the maximum representable size."]),
])
def test_heap_too_large_for_a_32_bit_process(wine, tmp_path, app_jar, runtime, heap, code, message, reasons):
    launcher, _ = build(wine, tmp_path / "app", app_jar, {"JvmOptions": heap, "StdErrRedirect": "2"}, runtime,
                        script("println out hello"), arch="i686")
    result = run(wine, launcher, runtime=runtime, arch="i686")
    assert result.exit_code == code and result.boxes and message in result.boxes[0].text, \
        f"{heap} on {runtime}\n{result!r}"
    shown = details(result).replace("\r\n", "\n")
    assert "\n".join(reasons) in shown, f"{heap} on {runtime}: {reasons!r} not in the details {shown!r}\n{result!r}"


# The default heap of the 32-bit runtime (a quarter of the memory, at most 1g) is
# reserved only in a large-address-aware process.
def test_launcher_exe_is_large_address_aware(wine, tmp_path, app_jar):
    launcher, _ = build(wine, tmp_path / "app", app_jar, {"JvmOptions": "-Xmx1200m"}, arch="i686")
    result = run(wine, launcher, ["big"], arch="i686")
    assert (result.exit_code, texts(result)) == (0, []), result
    assert report(result)[1] == ["/t", "big"], result


# HotSpot ends the process itself when the launcher's "exit" or "abort" hook returns
# (the baseline program's -returning-hooks): the status must reach Windows, where a
# Linux exit() of 32-bit Wine code would give 0. (case, VM option, exit code).
RETURNING_HOOK_CASES = [
    ("System.exit(7) from main", "-Dapp.mode=exit-main", 7),
    ("heap that cannot be reserved", "huge-heap", 3),
]


@pytest.mark.parametrize("case,option,code", RETURNING_HOOK_CASES, ids=[c[0] for c in RETURNING_HOOK_CASES])
def test_exit_status_when_a_hook_returns(wine, tmp_path, app_jar, arch, case, option, code):
    option = HUGE_HEAP[arch] if option == "huge-heap" else option
    result = wine.run(paths.tool(arch, "jvm/baseline_launcher.exe"),
                      ["-jvm", wine.win_path(runtime_library(arch)), "-O", option, "-O",
                       f"-Djava.class.path={wine.win_path(app_jar)}", "-returning-hooks", "app/Main"],
                      cwd=tmp_path, timeout=60, loader_env=loader_environment(arch))
    assert result.exit_code == code, f"{case}\n{result!r}"
    hook_line = b"exit hook: 7" if code == 7 else b"abort hook"
    assert hook_line in result.stdout, f"{case}\n{result!r}"


# An access violation that Windows code handles while the VM runs (IsBadReadPtr, the
# baseline program's -probe fault) reaches Wine's handler past HotSpot's, on i386
# only through the signal-stack preload.
def test_handled_access_violation_with_the_vm_running(wine, tmp_path, app_jar, arch):
    result = wine.run(paths.tool(arch, "jvm/baseline_launcher.exe"),
                      ["-jvm", wine.win_path(runtime_library(arch)), "-O",
                       f"-Djava.class.path={wine.win_path(app_jar)}", "-probe", "fault", "app/Main"],
                      cwd=tmp_path, timeout=60, loader_env=loader_environment(arch))
    assert result.exit_code == 0, result
    lines = report_lines(result.stdout)
    assert ["probe: fault", "bad read: 1", "probe returned"] == [line for line in lines if line.startswith(
        ("probe", "bad read"))], result


# HotSpot reads the class path against the working directory that ChangeDirectoryBeforeJvm
# made current: the embedded archive is still found below the launcher folder.
@pytest.mark.parametrize("location", ["0", "1"])
def test_embedded_archive_found_after_the_working_directory_changed(wine, tmp_path, app_jar, arch, location):
    folder = tmp_path / "app"
    folder.mkdir()
    (tmp_path / "work").mkdir()
    settings = {"MainClass": "app.Main", "JvmPath": wine.win_path(runtime_library(arch)), "ClassPath": "",
                "ExtractLocation": location, "ChangeDirectoryBeforeJvm": "1",
                "WorkingDirectory": wine.win_path(tmp_path / "work")}
    launcher = build_launcher(folder / "app.exe", settings=settings, archives=[app_jar], arch=arch)
    result = run(wine, launcher, ["moved"], arch=arch)
    assert (result.exit_code, texts(result)) == (0, []), f"ExtractLocation {location}\n{result!r}"
    thread, args, props = report(result)
    work = wine.win_path(tmp_path / "work").replace("\\", r"\u005c")
    assert (thread, args, props["user.dir"]) == ("main", ["/t", "moved"], work), result


PREFIX = 'Exception in thread "main" '
DESCRIBED = "java.lang.IllegalStateException: broken\r\n"


def details_of(result):
    """The details of the one details dialog the run showed."""
    shown = [box.controls.get(1002) for box in result.boxes if box.kind == "dialog"]
    assert len(shown) == 1, result
    return shown[0]


# The runtime's own reason for a refused option, whatever the redirect settings.
@pytest.mark.parametrize("option,reason", [
    ("-Xmx384Mb", "Invalid maximum heap size: -Xmx384Mb\r\n"),
    ("-XX:+NoSuchFlag", "Unrecognized VM option 'NoSuchFlag'\r\n"),
])
def test_refused_option_shows_the_runtimes_reason_without_redirection(wine, tmp_path, app_jar, arch, option, reason):
    launcher, library = build(wine, tmp_path / "app", app_jar, {"JvmOptions": option}, arch=arch)
    result = run(wine, launcher, arch=arch)
    assert result.exit_code == -1, result
    assert result.boxes[0].drawn == [f"Unable to create JVM instance using {wine.win_path(library)}"], result
    assert details_of(result).startswith(reason), result


# An exception with causes, System.err not captured: the exception's and the causes'
# Throwable.toString(), after the runtime's head of the line.
@pytest.mark.parametrize("redirect", [{}, {"StdErrRedirect": "1"}], ids=["nothing redirected", "System.err to a file"])
def test_exception_causes_in_the_details(wine, tmp_path, app_jar, arch, redirect):
    launcher, _ = build(wine, tmp_path / "app", app_jar, {"JvmOptions": "-Dapp.mode=caused", **redirect}, arch=arch)
    result = run(wine, launcher, arch=arch)
    assert result.exit_code == -1, result
    assert result.boxes[0].drawn == [MAIN_FAILED[1]], result
    assert details_of(result) == (PREFIX + DESCRIBED + "Caused by: java.io.IOException: disk full\r\n"
                                  "Caused by: java.lang.RuntimeException: deep\r\n"), result


# The last words printed without a line break reach the details.
def test_last_line_without_a_line_break_on_hotspot(wine, tmp_path, app_jar, arch):
    launcher, _ = build(wine, tmp_path / "app", app_jar, {"JvmOptions": "-Dapp.mode=partial", "StdOutRedirect": "2"}, arch=arch)
    result = run(wine, launcher, arch=arch)
    assert result.exit_code == -1, result
    assert details_of(result).endswith(PREFIX + DESCRIBED + "step 3 of 5: loading config"), result


# The streams in the launcher's code page: a log file and the details hold the text
# in Windows-1252 ("?" for what it cannot hold), HotSpot's line ends as its own.
def test_text_outside_ascii_on_hotspot(wine, tmp_path, app_jar, arch):
    launcher, _ = build(wine, tmp_path / "app", app_jar,
                        {"JvmOptions": "-Dapp.mode=non-ascii", "StdOutRedirect": "1", "StdErrRedirect": "2"}, arch=arch)
    result = run(wine, launcher, arch=arch)
    assert result.exit_code == -1, result
    text = "Gr\u00fc\u00dfe \u20ac ??"
    log = (tmp_path / "app" / "stdout.log").read_bytes()
    assert log.endswith(text.encode("cp1252") + b"\n"), log[-80:]
    assert details_of(result).startswith(text + "\n" + PREFIX + "java.lang.IllegalStateException: broken\n"), \
        result


# -verbose:class prints through the output hook; with System.err captured each line
# the application printed stays ahead of the runtime's line for the class it then
# loads, and the start does not pay 100 ms per message.
def test_runtime_lines_keep_their_place_on_hotspot(wine, tmp_path, app_jar, arch):
    launcher, _ = build(wine, tmp_path / "app", app_jar,
                        {"JvmOptions": "-verbose:class -Dapp.mode=order", "StdErrRedirect": "2"}, arch=arch)
    result = run(wine, launcher, arch=arch)
    assert result.exit_code == -1, result
    lines = details_of(result).splitlines()
    wanted = []
    for step in range(3):
        wanted.append(f"before step {step}")
        wanted.append(next((line for line in lines if f"app.Main$Step{step} " in line), f"no line for Step{step}"))
    found = [line for line in lines if line in wanted]
    assert found == wanted, "\n".join(lines[-60:])
