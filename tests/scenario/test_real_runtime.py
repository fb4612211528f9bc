"""The 64-bit launcher on real HotSpot: Debian's Linux libjvm.so inside Wine through
the bridge runtime (testing/realjvm). A Java application compiled here
(tests/scenario/java) reports what main received; each way of ending is run on
HotSpot and on the stand-in runtime alike, and both must show what HotSpot shows."""

import hashlib

import pytest

from harness import paths
from harness.generator import build_launcher
from harness.java import install_runtime, script, write_jar
from harness.realjvm import compile_jar, loader_environment, report_lines, runtime_home, runtime_library
from runtime_helpers import texts, wait_for

JAVA_SOURCES = __import__("pathlib").Path(__file__).resolve().parent / "java"
ARCH = "x86_64"
MAIN_FAILED = ("Error", "Error invoking method: main(java/lang/String[])")
ABORTED = ("Error", "JVM has aborted due to an internal error.")
# Beyond a 47-bit user address space: HotSpot cannot reserve the heap and ends its
# start-up through the "abort" hook.
HUGE_HEAP = "-Xmx200000g"


@pytest.fixture(scope="session")
def app_jar(tmp_path_factory):
    """The test application, compiled once and shared by the test processes."""
    digest = hashlib.sha256()
    for source in sorted(JAVA_SOURCES.rglob("*.java")):
        digest.update(source.read_bytes())
    shared = tmp_path_factory.getbasetemp().parent / "realjvm-app"
    return compile_jar(JAVA_SOURCES, shared / f"app-{digest.hexdigest()[:16]}.jar")


def build(wine, folder, app_jar, settings=None, runtime="real", standin_script=None, options=()):
    """A 64-bit launcher in folder for app.Main: on the bridge (runtime "real", the
    compiled application) or on the stand-in (standin_script as the class); options
    go to corvane build as given."""
    folder.mkdir(parents=True, exist_ok=True)
    if runtime == "real":
        library = runtime_library()
        jar = folder / "app.jar"
        jar.write_bytes(app_jar.read_bytes())
    else:
        library = install_runtime(folder / "jre", ARCH, "bin/server")
        jar = write_jar(folder / "app.jar", {"app/Main": standin_script})
    all_settings = {"MainClass": "app.Main", "JvmPath": wine.win_path(library),
                    "ClassPath": wine.win_path(jar)}
    all_settings.update(settings or {})
    return build_launcher(folder / "app.exe", settings=all_settings, arch=ARCH, options=options), library


def run(wine, launcher, args=(), runtime="real", timeout=60, **kwargs):
    loader_env = loader_environment() if runtime == "real" else None
    return wine.run(launcher, list(args) if not isinstance(args, str) else args,
                    cwd=launcher.parent, timeout=timeout, loader_env=loader_env, **kwargs)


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
def test_main_receives_arguments_and_properties(wine, tmp_path, app_jar, case, settings, args, expected):
    launcher, _ = build(wine, tmp_path / "app", app_jar, dict(settings, ExtractLocation="0"))
    result = run(wine, launcher, args, env={"CORVANE_WORD": "two words"})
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


def test_runtime_found_through_the_registry(wine, tmp_path, app_jar):
    key = r"HKLM\Software\JavaSoft\JRE\17"
    wine.reg_add(key, "JavaHome", data=wine.win_path(runtime_home()), view=64)
    wine.reg_add(key, "RuntimeLib", data=wine.win_path(runtime_library()), view=64)
    launcher, _ = build(wine, tmp_path / "app", app_jar, {"JvmPath": ""})
    result = run(wine, launcher, ["found"])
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
    ("heap that cannot be reserved", HUGE_HEAP, ["println out hello"], 3, [ABORTED], []),
]
# Printed by the java command, never by the runtime library.
JAVA_COMMAND_LINES = [b"Could not create the Java Virtual Machine", b"A fatal exception has occurred"]


@pytest.mark.parametrize("runtime", ["real", "standin"])
@pytest.mark.parametrize("case,mode,body,code,reports,printed", END_CASES, ids=[c[0] for c in END_CASES])
def test_ends(wine, tmp_path, app_jar, runtime, case, mode, body, code, reports, printed):
    option = mode if mode.startswith("-X") else f"-Dapp.mode={mode}"
    launcher, library = build(wine, tmp_path / "app", app_jar, {"JvmOptions": option}, runtime,
                              script(*body))
    ended = run(wine, launcher, ["end"], runtime)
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
        again = build(wine, tmp_path / "again", app_jar)[0]
        next_run = run(wine, again, ["again"])
        assert (next_run.exit_code, texts(next_run)) == (0, []), next_run
        assert report(next_run)[1] == ["/t", "again"], next_run


def test_second_instance_runs_main_in_its_own_vm(wine, tmp_path, app_jar):
    release = tmp_path / "release"
    settings = {"SecondInstanceRun": "1", "SecondInstanceArguments": "-open",
                "JvmOptions": f"-Dapp.mode=hold -Dapp.release={release}"}
    launcher, _ = build(wine, tmp_path / "app", app_jar, settings)
    first = wine.start(launcher, ["first"], cwd=launcher.parent, timeout=90, loader_env=loader_environment())
    try:
        wait_for(lambda: b"holding" in (first.folder / "stdout").read_bytes(), "main of the first instance",
                 timeout=30)
        second = run(wine, launcher, '"a b" c')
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
def test_bridge_stops_naming_a_slot_it_cannot_serve(wine, tmp_path, app_jar, slot, name, why):
    baseline = paths.tool(ARCH, "jvm/baseline_launcher.exe")
    result = wine.run(baseline, ["-jvm", wine.win_path(runtime_library()), "-O",
                                 f"-Djava.class.path={wine.win_path(app_jar)}", "-probe", f"slot:{slot}",
                                 "app/Main"], cwd=tmp_path, timeout=60, loader_env=loader_environment())
    assert result.exit_code == 3, result
    assert b"argc 0" in result.stdout and b"probe returned" not in result.stdout, result
    assert f"realjvm bridge: native interface slot {slot} ({name}) is not served: {why}".encode() in \
        result.stderr, result


# A FileOutputStream on a Windows file or on a Wine named pipe, as a launcher opens its
# log files and its capture pipe, reaches Linux HotSpot as a Linux path (the
# baseline program's -file and -pipe; its pipe reader copies into a file).
@pytest.mark.parametrize("target", ["pipe", "file", "relative file"])
def test_java_streams_on_windows_paths(wine, tmp_path, app_jar, target):
    copy = tmp_path / "copy.txt"
    switch = {"pipe": ["-pipe", wine.win_path(copy)], "file": ["-file", wine.win_path(copy)],
              "relative file": ["-file", "copy.txt"]}[target]
    result = wine.run(paths.tool(ARCH, "jvm/baseline_launcher.exe"),
                      ["-jvm", wine.win_path(runtime_library()), "-O", "-Dapp.mode=throw", "-O",
                       f"-Djava.class.path={wine.win_path(app_jar)}", *switch, "app/Main", "x"],
                      cwd=tmp_path, timeout=60, loader_env=loader_environment())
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
def test_captured_output_in_the_details(wine, tmp_path, app_jar, mode, message, reason):
    launcher, _ = build(wine, tmp_path / "app", app_jar, {"JvmOptions": mode, "StdErrRedirect": "2"})
    result = run(wine, launcher)
    assert result.exit_code == -1 and result.boxes and message in result.boxes[0].text, result
    assert reason in details(result), result


def test_exception_trace_in_the_error_log(wine, tmp_path, app_jar):
    launcher, _ = build(wine, tmp_path / "app", app_jar,
                        {"JvmOptions": "-Dapp.mode=throw", "StdErrRedirect": "1", "StdErrFile": r"logs\err.log"})
    result = run(wine, launcher)
    assert (result.exit_code, texts(result)) == (-1, [MAIN_FAILED]), result
    log = tmp_path / "app" / "logs" / "err.log"
    assert log.exists() and b"java.lang.IllegalStateException: broken" in log.read_bytes(), result


# HotSpot reads the class path against the working directory that ChangeDirectoryBeforeJvm
# made current: the embedded archive is still found below the launcher folder.
@pytest.mark.parametrize("location", ["0", "1"])
def test_embedded_archive_found_after_the_working_directory_changed(wine, tmp_path, app_jar, location):
    folder = tmp_path / "app"
    folder.mkdir()
    (tmp_path / "work").mkdir()
    settings = {"MainClass": "app.Main", "JvmPath": wine.win_path(runtime_library()), "ClassPath": "",
                "ExtractLocation": location, "ChangeDirectoryBeforeJvm": "1",
                "WorkingDirectory": wine.win_path(tmp_path / "work")}
    launcher = build_launcher(folder / "app.exe", settings=settings, archives=[app_jar], arch=ARCH)
    result = run(wine, launcher, ["moved"])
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
def test_refused_option_shows_the_runtimes_reason_without_redirection(wine, tmp_path, app_jar, option, reason):
    launcher, library = build(wine, tmp_path / "app", app_jar, {"JvmOptions": option})
    result = run(wine, launcher)
    assert result.exit_code == -1, result
    assert result.boxes[0].drawn == [f"Unable to create JVM instance using {wine.win_path(library)}"], result
    assert details_of(result).startswith(reason), result


# An exception with causes, System.err not captured: the exception's and the causes'
# Throwable.toString(), after the runtime's head of the line.
@pytest.mark.parametrize("redirect", [{}, {"StdErrRedirect": "1"}], ids=["nothing redirected", "System.err to a file"])
def test_exception_causes_in_the_details(wine, tmp_path, app_jar, redirect):
    launcher, _ = build(wine, tmp_path / "app", app_jar, {"JvmOptions": "-Dapp.mode=caused", **redirect})
    result = run(wine, launcher)
    assert result.exit_code == -1, result
    assert result.boxes[0].drawn == [MAIN_FAILED[1]], result
    assert details_of(result) == (PREFIX + DESCRIBED + "Caused by: java.io.IOException: disk full\r\n"
                                  "Caused by: java.lang.RuntimeException: deep\r\n"), result


# The last words printed without a line break reach the details.
def test_last_line_without_a_line_break_on_hotspot(wine, tmp_path, app_jar):
    launcher, _ = build(wine, tmp_path / "app", app_jar, {"JvmOptions": "-Dapp.mode=partial", "StdOutRedirect": "2"})
    result = run(wine, launcher)
    assert result.exit_code == -1, result
    assert details_of(result).endswith(PREFIX + DESCRIBED + "step 3 of 5: loading config"), result


# The streams in the launcher's code page: a log file and the details hold the text
# in Windows-1252 ("?" for what it cannot hold), HotSpot's line ends as its own.
def test_text_outside_ascii_on_hotspot(wine, tmp_path, app_jar):
    launcher, _ = build(wine, tmp_path / "app", app_jar,
                        {"JvmOptions": "-Dapp.mode=non-ascii", "StdOutRedirect": "1", "StdErrRedirect": "2"})
    result = run(wine, launcher)
    assert result.exit_code == -1, result
    text = "Gr\u00fc\u00dfe \u20ac ??"
    log = (tmp_path / "app" / "stdout.log").read_bytes()
    assert log.endswith(text.encode("cp1252") + b"\n"), log[-80:]
    assert details_of(result).startswith(text + "\n" + PREFIX + "java.lang.IllegalStateException: broken\n"), \
        result


# -verbose:class prints through the output hook; with System.err captured each line
# the application printed stays ahead of the runtime's line for the class it then
# loads, and the start does not pay 100 ms per message.
def test_runtime_lines_keep_their_place_on_hotspot(wine, tmp_path, app_jar):
    launcher, _ = build(wine, tmp_path / "app", app_jar,
                        {"JvmOptions": "-verbose:class -Dapp.mode=order", "StdErrRedirect": "2"})
    result = run(wine, launcher)
    assert result.exit_code == -1, result
    lines = details_of(result).splitlines()
    wanted = []
    for step in range(3):
        wanted.append(f"before step {step}")
        wanted.append(next((line for line in lines if f"app.Main$Step{step} " in line), f"no line for Step{step}"))
    found = [line for line in lines if line in wanted]
    assert found == wanted, "\n".join(lines[-60:])
