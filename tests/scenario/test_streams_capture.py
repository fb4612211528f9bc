"""Java stream redirection and output capture through the real launcher: where
System.out and System.err go for each pair of redirect settings, the log files, the
capture pipe and its reader, and the error details dialog that shows what the
runtime and the application printed before a failure."""

import shutil
import subprocess
import time

import pytest

from harness import paths
from harness.generator import scrambled_main_class, store_settings
from harness.java import trace_environment
from runtime_helpers import MAIN, prepare, run, script, texts

# The last screenshot of the details dialog, kept for a person to look at.
REPO_BUILD = paths.BUILD

MESSAGE_13 = "Error invoking method: main(java/lang/String[])"
ABORTED = "JVM has aborted due to an internal error."
PREFIX = 'Exception in thread "main" '
TRACE = "java.lang.IllegalStateException: broken\r\n\tat app.Main.main(Main.java)\r\n"
# The exception as the launcher describes it when System.err does not reach it.
DESCRIBED = "java.lang.IllegalStateException: broken\r\n"
BODY = ["println out to out", "println err to err", "throw java.lang.IllegalStateException broken"]


def start(wine, tmp_path, body, settings, **kwargs):
    launcher, runtime = prepare(wine, tmp_path / "app", {MAIN: script(*body)}, settings)
    result = run(wine, launcher, **kwargs)
    result.runtime = runtime
    return result


def pipe_name(result):
    return rf"\\.\pipe\{result.trace[0].pid}"


def dialogs(result):
    return [(box.drawn, box.controls.get(1002)) for box in result.boxes if box.kind == "dialog"]


def streams(result):
    return [tuple(fields[:2]) for fields in result.events("stream")]


# case, settings, System.out target, System.err target ("pipe", a file name or None)
TARGET_CASES = [
    ("0/0", {}, None, None),
    ("1/0", {"StdOutRedirect": "1"}, "stdout.log", None),
    ("1/1 same name", {"StdOutRedirect": "1", "StdErrRedirect": "1", "StdOutFile": "both.log",
                       "StdErrFile": "both.log", "StdErrFileAppend": "1"}, "both.log", "both.log"),
    ("1/1 different names", {"StdOutRedirect": "1", "StdErrRedirect": "1"}, "stdout.log", "stderr.log"),
    ("2/0", {"StdOutRedirect": "2"}, "pipe", None),
    ("2/2", {"StdOutRedirect": "2", "StdErrRedirect": "2"}, "pipe", "pipe"),
    ("1/2", {"StdOutRedirect": "1", "StdErrRedirect": "2"}, "stdout.log", "pipe"),
    ("2/1", {"StdOutRedirect": "2", "StdErrRedirect": "1"}, "pipe", "stderr.log"),
]


@pytest.mark.parametrize("case,settings,out,err", TARGET_CASES, ids=[c[0] for c in TARGET_CASES])
def test_targets_of_the_java_streams(wine, tmp_path, case, settings, out, err):
    result = start(wine, tmp_path, BODY, settings)
    folder = tmp_path / "app"
    pipe = pipe_name(result)
    # Files are set first, the pipe after it was created.
    pairs = (("setOut", out), ("setErr", err))
    wanted = [(setter, target) for setter, target in pairs if target and target != "pipe"]
    wanted += [(setter, pipe) for setter, target in pairs if target == "pipe"]
    assert streams(result) == wanted, f"{case}\n{result!r}"
    # One file stream for equal names, one per target otherwise.
    assert len(result.events("open")) == len({t for _, t in wanted}), f"{case}\n{result!r}"
    assert result.exit_code == -1, f"{case}\n{result!r}"
    if out is None and err is None:
        # Nothing redirected: the runtime's head of the line and the exception.
        assert dialogs(result) == [([MESSAGE_13], PREFIX + DESCRIBED)], f"{case}\n{result!r}"
        assert result.stdout == b"to out\r\n", f"{case}\n{result!r}"
        # The prefix went to the output hook, not to System.err.
        assert result.stderr == ("to err\r\n" + TRACE).encode(), f"{case}\n{result!r}"
        return
    [(drawn, details)] = dialogs(result)
    assert drawn == [MESSAGE_13], f"{case}\n{result!r}"
    # The runtime's own prefix is always captured; the application's lines only
    # from the streams that went to the pipe.
    assert PREFIX in details, f"{case}: {details!r}"
    assert ("to out\r\n" in details) == (out == "pipe"), f"{case}: {details!r}"
    assert ("to err\r\n" in details) == (err == "pipe"), f"{case}: {details!r}"
    assert details.endswith(TRACE) == (err == "pipe"), f"{case}: {details!r}"
    # System.err elsewhere: the exception described right after the runtime's head;
    # through the pipe only as printed, once.
    assert details.endswith(TRACE if err == "pipe" else PREFIX + DESCRIBED), f"{case}: {details!r}"
    assert details.count(DESCRIBED) == 1, f"{case}: {details!r}"
    files = {}
    for setter, target in (("out", out), ("err", err)):
        if target and target != "pipe":
            files.setdefault(target, []).append(setter)
    for name, which in files.items():
        expected = "".join({"out": "to out\r\n", "err": "to err\r\n"}[w] for w in which)
        if "err" in which:
            expected += TRACE
        assert (folder / name).read_bytes() == expected.encode(), f"{case}: {name}\n{result!r}"
    assert (b"to out" in result.stdout) == (out is None), f"{case}\n{result!r}"
    assert (b"to err" in result.stderr) == (err is None), f"{case}\n{result!r}"


@pytest.mark.parametrize("redirect", ["2", "1"])
def test_message_13_shows_what_the_user_can_see_of_the_exception(wine, tmp_path, redirect):
    body = ["throw java.lang.IllegalStateException broken"]
    result = start(wine, tmp_path, body, {"StdErrRedirect": redirect})
    assert result.exit_code == -1, result
    # Through the pipe the whole printed trace; with a file, the file holds the trace
    # and the details the runtime's prefix and the exception described.
    details = PREFIX + TRACE if redirect == "2" else PREFIX + DESCRIBED
    assert dialogs(result) == [([MESSAGE_13], details)], result
    if redirect == "1":
        assert (tmp_path / "app" / "stderr.log").read_bytes() == TRACE.encode(), result


@pytest.mark.parametrize("redirect", [{"StdOutRedirect": "2"}, {}], ids=["redirected", "not redirected"])
def test_message_7_carries_the_refusal(wine, tmp_path, redirect):
    launcher, runtime = prepare(wine, tmp_path / "app", {MAIN: script("println out hi")},
                                {"JvmOptions": "-Xfoo", **redirect})
    result = run(wine, launcher)
    message = f"Unable to create JVM instance using {wine.win_path(runtime)}"
    assert result.exit_code == -1, result
    # The runtime's reason, whatever the redirect settings.
    assert dialogs(result) == [([message], "Unrecognized option: -Xfoo\r\n")], result


ABORT_CASES = [
    ("heap that cannot be reserved", ["println out never"], {"JvmOptions": "-Xmx3g"},
     "Error occurred during initialization of VM\r\nCould not reserve enough space for 3145728KB object heap\r\n"),
    ("runtime abort in main", ["vmprint last words", "abort"], {},
     "last words\r\n#\r\n# A fatal error has been detected by the Java Runtime Environment:\r\n#\r\n"),
]


@pytest.mark.parametrize("case,body,settings,details", ABORT_CASES, ids=[c[0] for c in ABORT_CASES])
def test_abort_report_with_the_runtimes_last_lines(wine, tmp_path, case, body, settings, details):
    result = start(wine, tmp_path, body, {"StdErrRedirect": "2", **settings})
    assert result.exit_code == 3, f"{case}\n{result!r}"
    [(drawn, shown)] = dialogs(result)
    assert drawn == [ABORTED], f"{case}\n{result!r}"
    assert shown.startswith(details), f"{case}: {shown!r}"
    if "Xmx" in settings.get("JvmOptions", ""):
        assert (result.events("create"), result.events("main")) == ([["aborted", "heap"]], []), result


# Folders below the working directory and on a full path; "/" separates nothing.
def test_log_folders_made(wine, tmp_path):
    logs = tmp_path / "logs root"
    result = start(wine, tmp_path, ["println out logged", "println err also"],
                   {"StdOutRedirect": "1", "StdOutFile": r"sub\deeper\out.log",
                    "StdErrRedirect": "1", "StdErrFile": wine.win_path(logs) + r"\err\e.log"})
    assert (result.exit_code, texts(result)) == (0, []), result
    assert (tmp_path / "app" / "sub" / "deeper" / "out.log").read_bytes() == b"logged\r\n", result
    assert (logs / "err" / "e.log").read_bytes() == b"also\r\n", result


@pytest.mark.parametrize("append", ["0", "1"])
def test_append_or_truncate(wine, tmp_path, append):
    (tmp_path / "app").mkdir()
    (tmp_path / "app" / "stdout.log").write_bytes(b"old\r\n")
    result = start(wine, tmp_path, ["println out new"], {"StdOutRedirect": "1", "StdOutFileAppend": append})
    assert (result.exit_code, texts(result)) == (0, []), result
    expected = b"old\r\nnew\r\n" if append == "1" else b"new\r\n"
    assert (tmp_path / "app" / "stdout.log").read_bytes() == expected, result
    assert [f[1] for f in result.events("open")] == ["append" if append == "1" else "truncate"], result


def test_pipe_name_taken_leaves_no_capture(wine, tmp_path):
    result = start(wine, tmp_path, BODY, {"StdOutRedirect": "1", "StdErrRedirect": "2"}, squat_pipe=True)
    # System.out still on its file, System.err unchanged, and both settings 0: the
    # report carries only what the runtime said and the exception described.
    assert streams(result) == [("setOut", "stdout.log")], result
    assert (tmp_path / "app" / "stdout.log").read_bytes() == b"to out\r\n", result
    assert b"to err\r\n" in result.stderr and TRACE.encode() in result.stderr, result
    assert dialogs(result) == [([MESSAGE_13], PREFIX + DESCRIBED)], result


def test_file_that_cannot_be_opened_ends_the_start(wine, tmp_path):
    (tmp_path / "app" / "stdout.log").mkdir(parents=True)
    result = start(wine, tmp_path, ["println out never"], {"StdOutRedirect": "1"})
    assert result.exit_code == -1, result
    assert texts(result) == [("Error", "Error instantiating object: java/io/FileOutputStream")], result
    assert b"java.io.FileNotFoundException: stdout.log (" in result.stderr, result
    assert result.events("main") == [], result


def test_names_differing_in_case_open_two_streams(wine, tmp_path):
    result = start(wine, tmp_path, BODY, {"StdOutRedirect": "1", "StdErrRedirect": "1",
                                          "StdOutFile": "Both.log", "StdErrFile": "both.log"})
    assert streams(result) == [("setOut", "Both.log"), ("setErr", "both.log")], result
    assert [f[:2] for f in result.events("open")] == [["Both.log", "truncate"], ["both.log", "truncate"]], result
    # One file with two positions of its own: the err stream wrote over the out line.
    files = [p.name for p in (tmp_path / "app").iterdir() if p.name.lower() == "both.log"]
    assert files == ["Both.log"], files
    assert (tmp_path / "app" / "Both.log").read_bytes() == ("to err\r\n" + TRACE).encode(), result


def screenshot(display, path):
    subprocess.run(["import", "-display", display, "-window", "root", str(path)], check=True,
                   stdin=subprocess.DEVNULL, capture_output=True, timeout=30)
    return path


def pixel(path, x, y):
    out = subprocess.run(["convert", str(path), "-format", f"%[pixel:p{{{x},{y}}}]", "info:"],
                         check=True, capture_output=True, text=True, timeout=30).stdout
    return out.strip()


# Pixels: the dialog under a virtual display, left open while it is photographed.
def test_details_dialog_on_the_screen(wine, xvfb, tmp_path):
    wine.use_display(xvfb)
    launcher, _ = prepare(wine, tmp_path / "app", {MAIN: script(*BODY)}, {"StdErrRedirect": "2"})
    before = screenshot(xvfb, tmp_path / "before.png")
    running = wine.start(launcher, cwd=tmp_path / "app", answer={MESSAGE_13: "hold 6000 1"},
                         env=trace_environment(wine, tmp_path / "trace.txt", None))
    shot = tmp_path / "dialog.png"
    # The dialog covers the centre of the screen once it is shown and painted.
    deadline = time.monotonic() + 20
    while time.monotonic() < deadline:
        time.sleep(0.3)
        if pixel(screenshot(xvfb, shot), 512, 384) != pixel(before, 512, 384):
            time.sleep(0.5)
            screenshot(xvfb, shot)
            break
    else:
        raise AssertionError("no dialog appeared on the screen within 20 s")
    result = running.wait()
    [box] = result.boxes
    assert (box.kind, box.drawn) == ("dialog", [MESSAGE_13]), result
    assert all(part in box.controls[1002] for part in ("to err\r\n", PREFIX, TRACE)), result
    left, top, right, bottom = box.rect
    assert (left + right) // 2 in (511, 512) and (top + bottom) // 2 in (383, 384), box.rect
    # The face of the dialog is drawn, and differs from the desktop behind it.
    assert pixel(shot, left + 20, bottom - 12) != pixel(before, left + 20, bottom - 12), shot
    shutil.copyfile(shot, REPO_BUILD / "details-dialog.png")


# Message 9 names a main class holding "%": the text reaches the dialog unchanged,
# with the printed NoClassDefFoundError as details. The generator refuses such a name;
# it is stored over a Java name of the same length, as another tool may have written it.
def test_message_with_a_percent_sign_reaches_the_dialog_unchanged(wine, tmp_path):
    launcher, _ = prepare(wine, tmp_path / "app", {MAIN: script("println out hi")},
                          {"MainClass": "app.MXsainXd", "StdErrRedirect": "2"})
    store_settings(launcher, {1012: scrambled_main_class("app.M%sain%d")})
    result = run(wine, launcher)
    assert result.exit_code == -1, result
    details = (PREFIX + "java.lang.NoClassDefFoundError: app/M%sain%d\r\n"
               "\tat java.lang.ClassLoader.loadClass(ClassLoader.java)\r\n")
    assert dialogs(result) == [(["Error locating class: app/M%sain%d"], details)], result


# Windows 9x (Wine reports it for this program name): System.err goes to the hidden
# console, found by its title "cvc<pid>" (else RC0000026 would end the start), no pipe
# is made, and the report reads the console's screen back. Started as from the
# desktop, without the watcher's console and handles.
@pytest.mark.parametrize("arch", ["i686", "x86_64"])
def test_windows_9x_hidden_console_and_read_back(wine, tmp_path, arch):
    wine.reg_add(r"HKCU\Software\Wine\AppDefaults\app.exe", "Version", data="win98",
                 view=32 if arch == "i686" else 64)
    launcher, _ = prepare(wine, tmp_path / "app", {MAIN: script(*BODY)}, {"StdErrRedirect": "2"}, arch=arch)
    result = run(wine, launcher, detached=True)
    assert result.exit_code == -1, result
    assert streams(result) == [("setErr", "CONOUT$")], result
    assert [f[0] for f in result.events("open")] == ["CONOUT$"], result
    # Screen rows, blanks at their ends dropped; the console shows the tab as blanks.
    # System.out, left unchanged, is the process's standard output: the console too.
    # The runtime's own prefix is missing under Wine: its msvcrt does not reopen a
    # standard stream that had no handle, so the hook's text reaches no console.
    details = "to out\r\nto err\r\njava.lang.IllegalStateException: broken\r\n        at app.Main.main(Main.java)"
    assert dialogs(result) == [([MESSAGE_13], details)], result


# More than the buffer holds, through the pipe: the oldest whole lines are dropped,
# and everything written before the failure is in (the reader drains the pipe).
def test_long_output_keeps_the_latest_whole_lines(wine, tmp_path):
    lines = [f"line {i:03d} " + "x" * 88 for i in range(120)]  # 100 bytes each with CR LF
    body = [f"println err {line}" for line in lines] + ["throw java.lang.IllegalStateException broken"]
    result = start(wine, tmp_path, body, {"StdErrRedirect": "2"})
    [(drawn, details)] = dialogs(result)
    assert drawn == [MESSAGE_13], result
    assert len(details) <= 8191, len(details)
    # The hook's prefix goes straight into the buffer, the lines through the reader:
    # it follows them unless the reader lags behind, so it is taken out wherever it is.
    assert details.count(PREFIX) == 1, details[-300:]
    rest = details.replace(PREFIX, "")
    assert rest.endswith(TRACE), details[-300:]
    kept = rest[:-len(TRACE)].split("\r\n")
    assert kept[-1] == "", details[-300:]
    first = lines.index(kept[0])
    assert kept[:-1] == lines[first:], details[:300]
    assert first > 0 and len(details) > 8191 - 200, (first, len(details))


# The runtime's messages keep their place after what the application wrote before
# them: each message waits while the pipe still holds the application's output.
# Bursts of several pipe reads' worth, so that the reader is still at it when the
# runtime prints.
@pytest.mark.parametrize("arch", paths.ARCHES)
def test_runtime_messages_follow_the_output_written_before_them(wine, tmp_path, arch):
    body, expected = [], ""
    for burst in range(6):
        lines = [f"application {burst} line {line:02d}" for line in range(40)]
        body += [f"println err {text}" for text in lines] + [f"vmprint runtime message {burst}"]
        expected += "".join(f"{text}\r\n" for text in lines) + f"runtime message {burst}\r\n"
    body.append("throw java.lang.IllegalStateException broken")
    launcher, _ = prepare(wine, tmp_path / "app", {MAIN: script(*body)}, {"StdErrRedirect": "2"}, arch=arch)
    result = run(wine, launcher)
    assert result.exit_code == -1, result
    assert dialogs(result) == [([MESSAGE_13], expected + PREFIX + TRACE)], result


# A last line without its line break reaches the details when the reader stops; the
# runtime's words, already in the buffer by then, stand before it.
def test_last_line_without_a_line_break_reaches_the_details(wine, tmp_path):
    body = ["println out step 1 of 5", "print out step 3 of 5: loading config",
            "throw java.lang.IllegalStateException broken"]
    result = start(wine, tmp_path, body, {"StdOutRedirect": "2"})
    assert result.exit_code == -1, result
    assert dialogs(result) == [([MESSAGE_13], "step 1 of 5\r\n" + PREFIX + DESCRIBED +
                                "step 3 of 5: loading config")], result


# A line longer than the buffer keeps its newest bytes: the details are full, not
# emptied by each piece of the line.
def test_line_longer_than_the_buffer_keeps_its_newest_bytes(wine, tmp_path):
    line = "".join(chr(ord("a") + i % 26) for i in range(9000))
    result = start(wine, tmp_path, [f"println out {line}", "throw java.lang.IllegalStateException broken"],
                   {"StdOutRedirect": "2"})
    assert result.exit_code == -1, result
    everything = line + "\r\n" + PREFIX + DESCRIBED
    [(drawn, details)] = dialogs(result)
    assert drawn == [MESSAGE_13], result
    assert len(details) == 8191, len(details)
    assert details == everything[-8191:], (details[:80], details[-120:])


# An exception with causes, System.err not captured: each cause's description
# follows the exception's, as a stack trace heads them.
@pytest.mark.parametrize("redirect", [{}, {"StdErrRedirect": "1"}, {"StdOutRedirect": "2"}],
                         ids=["nothing redirected", "System.err to a file", "only System.out captured"])
def test_exception_and_its_causes_in_the_details(wine, tmp_path, redirect):
    body = ["cause java.io.IOException disk full", "cause java.lang.RuntimeException deep",
            "throw java.lang.IllegalStateException broken"]
    result = start(wine, tmp_path, body, redirect)
    assert result.exit_code == -1, result
    described = (DESCRIBED + "Caused by: java.io.IOException: disk full\r\n"
                 "Caused by: java.lang.RuntimeException: deep\r\n")
    assert dialogs(result) == [([MESSAGE_13], PREFIX + described)], result


# System.err captured: the printed trace, causes included, is the whole story and
# nothing is added to it.
def test_exception_with_causes_through_the_pipe_as_printed(wine, tmp_path):
    body = ["cause java.io.IOException disk full", "throw java.lang.IllegalStateException broken"]
    result = start(wine, tmp_path, body, {"StdErrRedirect": "2"})
    printed = TRACE + "Caused by: java.io.IOException: disk full\r\n\t... 1 more\r\n"
    assert dialogs(result) == [([MESSAGE_13], PREFIX + printed)], result


# A missing main class, nothing redirected: the runtime's head and the error.
def test_missing_main_class_described_without_redirection(wine, tmp_path):
    launcher, _ = prepare(wine, tmp_path / "app", {"app.Other": script("println out never")})
    result = run(wine, launcher)
    assert result.exit_code == -1, result
    assert dialogs(result) == [(["Error locating class: app/Main"],
                                PREFIX + "java.lang.NoClassDefFoundError: app/Main\r\n")], result


# Text outside ASCII: the Java streams are made with the charset the launcher decodes
# (the ANSI code page, Windows-1252 here), so a log file and the details hold it in
# that code page; what it cannot hold becomes "?", as Java writes it.
NON_ASCII = "Gr\u00fc\u00dfe \u20ac \u65e5\u672c"
NON_ASCII_1252 = "Gr\u00fc\u00dfe \u20ac ??"


def test_text_outside_ascii_in_the_details_and_the_log(wine, tmp_path):
    body = [f"println out {NON_ASCII}", f"println err {NON_ASCII}", "throw java.lang.IllegalStateException broken"]
    result = start(wine, tmp_path, body, {"StdOutRedirect": "1", "StdErrRedirect": "2"})
    assert result.exit_code == -1, result
    assert (tmp_path / "app" / "stdout.log").read_bytes() == (NON_ASCII_1252 + "\r\n").encode("cp1252"), result
    assert dialogs(result) == [([MESSAGE_13], NON_ASCII_1252 + "\r\n" + PREFIX + TRACE)], result
    assert [f[0] for f in result.events("charset")] == ["windows-1252", "windows-1252"], result
