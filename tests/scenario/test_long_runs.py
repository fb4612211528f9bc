"""Long runs (marker "long", run by `make test-long`, left out of `make test`): a
thousand launches of one launcher in a row and fifty install, start, stop and
uninstall cycles of a service leave no launcher process, no service and no
extracted file behind, and every run ends with its expected status."""

import os
import time

import pytest

from harness.generator import build_launcher
from harness.java import MAIN, install_runtime, read_trace, script, trace_environment, wait_for, write_jar
from harness.service import CONTROL_STOP, RUNNING, STOPPED
from service_helpers import install, started, stopped

pytestmark = pytest.mark.long

LAUNCHES = 1000
SERVICE_CYCLES = 50


def launcher_processes(wine, name):
    """Linux processes of this test's prefix whose command line names the launcher
    file (the machine is shared: other prefixes run launchers of the same name)."""
    found = []
    prefix = f"WINEPREFIX={wine.path}".encode() + b"\0"
    for pid in os.listdir("/proc"):
        if not pid.isdigit():
            continue
        try:
            with open(f"/proc/{pid}/cmdline", "rb") as f:
                command = f.read()
            with open(f"/proc/{pid}/environ", "rb") as f:
                environment = b"\0" + f.read()
        except OSError:
            continue
        if name.encode() in command and b"\0" + prefix in environment:
            found.append(int(pid))
    return found


def test_a_thousand_launches_in_a_row(wine, tmp_path):
    # The application ends at once through System.exit, so each run also starts the
    # cleanup copy that deletes the extracted archive.
    folder = tmp_path / "app"
    folder.mkdir()
    jar = write_jar(tmp_path / "app.jar", {MAIN: script("exit 0")})
    runtime = install_runtime(tmp_path / "jre")
    name = "longrunapp.exe"
    exe = build_launcher(folder / name, archives=[jar],
                         settings={"MainClass": "app.Main", "JvmPath": wine.win_path(runtime),
                                   "RemoveExtractedArchives": "1"}, allow_placeholder=True)
    trace = tmp_path / "trace.txt"
    extracted = None
    started_at = time.monotonic()
    for i in range(LAUNCHES):
        if trace.exists():
            trace.unlink()
        result = wine.run(exe, env=trace_environment(wine, trace), cwd=folder)
        assert (result.exit_code, result.boxes) == (0, []), (i, result)
        if extracted is None:
            created = [e.fields for e in read_trace(trace) if e.kind == "create" and e.fields[0] == "ok"]
            assert created, (i, read_trace(trace))
            extracted = wine.linux_path(created[0][2].split(";")[0])
    elapsed = time.monotonic() - started_at
    wait_for(lambda: not launcher_processes(wine, name), "the end of every launcher process", timeout=30)
    wait_for(lambda: not extracted.exists(), f"the removal of {extracted}", timeout=30)
    print(f"{LAUNCHES} launches in {elapsed:.0f} s")


def test_fifty_service_cycles(service_session, tmp_path):
    session = service_session
    wine = session.wine
    name = "CorvaneLongCycles"
    key = rf"HKLM\System\CurrentControlSet\Services\{name}"
    with session.removed_afterwards(name):
        for cycle in range(SERVICE_CYCLES):
            folder = tmp_path / f"cycle{cycle:02d}"
            exe = install(session, folder, name, ["if-arg 1 start", "  await-stop", "if-arg 1 stop", "  sleep 200"])
            rows = session.probe(f"start|{name}", f"wait|{name}|{RUNNING}|10000",
                                 f"control|{name}|{CONTROL_STOP}", f"wait|{name}|{STOPPED}|20000",
                                 "exitcode|20000")
            assert (rows[1]["reached"], rows[3]["reached"], rows[3]["win32"]) == (1, 1, 0), (cycle, rows)
            assert (rows[4]["ended"], rows[4]["code"]) == (1, 0), (cycle, rows)
            result = wine.run(exe, ["-uninstall"])
            assert (result.exit_code, [b.text for b in result.boxes]) == \
                (0, [f"Service uninstalled: {name}"]), (cycle, result)
            assert wine.reg("query", key, "/reg:64", check=False).returncode != 0, cycle
        wait_for(lambda: not launcher_processes(wine, "app.exe"), "the end of every launcher process", timeout=30)
        texts = session.texts()
        assert texts == [started(name), stopped(name)] * SERVICE_CYCLES, texts[-4:]
