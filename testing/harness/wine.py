"""Runs Windows programs under Wine for the scenario tests.

Each test gets a private clone of the template prefix with its own persistent
wineserver (fixture `wine`). A program runs under the watcher of its bitness
(testing/watcher), which starts it from a job file, records and dismisses every
message box and dialog it shows, and reports the full 32-bit exit code; standard
output and error go to files (pipes would keep us waiting for any process that
inherits them and lives on).
"""

import ctypes
import itertools
import json
import os
import shutil
import signal
import subprocess
import tempfile
import threading
import time
from concurrent.futures import ThreadPoolExecutor
from dataclasses import dataclass, field
from pathlib import Path, PureWindowsPath

import pytest

from harness import paths
from harness.paths import fail

WINE32 = Path("/usr/lib/wine/wine")
WINE64 = Path("/usr/lib/wine/wine64")
WINESERVER = "wineserver"
LOADERS = {"i686": WINE32, "x86_64": WINE64}
PREFIX_SCRIPT = paths.REPO / "tools" / "wine-prefix.sh"
# Time the watcher may need beyond the program's own limit: dismissing boxes and
# writing the report. Past it the Wine process itself is killed.
WATCHER_MARGIN = 20
MACHINES = {0x014C: "i686", 0x8664: "x86_64"}
# The environment as the test process started with it. Prefixes are cloned and
# removed on background threads while pytest changes os.environ (it sets
# PYTEST_CURRENT_TEST for each test), and copying os.environ then can fail.
_BASE_ENVIRONMENT = dict(os.environ)
ICONS = {"error", "information", "warning", "question", "other"}
MB_SETFOREGROUND = 0x00010000
WS_VISIBLE = 0x10000000


# Debian's Wine has no preloader: the loader's C library takes its heap before Wine
# maps the shared user data at its fixed address 0x7ffe0000. The kernel starts a
# 64-bit program's heap anywhere in the 1 GiB above its image, and wine64's image
# ends at 0x7d005000, so now and then the heap holds that page and the process ends
# before running any code ("failed to map the shared user data", hidden by
# WINEDEBUG=-all): the first process of a run ends with status 1 and no output, a
# child makes CreateProcess fail with error 1359 (start.exe: "Internal error").
# Without address randomization the heap follows the image. Every process the tests
# start inherits the setting: Wine's loaders, servers and the programs they run.
ADDR_NO_RANDOMIZE = 0x0040000


def _keep_addresses_fixed():
    libc = ctypes.CDLL(None, use_errno=True)
    current = libc.personality(0xFFFFFFFF)
    if current == -1 or libc.personality(current | ADDR_NO_RANDOMIZE) == -1:
        raise RuntimeError("cannot turn off address randomization for the Wine processes: "
                           f"personality() failed, {os.strerror(ctypes.get_errno())}")


_keep_addresses_fixed()


def pe_arch(path):
    """i686 or x86_64 from a PE file's header."""
    data = Path(path).read_bytes()[:4096]
    if data[:2] != b"MZ":
        fail(f"{path} is not a Windows program (no MZ header)")
    offset = int.from_bytes(data[0x3C:0x40], "little")
    if data[offset:offset + 4] != b"PE\0\0":
        fail(f"{path} is not a PE file")
    machine = int.from_bytes(data[offset + 4:offset + 6], "little")
    if machine not in MACHINES:
        fail(f"{path}: unknown machine type {machine:#x}")
    return MACHINES[machine]


def quote_argument(argument):
    """One argument quoted the way CommandLineToArgvW and the C run-time read it back."""
    argument = str(argument)
    if argument and not any(c in argument for c in ' \t\n\v"'):
        return argument
    out, backslashes = ['"'], 0
    for c in argument:
        if c == "\\":
            backslashes += 1
            continue
        if c == '"':
            out.append("\\" * (2 * backslashes + 1) + '"')
        else:
            out.append("\\" * backslashes + c)
        backslashes = 0
    out.append("\\" * (2 * backslashes) + '"')
    return "".join(out)


def command_line(program, args):
    """The Windows command line: the program quoted, then args exactly as given (str)
    or quoted word by word (list or tuple)."""
    head = quote_argument(program) if program else ""
    if isinstance(args, (str, bytes)):
        tail = args.decode("cp1252") if isinstance(args, bytes) else args
    else:
        tail = " ".join(quote_argument(a) for a in args)
    return head + (" " + tail if tail else "")


@dataclass
class Box:
    """One message box or dialog as the watcher saw it."""
    caption: str
    text: str                  # message box body (line breaks kept); for a dialog the text it drew last
    icon: object               # "error" | "information" | "warning" | "question" | "other" | None
    buttons: list              # ids of the visible buttons, in window order
    kind: str                  # "messagebox" | "dialog"
    controls: dict             # control id -> text (every child window)
    foreground: bool           # message box: MB_SETFOREGROUND given; dialog: it was the foreground window
    style: object = None       # message box: the uType it was called with (None for dialogs)
    button_texts: list = field(default_factory=list)
    classes: dict = field(default_factory=dict)        # control id -> window class
    control_styles: dict = field(default_factory=dict)  # control id -> window style
    drawn: list = field(default_factory=list)  # texts the program drew into it with DrawTextA, in order
    drawn_formats: list = field(default_factory=list)  # the DrawTextA format flags of each
    owner: object = None       # caption of the owner window, None for a box without owner
    rect: tuple = (0, 0, 0, 0)  # window rectangle on the screen: left, top, right, bottom
    screen: tuple = (0, 0)     # screen size when it was seen
    window_style: int = 0
    ex_style: int = 0
    answer: str = ""           # how it was dismissed: a button id, "close", "enter" or "escape"
    hooked: bool = True        # False: the in-process hook did not see it (icon and style unknown)
    pid: int = 0
    priority_class: int = 0    # priority class of the showing process when the box was seen

    @classmethod
    def from_report(cls, item):
        controls, classes, styles, buttons, button_texts = {}, {}, {}, [], []
        for control in item["controls"]:
            controls[control["id"]] = control["text"]
            classes[control["id"]] = control["class"]
            styles[control["id"]] = control["style"]
            if control["class"].lower() == "button" and control["style"] & WS_VISIBLE:
                buttons.append(control["id"])
                button_texts.append(control["text"])
        icon = item["icon"]
        if icon == "":
            icon = None
        style = item["style"]
        foreground = bool(style & MB_SETFOREGROUND) if style is not None else item["foreground"]
        return cls(caption=item["caption"], text=item["text"], icon=icon, buttons=buttons,
                   kind=item["kind"], controls=controls, foreground=foreground, style=style,
                   button_texts=button_texts, classes=classes, control_styles=styles,
                   drawn=item["drawn"], drawn_formats=item["drawn_formats"], owner=item["owner"],
                   rect=tuple(item["rect"]), screen=tuple(item["screen"]), window_style=item["window_style"], ex_style=item["ex_style"],
                   answer=item["answer"], hooked=item["hooked"], pid=item["pid"],
                   priority_class=item.get("priority_class", 0))

    def __repr__(self):
        extra = "" if self.hooked else ", hooked=False (icon and style unknown)"
        style = f", style={self.style:#x}" if self.style is not None else ""
        text = self.text if len(self.text) <= 400 else f"{self.text[:200]}...({len(self.text)} chars)"
        return (f"Box({self.kind} {self.caption!r}, icon={self.icon!r}, text={text!r}, "
                f"buttons={self.buttons}{style}, answer={self.answer!r}{extra})")


@dataclass
class RunResult:
    exit_code: int             # the full signed 32-bit Win32 exit code
    stdout: bytes
    stderr: bytes
    boxes: list
    command_line: str = ""

    def __repr__(self):
        lines = [f"RunResult(exit_code={self.exit_code} ({self.exit_code & 0xFFFFFFFF:#x}), "
                 f"command line {self.command_line!r}"]
        lines += [f"  {box!r}" for box in self.boxes] or ["  no boxes"]
        lines.append(f"  stdout={self.stdout[-2000:]!r}")
        lines.append(f"  stderr={self.stderr[-2000:]!r})")
        return "\n".join(lines)


def _record(key, value):
    data = value.encode("cp1252") if isinstance(value, str) else value
    return key.encode("ascii") + b" %d\n" % len(data) + data + b"\n"


class Running:
    """A program started with WinePrefix.start(); wait() gives its RunResult."""

    def __init__(self, prefix, folder, launch, timeout, cmdline):
        self.prefix, self.folder = prefix, folder
        self.process = launch()
        self.timeout, self.command_line = timeout, cmdline
        self.result = None

    def kill(self):
        """Ends the program (exit code 1) and returns its RunResult."""
        if self.result is None and self.process.poll() is None:
            (self.folder / "stop").touch()
        return self.wait(killed=True)

    def wait(self, timeout=None, killed=False):
        if self.result is not None:
            return self.result
        limit = (timeout if timeout is not None else self.timeout) + WATCHER_MARGIN
        report_path = self.folder / "report.json"
        try:
            self.process.wait(timeout=limit)
        except subprocess.TimeoutExpired:
            self._kill_wine_process()
            fail(f"the watcher did not end within {limit} s running {self.command_line!r}"
                 f"{self._output_tail()}")
        if not report_path.exists():
            # Without its start mark the watcher's own code never ran: Wine ended
            # while starting it.
            started = (self.folder / "report.json.started").exists()
            fail(f"the watcher wrote no report (exit status {self.process.returncode}, "
                 f"{'started' if started else 'never started'}) running "
                 f"{self.command_line!r}{self._output_tail()}")
        report = json.loads(report_path.read_text(encoding="utf-8"))
        stdout = (self.folder / "stdout").read_bytes()
        stderr = (self.folder / "stderr").read_bytes()
        boxes = [Box.from_report(item) for item in report["boxes"]]
        result = RunResult(report["exit_code"], stdout, stderr, boxes, self.command_line)
        if not report["started"]:
            fail(f"could not start {self.command_line!r}: {report['error']}")
        if report["timed_out"]:
            fail(f"time limit reached, program ended by the watcher: {report['error']}\n{result!r}")
        if report["error"] and not (killed and report["killed"]):
            fail(f"watcher: {report['error']}\n{result!r}")
        self.result = result
        return result

    def _kill_wine_process(self):
        try:
            os.killpg(self.process.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        self.process.wait()

    def _output_tail(self):
        parts = []
        for name in ("stdout", "stderr"):
            path = self.folder / name
            if path.exists():
                parts.append(f"\n{name}: {path.read_bytes()[-2000:]!r}")
        return "".join(parts)


class WinePrefix:
    """A Wine prefix with a running wineserver of its own."""

    _runs = itertools.count(1)

    def __init__(self, path, workdir):
        self.path = Path(path)
        self.display = None  # X display (":N") for a prefix with a screen; None: no display
        self.drive_c = self.path / "drive_c"
        self.workdir = Path(workdir)
        self.workdir.mkdir(parents=True, exist_ok=True)

    # Paths -----------------------------------------------------------------
    @staticmethod
    def win_path(linux_path):
        """The Z:\\ form of a Linux path."""
        return "Z:" + str(Path(linux_path).absolute()).replace("/", "\\")

    def linux_path(self, windows_path):
        """The Linux path of a Windows path on drive C: or Z:."""
        path = PureWindowsPath(windows_path)
        drive = path.drive.upper()
        rest = Path(*path.parts[1:]) if len(path.parts) > 1 else Path()
        if drive == "Z:":
            return Path("/") / rest
        if drive == "C:":
            return self.drive_c / rest
        fail(f"no Linux path for {windows_path!r} (only C: and Z: are mapped)")

    # Environment of every Wine process of this prefix --------------------------
    def wine_env(self, winedebug="-all"):
        env = dict(_BASE_ENVIRONMENT)
        env.update(WINEPREFIX=str(self.path), WINEDLLOVERRIDES="mscoree,mshtml=", WINEDEBUG=winedebug)
        env.pop("WINESERVER", None)
        env.pop("DISPLAY", None)
        if self.display:
            env["DISPLAY"] = self.display
        return env

    # Running programs ----------------------------------------------------------
    def start(self, exe, args=(), env=None, cwd=None, timeout=30, arch=None, answer=None,
              winedebug="-all", poll_ms=20, loader_env=None, hold_ms=0,
              squat_pipe=False, detached=False):
        """Starts exe under the watcher; see run(). Returns a Running handle."""
        exe_text = str(exe)
        if isinstance(exe, Path) or exe_text.startswith("/"):
            linux_exe = paths.require(Path(exe_text), "program")
            program = self.win_path(linux_exe)
            arch = arch or pe_arch(linux_exe)
            app = program
        else:
            program, app = exe_text, ""
            arch = arch or "i686"
        paths.check_arch(arch)
        watcher = paths.tool(arch, "watcher/watcher.exe")
        paths.tool(arch, "watcher/watchhook.dll")
        loader = paths.require(LOADERS[arch], "Wine loader (install wine, wine32 and wine64)")

        folder = self.workdir / f"run{next(self._runs):03d}"
        folder.mkdir()
        cmdline = command_line(program, args)
        job = [_record("cmdline", cmdline), _record("report", self.win_path(folder / "report.json")),
               _record("stop", self.win_path(folder / "stop")),
               _record("timeout", str(int(timeout * 1000))), _record("poll", str(poll_ms)),
               _record("hold", str(int(hold_ms)))]
        if app:
            job.append(_record("app", app))
        if cwd is not None:
            cwd_text = str(cwd)
            job.append(_record("cwd", self.win_path(cwd) if cwd_text.startswith("/") else cwd_text))
        for name, value in (env or {}).items():
            job.append(_record("unset", name) if value is None else _record("set", f"{name}={value}"))
        for match, action in (answer or {}).items():
            job.append(_record("answer", f"{action}\t{match}"))
        if squat_pipe:
            job.append(_record("squatpipe", "1"))
        if detached:
            job.append(_record("detached", "1"))
        (folder / "job").write_bytes(b"".join(job))

        command = [str(loader), str(watcher), self.win_path(folder / "job")]
        environment = self.wine_env(winedebug)
        environment.update(loader_env or {})

        def launch():
            with open(folder / "stdout", "wb") as out, open(folder / "stderr", "wb") as err:
                return subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=out, stderr=err,
                                        env=environment, start_new_session=True)

        return Running(self, folder, launch, timeout, cmdline)

    def run(self, exe, args=(), env=None, cwd=None, timeout=30, arch=None, answer=None,
            winedebug="-all", poll_ms=20, loader_env=None, hold_ms=0,
            squat_pipe=False, detached=False):
        """Runs a Windows program to its end and returns its RunResult.

        exe: a Linux path (Path, or str beginning with "/"), run by its Z:\\ path, or a
        Windows program name or path (str), looked up as CreateProcess does.
        args: str, appended to the quoted program as given; list: quoted word by word.
        env: changes to the inherited Windows environment (value None removes a name).
        cwd: Linux or Windows path of the working directory.
        timeout: seconds; past it the program is ended and the test fails.
        arch: the watcher's bitness; from the PE header when None (i686 for a bare name).
        answer: {caption or text substring: button id | "close" | "enter" | "escape"};
        other boxes are answered with OK, or else their default button.
        winedebug: WINEDEBUG for the run.
        poll_ms: how often the watcher looks for new boxes.
        loader_env: changes to the Linux environment of the Wine loader that runs the
        watcher (and so, through Wine, of the programs it starts).
        hold_ms: how long each box is left up before the watcher dismisses it.
        squat_pipe: the watcher holds the capture pipe name (the process id) of the started
        program, one instance only, so the program cannot create a pipe of that name.
        detached: the program gets neither the watcher's console nor its standard
        handles, as a program started from the desktop (stdout and stderr stay empty).
        """
        return self.start(exe, args, env, cwd, timeout, arch, answer, winedebug, poll_ms,
                          loader_env, hold_ms, squat_pipe, detached).wait()

    # Registry --------------------------------------------------------------------
    def reg(self, *args, check=True):
        """Runs the prefix's reg.exe (64-bit; the view is chosen with /reg:32 or /reg:64)."""
        try:
            process = subprocess.run([str(WINE64), "reg.exe", *args], stdin=subprocess.DEVNULL,
                                     capture_output=True, env=self.wine_env(), timeout=60)
        except subprocess.TimeoutExpired:
            fail(f"reg.exe {' '.join(args)} did not end within 60 s")
        if check and process.returncode != 0:
            fail(f"reg.exe {' '.join(args)} failed ({process.returncode}): "
                 f"{process.stdout.decode('cp1252', 'replace')}{process.stderr.decode('cp1252', 'replace')}")
        return process

    def reg_add(self, key, value, type="REG_SZ", data="", view=32):
        """Sets one value (value None: the key's default value)."""
        name = ["/ve"] if value is None else ["/v", value]
        self.reg("add", key, *name, "/t", type, "/d", str(data), "/f", f"/reg:{view}")

    def reg_query(self, key, value=None, view=32):
        """One value's data (int for REG_DWORD and REG_QWORD, else str) or None when it is
        missing; with value None, a dict of every value of the key ("" is the default
        value), or None when the key is missing."""
        name = [] if value is None else (["/ve"] if value == "" else ["/v", value])
        process = self.reg("query", key, *name, f"/reg:{view}", check=False)
        if process.returncode != 0:
            return None
        values = {}
        for line in process.stdout.decode("cp1252", "replace").splitlines():
            if not line.startswith("    "):
                continue
            parts = line.strip().split("    ", 2)
            if len(parts) < 2 or not parts[1].strip().startswith("REG_"):
                continue
            entry, kind = parts[0].strip(), parts[1].strip()
            data = parts[2].strip() if len(parts) > 2 else ""
            if entry == "(Default)":
                entry = ""
            if kind in ("REG_DWORD", "REG_QWORD"):
                data = int(data, 16)
            values[entry] = data
        if value is None:
            return values
        for entry, data in values.items():
            if entry.lower() == value.lower():
                return data
        return None

    def use_display(self, display, size="1024x768"):
        """Gives the prefix pixels: the X11 driver on display (an X server the caller
        runs) with a virtual desktop of size, so no window waits for a window manager."""
        self.reg("add", r"HKCU\Software\Wine\Drivers", "/v", "Graphics", "/d", "x11", "/f")
        self.reg("add", r"HKCU\Software\Wine\Explorer", "/v", "Desktop", "/d", "Default", "/f")
        self.reg("add", r"HKCU\Software\Wine\Explorer\Desktops", "/v", "Default", "/d", size, "/f")
        self.shutdown()
        self.display = display
        self.warm_up()

    # Life cycle --------------------------------------------------------------------
    def warm_up(self):
        """Starts the session (services, desktop) with output going nowhere, so the
        first test run is as fast and as quiet as every later one."""
        self.run("cmd.exe", "/c exit 0", arch="i686", timeout=60)

    def shutdown(self):
        env = self.wine_env()
        for flag in ("-k", "-w"):
            try:
                subprocess.run([WINESERVER, flag], env=env, stdin=subprocess.DEVNULL,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=30)
            except subprocess.TimeoutExpired:
                pass


_clones = itertools.count(1)


def clone_prefix():
    """A fresh clone of the template prefix with its own server and a started session,
    under BUILD/wine (hard links need the template's file system)."""
    template = paths.wine_template()
    if not shutil.which(WINESERVER):
        fail("wineserver not found (run make build, which installs Wine)")
    target = template.parent / "clones" / f"{os.getpid()}-{next(_clones)}"
    target.parent.mkdir(parents=True, exist_ok=True)
    try:
        subprocess.run(["bash", str(PREFIX_SCRIPT), "clone", str(template), str(target)],
                       stdin=subprocess.DEVNULL, capture_output=True, check=True, timeout=120)
    except subprocess.CalledProcessError as error:
        fail(f"cloning the Wine prefix failed: {error.stderr.decode(errors='replace')}")
    prefix = WinePrefix(target, tempfile.mkdtemp(prefix="corvane-warmup-"))
    prefix.warm_up()
    return prefix


def remove_prefix(prefix):
    prefix.shutdown()
    shutil.rmtree(prefix.path, ignore_errors=True)


class _PrefixPool:
    """Prepares the next test's prefix while the current test runs, and removes used
    prefixes in the background: a cold Wine session and `wineserver -k` cost most of
    a second each."""

    def __init__(self):
        self.lock = threading.Lock()
        self.workers = ThreadPoolExecutor(max_workers=2, thread_name_prefix="wine-prefix")
        self.spare = None
        self.removals = []

    def take(self):
        with self.lock:
            spare, self.spare = self.spare, None
        if spare is None:
            spare = self.workers.submit(clone_prefix)
        prefix = spare.result()
        with self.lock:
            self.spare = self.workers.submit(clone_prefix)
        return prefix

    def give_back(self, prefix):
        with self.lock:
            self.removals.append(self.workers.submit(remove_prefix, prefix))

    def close(self):
        with self.lock:
            spare, self.spare = self.spare, None
            removals, self.removals = self.removals, []
        if spare is not None:
            try:
                remove_prefix(spare.result())
            except BaseException:  # a failed spare has nothing to remove
                pass
        for removal in removals:
            removal.result()
        self.workers.shutdown()


def remove_stale_clones():
    """Removes clones left by test runs that were killed (their process is gone)."""
    folder = paths.BUILD / "wine" / "clones"
    if not folder.is_dir():
        return
    for clone in folder.iterdir():
        owner = clone.name.split("-")[0]
        if owner.isdigit() and int(owner) != os.getpid() and not Path(f"/proc/{owner}").exists():
            remove_prefix(WinePrefix(clone, tempfile.gettempdir()))


@pytest.fixture(scope="session")
def wine_pool():
    """The session's prefix pool (see _PrefixPool)."""
    paths.wine_template()
    remove_stale_clones()
    pool = _PrefixPool()
    try:
        yield pool
    finally:
        pool.close()


@pytest.fixture
def xvfb():
    """A virtual X display of 1024x768 pixels for this test; its name, as ":N"."""
    for number in range(100 + os.getpid() % 400, 1000):
        if Path(f"/tmp/.X{number}-lock").exists():
            continue
        process = subprocess.Popen(["Xvfb", f":{number}", "-screen", "0", "1024x768x24", "-nolisten", "tcp"],
                                   stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline and process.poll() is None:
            if Path(f"/tmp/.X11-unix/X{number}").exists():
                break
            time.sleep(0.05)
        if process.poll() is None:
            break
    else:
        fail("no free X display for Xvfb")
    try:
        yield f":{number}"
    finally:
        process.kill()
        process.wait()


@pytest.fixture
def wine(wine_pool, tmp_path):
    """A private Wine prefix (clone of the template) with its own running server."""
    pool = wine_pool
    prefix = pool.take()
    prefix.workdir = tmp_path / "runs"
    prefix.workdir.mkdir(parents=True, exist_ok=True)
    try:
        yield prefix
    finally:
        pool.give_back(prefix)
