"""Reproducible launchers: with SOURCE_DATE_EPOCH the archives carry its second (and a
fraction of it taken from their bytes), so two builds from the same inputs give the same
bytes whatever the files' own times, and archives of equal size but other bytes never
share a time; the Windows tool under Wine writes exactly the bytes of the Linux one,
with the files' times to 100 ns or with SOURCE_DATE_EPOCH; a malformed value is refused."""

import json
import os
import subprocess

import pytest

from harness import paths
from harness.generator import corvane

EPOCH = 1700000000
FILETIME_1970 = 116444736000000000
TICKS = 10_000_000  # FILETIME units in a second


def write_archive(path, data, mtime_ns):
    path.write_bytes(data)
    os.utime(path, ns=(mtime_ns, mtime_ns))
    return path


def linux_build(out, archives, source_date):
    """Runs the Linux tool; source_date None: SOURCE_DATE_EPOCH unset."""
    env = {k: v for k, v in os.environ.items() if k != "SOURCE_DATE_EPOCH"}
    if source_date is not None:
        env["SOURCE_DATE_EPOCH"] = source_date
    args = ["build", "-o", str(out), "--launcher", str(paths.dist("launcher.exe")),
            "--set", "MainClass=app.Main"]
    for archive in archives:
        args += ["--archive", str(archive)]
    return subprocess.run([str(corvane()), *args], capture_output=True, text=True, env=env, timeout=120)


def archive_times(exe):
    result = subprocess.run([str(corvane()), "inspect", "--json", str(exe)], capture_output=True, text=True,
                            timeout=60)
    assert result.returncode == 0, result.stderr
    return {a["name"]: a["fileTime"] for a in json.loads(result.stdout)["archives"]}


def test_builds_with_a_source_date_are_the_same_bytes_whatever_the_files_times(tmp_path):
    # Equal sizes, other bytes: the launcher's up-to-date test compares only size and time.
    first = write_archive(tmp_path / "first.jar", b"A" * 4000, 1_600_000_000_123_456_789)
    second = write_archive(tmp_path / "second.jar", b"B" * 4000, 1_650_000_000_987_654_321)
    outputs = {}
    for case, mtimes, source_date in [
        ("first build", None, str(EPOCH)),
        ("files touched since", (1_700_000_500_000_000_001, 1_700_000_600_000_000_002), str(EPOCH)),
        ("a later source date", None, str(EPOCH + 1)),
    ]:
        if mtimes:
            for path, mtime in zip((first, second), mtimes):
                os.utime(path, ns=(mtime, mtime))
        out = tmp_path / f"{len(outputs)}.exe"
        result = linux_build(out, [first, second], source_date)
        assert result.returncode == 0, f"{case}: {result.stderr}"
        outputs[case] = out.read_bytes()
        times = archive_times(out)
        for name, time in times.items():
            assert (time - FILETIME_1970) // TICKS == int(source_date), \
                f"{case}: {name} carries {time}, not a time within second {source_date}"
        assert times["first.jar"] != times["second.jar"], f"{case}: two archives of other bytes share {times}"
    assert outputs["files touched since"] == outputs["first build"], "the files' times changed the launcher"
    assert outputs["a later source date"] != outputs["first build"]


MALFORMED = ["", "1700000000.5", "-1", " 1700000000", "1700000000 ", "17e8", "+1700000000", "253402300800",
             "now"]


@pytest.mark.parametrize("value", MALFORMED, ids=[repr(v) for v in MALFORMED])
def test_a_malformed_source_date_is_refused_with_nothing_written(tmp_path, value):
    archive = write_archive(tmp_path / "app.jar", b"x", 1_600_000_000_000_000_000)
    (tmp_path / "out").mkdir()
    result = linux_build(tmp_path / "out" / "app.exe", [archive], value)
    lines = result.stderr.splitlines()
    assert (result.returncode, len(lines)) == (1, 1), f"{value!r}: {result.stderr!r}"
    assert lines[0].startswith(f'corvane: SOURCE_DATE_EPOCH "{value}" is not a time'), lines[0]
    assert list((tmp_path / "out").iterdir()) == [], f"{value!r}: output left behind"


@pytest.mark.parametrize("source_date", [None, str(EPOCH)], ids=["file times", "source date"])
def test_the_windows_tool_writes_the_bytes_of_the_linux_tool(wine, tmp_path, source_date):
    # Times with 100-ns digits: a tool that reads whole seconds writes other bytes.
    archives = [write_archive(tmp_path / "app.jar", bytes(range(256)) * 40, 1_600_000_000_123_456_789),
                write_archive(tmp_path / "lib.jar", b"lib" * 999, 1_500_000_000_000_000_700)]
    linux_out, windows_out = tmp_path / "linux.exe", tmp_path / "windows.exe"
    result = linux_build(linux_out, archives, source_date)
    assert result.returncode == 0, result.stderr
    args = ["build", "-o", wine.win_path(windows_out), "--launcher", wine.win_path(paths.dist("launcher.exe")),
            "--set", "MainClass=app.Main"]
    for archive in archives:
        args += ["--archive", wine.win_path(archive)]
    run = wine.run(paths.dist("corvane.exe"), args, env={"SOURCE_DATE_EPOCH": source_date}, timeout=60)
    assert run.exit_code == 0, run
    assert windows_out.exists(), run
    expected = archive_times(linux_out)
    if source_date is None:
        assert expected == {a.name: os.stat(a).st_mtime_ns // 100 + FILETIME_1970 for a in archives}
    assert archive_times(windows_out) == expected
    assert windows_out.read_bytes() == linux_out.read_bytes()
