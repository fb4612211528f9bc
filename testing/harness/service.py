"""Service tests under Wine's own service control manager.

A service runs in the Wine session, not under the watcher: its standard handles are
none and its boxes are invisible. What a test can see of it comes from three places:
- the event log: Wine prints each ReportEvent call on the standard error of the
  process that started the session, so `logged_session` starts a fresh session with
  WINEDEBUG=err+all,+eventlog and that output going to a file (`events`);
- the service control manager, through the probe (testing/serviceprobe);
- the stand-in runtime's trace, whose variable reaches the service through the
  session's environment in the registry (services.exe reads it once per session).
Every service a test installs is removed again with `removed_afterwards`, whatever
the outcome."""

import contextlib
import re
import subprocess
from dataclasses import dataclass
from pathlib import Path

import pytest

from harness import paths
from harness.java import TRACE_VARIABLE
from harness.paths import fail
from harness.wine import WINE32, WINESERVER

SESSION_ENVIRONMENT = r"HKLM\System\CurrentControlSet\Control\Session Manager\Environment"
RUNNING, STOP_PENDING, STOPPED = 4, 3, 1
CONTROL_STOP, CONTROL_INTERROGATE, CONTROL_SHUTDOWN = 1, 4, 5
ERROR_EVENT, INFORMATION_EVENT = 1, 4


@dataclass
class Event:
    """One ReportEvent call as Wine printed it."""
    type: int
    category: int
    event_id: int
    string_count: int
    data_size: int
    strings: list


_CALL = re.compile(r"^([0-9a-f]+):fixme:advapi:ReportEventW \((\w+),0x(\w+),0x(\w+),0x(\w+),(\w+),"
                   r"0x(\w+),0x(\w+),")
_STRING = re.compile(r'^([0-9a-f]+):(?:trace|err|warn):eventlog:ReportEventW L"(.*)"$')
_ESCAPES = {"n": "\n", "r": "\r", "t": "\t", "\\": "\\", '"': '"'}


def _unescape(text):
    out, i = [], 0
    while i < len(text):
        c = text[i]
        if c == "\\" and i + 1 < len(text):
            nxt = text[i + 1]
            if nxt in _ESCAPES:
                out.append(_ESCAPES[nxt])
                i += 2
                continue
            if nxt == "x" and re.match(r"[0-9a-fA-F]{4}", text[i + 2:i + 6]):
                out.append(chr(int(text[i + 2:i + 6], 16)))
                i += 6
                continue
        out.append(c)
        i += 1
    return "".join(out)


class LoggedSession:
    """A Wine prefix whose session prints the event log into log_path."""

    def __init__(self, wine, folder, loader_env=None):
        """loader_env: changes to the Linux environment of the session's Wine processes,
        which services.exe and so every service inherits (the real-runtime bridge's)."""
        self.wine = wine
        self.loader_env = loader_env or {}
        self.folder = Path(folder)
        self.folder.mkdir(parents=True, exist_ok=True)
        self.log_path = self.folder / "session.log"
        self.trace_path = self.folder / "trace.txt"

    def start(self):
        env = self.wine.wine_env("err+all,+eventlog")
        env.update(self.loader_env)
        # The variable goes into the registry in one session and is read by the next.
        self.wine.reg("add", SESSION_ENVIRONMENT, "/v", TRACE_VARIABLE, "/d",
                      self.wine.win_path(self.trace_path), "/f", "/reg:64")
        self.wine.shutdown()
        subprocess.run([WINESERVER, "-p"], env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, timeout=30)
        with open(self.log_path, "wb") as log:
            try:
                subprocess.run([str(WINE32), "cmd.exe", "/c", "exit", "0"], env=env,
                               stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=log, timeout=60)
            except subprocess.TimeoutExpired:
                fail("the logged Wine session did not start within 60 s")
        return self

    def events(self):
        """Every ReportEvent call of the session so far, in order."""
        pending, events = {}, []
        for line in self.log_path.read_bytes().decode("utf-8", "replace").splitlines():
            call = _CALL.match(line)
            if call:
                thread = call.group(1)
                event = Event(int(call.group(3), 16), int(call.group(4), 16), int(call.group(5), 16),
                              int(call.group(7), 16), int(call.group(8), 16), [])
                pending[thread] = event
                events.append(event)
                continue
            string = _STRING.match(line)
            if string and string.group(1) in pending:
                pending[string.group(1)].strings.append(_unescape(string.group(2)))
        return events

    def texts(self):
        """The events as (type, text) with their one string."""
        return [(e.type, e.strings[0] if len(e.strings) == 1 else e.strings) for e in self.events()]

    def probe(self, *steps, timeout=90):
        """Runs the service probe with steps; returns its lines as dicts (key "step" is
        the step's name; a config line's "path" is all that follows "path=")."""
        result = self.wine.run(paths.tool("i686", "serviceprobe/serviceprobe.exe"), list(steps),
                               timeout=timeout)
        if result.exit_code != 0:
            fail(f"serviceprobe failed: {result!r}")
        rows = []
        for line in result.stdout.decode("cp1252").splitlines():
            name, _, rest = line.partition(" ")
            row = {"step": name}
            if " path=" in rest:
                rest, _, row["path"] = rest.partition(" path=")
            for pair in rest.split():
                key, _, value = pair.partition("=")
                row[key] = int(value) if re.fullmatch(r"-?\d+", value) else value
            rows.append(row)
        if len(rows) != len(steps):
            fail(f"serviceprobe printed {len(rows)} lines for {len(steps)} steps: {result!r}")
        return rows

    @contextlib.contextmanager
    def removed_afterwards(self, *names):
        """Removes the services (stopping them first) when the block ends, however it ends."""
        try:
            yield
        finally:
            self.probe(*[f"remove|{name}" for name in names])


@pytest.fixture
def service_session(wine, tmp_path):
    """The test's Wine prefix with a fresh logged session (see LoggedSession)."""
    return LoggedSession(wine, tmp_path / "session").start()
