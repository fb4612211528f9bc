"""The launch sequence through the real launcher under Wine: mode decision,
service-only refusal and the reports they show."""

import pytest

from harness.generator import build_launcher, scrambled_main_class, store_settings

NOT_FOUND = "Unable to locate suitable Java Runtime (min 1.6.0) on this machine."
SERVICE_ONLY = "This program can only be run as a service."


def boxes(result):
    return [(b.caption, b.icon, b.text) for b in result.boxes]


# Without any Java runtime on the machine a normal start ends with message 4 and -1,
# which shows that the start went on past the mode decision.
MODE_CASES = [
    # name, settings, messages replaced, arguments, exit code, reports
    ("cleanup mode", {}, None, ["-cvremovetemporaryjarfiles", "1234"], 0, []),
    ("cleanup switch alone is an argument", {}, None, ["-cvremovetemporaryjarfiles"], -1,
     [("Error", "error", NOT_FOUND)]),
    ("cleanup switch with two more is an argument", {}, None, ["-cvremovetemporaryjarfiles", "1", "2"], -1,
     [("Error", "error", NOT_FOUND)]),
    ("service only with a service name", {"ServiceName": "CorvaneTestSvc", "ServiceOnly": "1"}, None, [], 0,
     [("Information", "information", SERVICE_ONLY)]),
    ("service only without a service name", {"ServiceOnly": "1"}, None, [], -1,
     [("Error", "error", NOT_FOUND)]),
    ("install switch without a service name", {}, None, ["-install"], -1,
     [("Error", "error", NOT_FOUND)]),
    ("replaced message 21", {"ServiceName": "CorvaneTestSvc", "ServiceOnly": "1"},
     {21: "Only as a service,\\nplease."}, [], 0,
     [("Information", "information", "Only as a service,\nplease.")]),
]


@pytest.mark.parametrize("name,settings,messages,args,status,expected", MODE_CASES,
                         ids=[c[0] for c in MODE_CASES])
@pytest.mark.parametrize("arch", ["i686", "x86_64"])
def test_mode_decision(wine, tmp_path, arch, name, settings, messages, args, status, expected):
    exe = build_launcher(tmp_path / "app.exe", settings=settings, messages=messages, arch=arch,
                         allow_placeholder=True)
    result = wine.run(exe, args)
    assert (result.exit_code, boxes(result)) == (status, expected), result


# Seen from outside while the launcher shows its "no runtime" box, right after the
# setting was applied. The generator takes 0 to 5 only; the other values are stored
# over its launcher as other tools may have written them ("<null>" the empty value),
# in the room of a longer SecondInstanceArguments (1038) of the same block.
PRIORITY_CASES = [
    ("0", 0x100), ("1", 0x80), ("2", 0x8000), ("3", 0x20), ("4", 0x4000), ("5", 0x40),
    ("7", 0x20), ("-1", 0x20), ("<null>", 0x100),
]


@pytest.mark.parametrize("value,expected", PRIORITY_CASES, ids=[f"[{v}]" for v, _ in PRIORITY_CASES])
def test_process_priority(wine, tmp_path, value, expected):
    if value in ("0", "1", "2", "3", "4", "5"):
        exe = build_launcher(tmp_path / "app.exe", settings={"ProcessPriority": value}, allow_placeholder=True)
    else:
        exe = build_launcher(tmp_path / "app.exe",
                             settings={"ProcessPriority": "3", "SecondInstanceArguments": "room" * 4},
                             allow_placeholder=True)
        store_settings(exe, {1033: value, 1038: "<null>"})
    result = wine.run(exe)
    assert [b.text for b in result.boxes] == [NOT_FOUND], result
    assert result.boxes[0].priority_class == expected, f"priority class {result.boxes[0].priority_class:#x}"


# --- with the stand-in runtime -------------------------------------------------

import shutil  # noqa: E402

from harness.java import (  # noqa: E402
    MAIN, STANDIN, main_calls, prepare, read_trace, run, script, wait_for, write_class_folder)

ALREADY_RUNNING = "An instance of this program is already running."
SLEEPER = {MAIN: script("sleep 6000")}


def start_first(wine, launcher, args=()):
    """Starts a launcher whose main sleeps; returns once its main runs."""
    trace = launcher.parent / "first-trace.txt"
    from harness.java import trace_environment
    first = wine.start(launcher, args, env=trace_environment(wine, trace), cwd=launcher.parent)
    wait_for(lambda: any(e.kind == "main" for e in read_trace(trace)), "main of the first instance")
    return first


SINGLE_INSTANCE_CASES = [
    # name, settings of the second launcher, its main class, refused
    ("same main class", {}, "app.Main", True),
    ("main class written in slash form", {}, "app/Main", True),
    ("another main class", {}, "app.Other", False),
    ("multiple instances allowed", {"AllowMultipleInstances": "1"}, "app.Main", False),
]


@pytest.mark.parametrize("name,settings,main_class,refused", SINGLE_INSTANCE_CASES,
                         ids=[c[0] for c in SINGLE_INSTANCE_CASES])
def test_single_instance(wine, tmp_path, name, settings, main_class, refused):
    first_settings = {"AllowMultipleInstances": settings.get("AllowMultipleInstances", "0")}
    first, _ = prepare(wine, tmp_path / "first", first_settings, main_class="app.Main", jvm_path=STANDIN,
                       class_path_jar=SLEEPER)
    classes = {MAIN: script("println out second"), "app/Other": script("println out second")}
    # The generator refuses the slash form: it is stored over the dotted one, of the same length.
    second, _ = prepare(wine, tmp_path / "second", settings, main_class=main_class.replace("/", "."),
                        jvm_path=STANDIN, class_path_jar=classes)
    if "/" in main_class:
        store_settings(second, {1012: scrambled_main_class(main_class)})
    running = start_first(wine, first)
    try:
        result = run(wine, second, timeout=20)
    finally:
        running.kill()
    if refused:
        assert (result.exit_code, [b.text for b in result.boxes]) == (0, [ALREADY_RUNNING]), result
        assert main_calls(result) == []
    else:
        assert (result.exit_code, result.boxes) == (0, []), result
        assert [c[1] for c in main_calls(result)] == [["/t"]], result


# The current directory when the runtime is searched (the relative class path is
# resolved against it at VM creation) and when main is called ("user.dir").
WORKING_DIRECTORY_CASES = [
    # ChangeDirectoryBeforeJvm, RestoreStartDirectory, WorkingDirectory, at search, at main
    ("0", "0", "", "launcher", "launcher"),
    ("0", "0", "work", "launcher", "work"),
    ("0", "1", "work", "launcher", "start"),
    ("1", "1", "", "launcher", "launcher"),
    ("1", "1", "work", "work", "work"),
]


@pytest.mark.parametrize("before,restore,work,at_search,at_main", WORKING_DIRECTORY_CASES,
                         ids=[f"before={c[0]},restore={c[1]},work=[{c[2]}]" for c in WORKING_DIRECTORY_CASES])
def test_working_directory(wine, tmp_path, before, restore, work, at_search, at_main):
    folders = {"launcher": tmp_path / "app", "work": tmp_path / "app" / "work", "start": tmp_path / "start"}
    for folder in folders.values():
        folder.mkdir(parents=True, exist_ok=True)
    for where in ("launcher", "work"):
        write_class_folder(folders[where] / "classes", {MAIN: script("println out ${cwd}")})
    settings = {"ClassPath": "classes", "ChangeDirectoryBeforeJvm": before,
                "RestoreStartDirectory": restore, "WorkingDirectory": work}
    launcher, _ = prepare(wine, folders["launcher"], settings, main_class="app.Main", jvm_path=STANDIN)
    result = run(wine, launcher, cwd=folders["start"])
    assert (result.exit_code, result.boxes) == (0, []), result
    created = [f for f in result.events("create") if f and f[0] == "ok"]
    assert len(created) == 1, result.trace
    expected_class_path = wine.win_path(folders[at_search] / "classes")
    assert created[0][2].rstrip("\\").lower() == expected_class_path.lower(), created
    user_dir = [f[1] for f in result.events("property") if f[0] == "user.dir"]
    assert [d.lower() for d in user_dir] == [wine.win_path(folders[at_main]).lower()], result.trace


def test_command_line_reaches_main(wine, tmp_path):
    # The program name is cut off by the launcher's own start-up code: quoted, with a
    # blank in its folder; a byte above 127 is an ordinary character.
    launcher, _ = prepare(wine, tmp_path / "my app", main_class="app.Main", jvm_path=STANDIN,
                          class_path_jar={MAIN: script("println out ${args}")})
    result = run(wine, launcher, '"a b" c \u00e9t\u00e9 "" d\\"e')
    assert (result.exit_code, result.boxes) == (0, []), result
    assert main_calls(result) == [("main", ["/t", "a b", "c", "\u00e9t\u00e9", "", 'd"e'])], result


def test_second_instance_text_cut_at_a_whole_argument(wine, tmp_path):
    # "-open" and forty arguments of 99 characters: 4,005 characters in all. The
    # joined text keeps its 4,095-character buffer by leaving out whole arguments
    # from the end, and the start goes on.
    settings = {"SecondInstanceRun": "1", "SecondInstanceArguments": "-open"}
    launcher, _ = prepare(wine, tmp_path / "app", settings, main_class="app.Main", jvm_path=STANDIN,
                          class_path_jar={MAIN: script("if-arg 1 first", "  sleep 6000")})
    first = start_first(wine, launcher, ["first"])
    pieces = [f"{i:02d}" + "x" * 97 for i in range(45)]
    try:
        second = run(wine, launcher, pieces, trace_name="second.txt")
    finally:
        first.kill()
    assert (second.exit_code, second.boxes) == (0, []), second
    calls = main_calls(second)
    assert len(calls) == 1, second
    arguments = calls[0][1]
    kept = len("-open") + sum(1 + len(p) for p in pieces[:len(arguments) - 2])
    assert arguments[:2] == ["/t", "-open"] and arguments[2:] == pieces[:len(arguments) - 2], arguments
    assert kept <= 4095 < kept + 1 + len(pieces[len(arguments) - 2]), (kept, len(arguments))


def test_one_instance_among_launchers_started_at_once(wine, tmp_path):
    # Launchers that all find no mutex to open then race to create it: the ones
    # that lose the race are second instances as well, so exactly one runs main.
    count = 12
    launcher, _ = prepare(wine, tmp_path / "app", main_class="app.Main", jvm_path=STANDIN,
                          class_path_jar={MAIN: script("sleep 8000")})
    from harness.java import trace_environment
    traces = [tmp_path / f"trace{i:02d}.txt" for i in range(count)]
    running = [wine.start(launcher, env=trace_environment(wine, trace), cwd=launcher.parent)
               for trace in traces]
    results = [r.wait() for r in running]
    ran = [i for i, trace in enumerate(traces)
           if any(e.kind == "main" for e in read_trace(trace))]
    assert len(ran) == 1, [(i, r.exit_code, [b.text for b in r.boxes]) for i, r in enumerate(results)]
    for i, result in enumerate(results):
        expected = [] if i in ran else [ALREADY_RUNNING]
        assert (result.exit_code, [b.text for b in result.boxes]) == (0, expected), (i, result)
