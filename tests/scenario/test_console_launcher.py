"""Console launchers (corvane build --console) under Wine: run in a console that the
console probe (testing/consoleprobe) holds, as a shell would, the application's
System.out and System.err reach that console, a failure is written there and shows
no box, the exit status is the application's, and Ctrl+C and the console's close
event run the application's shutdown hooks through the runtime's own handling; in a console of their own (as
from Explorer) or with standard error redirected, a failure shows its box too. On
the stand-in for both launchers, and on real HotSpot through the bridge."""

import struct

import pytest

from harness import paths
from harness.display import WindowProbe, screen_wine, write_bitmap  # noqa: F401 (screen_wine is a fixture)
from harness.generator import build_launcher, run_corvane
from harness.java import read_trace, script, trace_environment
from harness.realjvm import loader_environment
from runtime_helpers import MAIN, prepare, run, texts
from test_real_runtime import app_jar, build  # noqa: F401 (app_jar is a fixture)

ARCHES = ["i686", "x86_64"]
MISSING_CLASS = "Error locating class: no/Such"
# Reached by the runtime's own console handler: SIGINT's status (128 + 2) for
# Ctrl+C, SIGTERM's (128 + 15) for the console closed.
CTRL_C_STATUS = 130
CLOSE_STATUS = 143
CONSOLE_EVENTS = [("-ctrl-c", "ctrl-c", CTRL_C_STATUS), ("-close", "close", CLOSE_STATUS)]


def subsystem(exe):
    """The optional header's Subsystem field, read from the file's own bytes."""
    data = exe.read_bytes()
    optional = struct.unpack_from("<I", data, 0x3C)[0] + 24
    return struct.unpack_from("<H", data, optional + 68)[0]


class ProbeRun:
    """What the console probe reported about one program run in its console."""

    def __init__(self, result):
        self.result = result
        lines = result.stdout.decode("cp1252").splitlines()
        self.screen = [line[len("screen: "):] for line in lines if line.startswith("screen: ")]
        self.notes = [line for line in lines if not line.startswith("screen: ")]
        exits = [line for line in lines if line.startswith("exit ")]
        assert len(exits) == 1, f"the probe reported no exit code:\n{result!r}"
        self.exit_code = int(exits[0].split()[1])
        attached = [line for line in lines if line.startswith("attached ")]
        self.attached = int(attached[0].split()[1]) if attached else None

    def __repr__(self):
        return f"ProbeRun(exit {self.exit_code:#x}, notes {self.notes}, screen {self.screen})\n{self.result!r}"


def in_console(wine, launcher, arch, probe_args="", env=None, loader_env=None, timeout=60):
    probe = paths.tool(arch, "consoleprobe/consoleprobe.exe")
    result = wine.run(probe, f"{probe_args} -wait {timeout * 1000 - 5000} -- \"{wine.win_path(launcher)}\"",
                      cwd=launcher.parent, env=env, loader_env=loader_env, timeout=timeout)
    assert result.exit_code == 0, f"the console probe failed:\n{result!r}"
    return ProbeRun(result)


def console_launcher(wine, folder, body, arch, settings=None):
    classes = {MAIN: script(*body)}
    launcher, _ = prepare(wine, folder, classes, settings, arch, build_options=["--console"])
    return launcher


# ---- The generator ---------------------------------------------------------------


@pytest.mark.parametrize("arch", ARCHES)
def test_console_flag_marks_the_subsystem_and_keeps_the_checksum(tmp_path, arch):
    import pefile

    gui = build_launcher(tmp_path / "gui.exe", settings={"MainClass": "a.B"}, arch=arch)
    console = build_launcher(tmp_path / "console.exe", settings={"MainClass": "a.B"}, arch=arch,
                             options=["--console"])
    assert (subsystem(gui), subsystem(console)) == (2, 3)
    pe = pefile.PE(str(console))
    assert pe.OPTIONAL_HEADER.CheckSum == pe.generate_checksum(), "PE checksum"
    # Nothing else of the image changes: the two differ in the field and the checksum only.
    a, b = gui.read_bytes(), console.read_bytes()
    optional = struct.unpack_from("<I", a, 0x3C)[0] + 24
    differing = [k for k in range(min(len(a), len(b))) if a[k] != b[k]]
    assert len(a) == len(b) and all(optional + 64 <= k < optional + 70 for k in differing), differing
    for exe, expected in ((gui, "windows"), (console, "console")):
        listing = run_corvane("inspect", exe)
        assert listing.returncode == 0, listing.stderr
        assert listing.stdout.splitlines()[0].endswith(f"{expected} subsystem)"), listing.stdout[:200]
        assert f'"subsystem": "{expected}"' in run_corvane("inspect", exe, "--json").stdout


CONFIG_CASES = [
    # (case, config file text, extra options, exit status, error text or subsystem)
    ("Console=yes, key in another case", "[Build]\nCONSOLE=yes\n", [], 0, 3),
    ("Console=no", "[Build]\nconsole=no\n", [], 0, 2),
    ("--console wins over Console=no", "[Build]\nConsole=no\n", ["--console"], 0, 3),
    ("Console given twice", "[Build]\nConsole=yes\nConsole=yes\n", [], 1, "cfg.ini:3: Console is given twice (first at cfg.ini:2)"),
    ("Console=1", "[Build]\nConsole=1\n", [], 1, "cfg.ini:2: Console=1: expected yes or no"),
    ("a splash bitmap of the file", "[Build]\nConsole=yes\n[Splash]\nBitmap=splash.bmp\n", [], 1,
     "cfg.ini:4: a console launcher shows no splash screen ([Splash] Bitmap)"),
    ("--splash", "[Build]\n", ["--console", "--splash", "{splash}"], 2,
     "build: --console: a console launcher shows no splash screen (--splash)"),
    ("--splash none", "[Build]\nConsole=yes\n", ["--splash", "none"], 0, 3),
]


@pytest.mark.parametrize("case,config,options,status,expected", CONFIG_CASES, ids=[c[0] for c in CONFIG_CASES])
def test_console_in_the_config_file_and_the_splash_refused(tmp_path, case, config, options, status, expected):
    splash = write_bitmap(tmp_path / "splash.bmp", 8, 6)
    (tmp_path / "cfg.ini").write_text(config + "[Settings]\nMainClass=a.B\n")
    out = tmp_path / "out.exe"
    args = [o.replace("{splash}", str(splash)) for o in options]
    result = run_corvane("build", "--config", tmp_path / "cfg.ini", "-o", out, *args)
    assert result.returncode == status, f"{case}: {result.stderr}"
    if status == 0:
        assert subsystem(out) == expected, case
    else:
        assert f"corvane: {expected}" in result.stderr.replace(str(tmp_path) + "/", ""), result.stderr
        assert not out.exists(), case


@pytest.mark.parametrize("arch", ARCHES)
def test_the_stubs_splash_is_left_out(tmp_path, arch):
    with_splash = build_launcher(tmp_path / "splash.exe", settings={"MainClass": "a.B"}, arch=arch,
                                 splash=write_bitmap(tmp_path / "s.bmp", 8, 6))
    console = build_launcher(tmp_path / "console.exe", stub=with_splash, arch=arch, options=["--console"])
    bitmaps = [run_corvane("inspect", exe, "--json").stdout for exe in (with_splash, console)]
    assert '"bitmap": {"present": true' in bitmaps[0] and '"bitmap": {"present": false}' in bitmaps[1], bitmaps


# ---- Under Wine, with a console ---------------------------------------------------


@pytest.mark.parametrize("arch", ARCHES)
def test_output_and_exit_status_in_the_starters_console(wine, tmp_path, arch):
    body = ["println out to System.out", "println err to System.err", "exit 7"]
    run_ = in_console(wine, console_launcher(wine, tmp_path / "app", body, arch), arch)
    assert (run_.exit_code, run_.result.boxes) == (7, []), run_
    assert run_.screen == ["to System.out", "to System.err"], run_
    # The probe and the launcher share the console: the launcher's starter sees it.
    assert run_.attached == 2, run_


@pytest.mark.parametrize("arch", ARCHES)
def test_main_returning_gives_0(wine, tmp_path, arch):
    run_ = in_console(wine, console_launcher(wine, tmp_path / "app", ["println out done"], arch), arch)
    assert (run_.exit_code, run_.result.boxes, run_.screen) == (0, [], ["done"]), run_


@pytest.mark.parametrize("arch", ARCHES)
def test_a_failure_is_written_to_the_console_without_a_box(wine, tmp_path, arch):
    launcher = console_launcher(wine, tmp_path / "app", ["println out never"], arch, {"MainClass": "no.Such"})
    run_ = in_console(wine, launcher, arch)
    assert (run_.exit_code, run_.result.boxes) == (0xFFFFFFFF, []), run_
    # The runtime's own description of the exception, its head through the output hook
    # and the rest on System.err, one line as the java command shows it; then the message.
    assert run_.screen[-1] == MISSING_CLASS, run_
    assert 'Exception in thread "main" java.lang.NoClassDefFoundError: no/Such' in run_.screen, run_


@pytest.mark.parametrize("arch", ARCHES)
def test_a_failure_in_a_console_of_its_own_shows_its_box(wine, tmp_path, arch):
    # Started from Explorer, the launcher gets a console that closes when it ends: the
    # text written there would be lost, so the box shows it as well.
    launcher = console_launcher(wine, tmp_path / "app", ["println out never"], arch, {"MainClass": "no.Such"})
    run_ = in_console(wine, launcher, arch, "-own")
    assert run_.exit_code == 0xFFFFFFFF, run_
    assert texts(run_.result) == [("Error", MISSING_CLASS)], run_


@pytest.mark.parametrize("arch", ARCHES)
def test_a_failure_with_standard_error_redirected_is_written_and_shown(wine, tmp_path, arch):
    launcher = console_launcher(wine, tmp_path / "app", ["println out never"], arch, {"MainClass": "no.Such"})
    result = run(wine, launcher)
    assert (result.exit_code, texts(result)) == (-1, [("Error", MISSING_CLASS)]), result
    assert result.stderr.endswith(f"{MISSING_CLASS}\r\n".encode()), result


# The runtime's own words come on standard error as they are said, as the java
# command shows them, and the report follows them there; nothing is said twice.
@pytest.mark.parametrize("arch", ARCHES)
def test_a_refused_option_gives_the_runtimes_reason_on_standard_error(wine, tmp_path, arch):
    launcher = console_launcher(wine, tmp_path / "app", ["println out never"], arch, {"JvmOptions": "-Xfoo"})
    result = run(wine, launcher)
    message = f"Unable to create JVM instance using {wine.win_path(tmp_path / 'jre' / 'bin' / 'client' / 'jvm.dll')}"
    assert (result.exit_code, texts(result)) == (-1, [("Error", message)]), result
    assert result.stderr == f"Unrecognized option: -Xfoo\r\n{message}\r\n".encode(), result


@pytest.mark.parametrize("arch", ARCHES)
@pytest.mark.parametrize("switch,event,status", CONSOLE_EVENTS, ids=[e[1] for e in CONSOLE_EVENTS])
def test_console_events_run_the_shutdown_hooks(wine, tmp_path, arch, switch, event, status):
    body = ["on-shutdown hook ran", "println out ready", "sleep 30000", "println out not stopped"]
    launcher = console_launcher(wine, tmp_path / "app", body, arch)
    trace = tmp_path / "trace.txt"
    run_ = in_console(wine, launcher, arch, f"{switch} ready", env=trace_environment(wine, trace))
    assert "event sent" in run_.notes, run_
    assert (run_.exit_code, run_.result.boxes) == (status, []), run_
    assert run_.screen == ["ready", "hook ran"], run_
    # The runtime's handler took the event and ended through the launcher's exit hook.
    events = [(e.kind, e.fields) for e in read_trace(trace) if e.kind in ("console-event", "exit")]
    assert events == [("console-event", [event]), ("exit", [str(status), "hook"])], events


def test_ctrl_c_with_the_runtimes_signals_off_ends_without_the_hooks(wine, tmp_path):
    # -Xrs: the runtime leaves console events alone, and the launcher adds no handler
    # of its own, so the system's default ends the process at once (with status
    # 0xC000013A on Windows; Wine's default handler ends it with 0).
    body = ["on-shutdown hook ran", "println out ready", "sleep 30000", "println out not stopped"]
    launcher = console_launcher(wine, tmp_path / "app", body, "i686", {"JvmOptions": "-Xrs"})
    run_ = in_console(wine, launcher, "i686", "-ctrl-c ready")
    assert "event sent" in run_.notes, run_
    assert run_.screen == ["ready"], run_
    assert run_.exit_code in (0, 0xC000013A), run_


# ---- Real HotSpot through the bridge ----------------------------------------------


def real_console_launcher(wine, folder, app_jar, options, arch):  # noqa: F811
    launcher, _ = build(wine, folder, app_jar, {"JvmOptions": options}, options=["--console"], arch=arch)
    return launcher


@pytest.mark.parametrize("arch", ARCHES)
@pytest.mark.parametrize("switch,event,status", CONSOLE_EVENTS, ids=[e[1] for e in CONSOLE_EVENTS])
def test_real_runtime_console_events_run_the_shutdown_hooks(wine, tmp_path, app_jar, switch, event,  # noqa: F811
                                                            status, arch):
    ready, hooked = tmp_path / "ready", tmp_path / "hooked"
    launcher = real_console_launcher(wine, tmp_path / "app", app_jar,
                                     f"-Dapp.mode=shutdown-hook -Dapp.ready={ready} -Dapp.hooked={hooked}", arch)
    run_ = in_console(wine, launcher, arch, f"{switch} file:{wine.win_path(ready)}",
                      loader_env=loader_environment(arch), timeout=90)
    assert "event sent" in run_.notes, run_
    assert (run_.exit_code, run_.result.boxes) == (status, []), run_
    assert hooked.exists() and hooked.read_text() == "hook ran", run_


@pytest.mark.parametrize("arch", ARCHES)
def test_real_runtime_exit_status_and_a_failure_in_the_console(wine, tmp_path, app_jar, arch):  # noqa: F811
    exits = in_console(wine, real_console_launcher(wine, tmp_path / "exit", app_jar, "-Dapp.mode=exit-main", arch),
                       arch, loader_env=loader_environment(arch), timeout=90)
    assert (exits.exit_code, exits.result.boxes) == (7, []), exits
    refused = in_console(wine, real_console_launcher(wine, tmp_path / "refused", app_jar, "-Xfoo", arch),
                         arch, loader_env=loader_environment(arch), timeout=90)
    assert (refused.exit_code, refused.result.boxes) == (0xFFFFFFFF, []), refused
    assert any(row.startswith("Unable to create JVM instance using ") for row in refused.screen), refused


def test_a_console_image_shows_no_splash_even_with_a_bitmap(screen_wine, tmp_path):  # noqa: F811
    # corvane never writes such a launcher; one whose subsystem was changed by hand
    # keeps its bitmap, and the launcher itself leaves the splash out.
    from test_splash import EXE, SPLASH_TITLE, build as build_splash, splash_states, visible_splash

    wine = screen_wine
    settings = {"SplashWaitForWindow": "0", "SplashTimeout": "3"}
    gui = build_splash(wine, tmp_path / "gui", settings, body=("sleep 1500",))
    console = build_splash(wine, tmp_path / "console", settings, body=("sleep 1500",))
    data = bytearray(console.read_bytes())
    optional = struct.unpack_from("<I", data, 0x3C)[0] + 24
    struct.pack_into("<H", data, optional + 68, 3)
    console.write_bytes(bytes(data))
    seen = {}
    for name, launcher in (("gui", gui), ("console", console)):
        probe = WindowProbe(wine, EXE, tmp_path / f"probe-{name}")
        try:
            result = wine.run(launcher, cwd=launcher.parent, timeout=40)
        finally:
            probe.stop()
        assert (result.exit_code, result.boxes) == (0, []), f"{name}: {result!r}"
        seen[name] = [(w.title, w.visible) for w in splash_states(probe)]
        if name == "gui":
            assert visible_splash(probe) is not None, f"the GUI launcher showed no splash: {seen}"
    assert seen["console"] == [], seen
    assert (SPLASH_TITLE, True) in seen["gui"], seen
