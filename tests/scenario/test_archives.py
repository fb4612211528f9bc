"""Embedded archives through the real launcher and the stand-in runtime: a launcher
built with `corvane build --archive` extracts its archive into the folder that
ExtractLocation names, runs the application from it, finds it up to date on the
next start without writing it, and removes it through the cleanup relaunch."""

import os
import time

import pytest

from harness.generator import build_launcher
from harness.java import MAIN, install_runtime, run, script, texts, wait_for, write_jar
from test_generator import scrambled

HELLO = {MAIN: script("println out hello from ${prop:java.class.path}")}


def build(wine, folder, classes, settings, arch="i686"):
    """A launcher folder/app.exe with the classes embedded as app.jar (written in a
    source folder of its own, so that no copy lies where the launcher extracts) and
    the stand-in runtime beside it. Returns (launcher, source archive)."""
    folder.mkdir(parents=True, exist_ok=True)
    runtime = install_runtime(folder.parent / "jre", arch)
    source = write_jar(folder.parent / "source" / "app.jar", classes)
    all_settings = {"MainClass": "app.Main", "JvmPath": wine.win_path(runtime)}
    all_settings.update(settings)
    return build_launcher(folder / "app.exe", all_settings, archives=[source], arch=arch,
                          allow_placeholder=True), source


def run_built(wine, folder, classes, settings, arch="i686"):
    launcher, source = build(wine, folder, classes, settings, arch)
    return run(wine, launcher), source


def extraction_folder(wine, app_folder, location):
    """(Linux path, Windows text as the launcher writes it) of the extraction folder."""
    stored = scrambled("app.Main")
    if location == "0":
        return app_folder, "."
    if location == "1":
        return app_folder / stored, ".\\" + stored
    temp = wine.drive_c / "users" / "root" / "Temp"
    return temp / stored, f"C:\\users\\root\\Temp\\{stored}"


def class_path_folder(wine, app_folder, location):
    """The folder before each extracted archive on the class path: the extraction
    folder as a full path (below the launcher folder for 0 and 1)."""
    stored = scrambled("app.Main")
    app = wine.win_path(app_folder)
    return {"0": app, "1": f"{app}\\{stored}"}.get(location, f"C:\\users\\root\\Temp\\{stored}")


def identity(path):
    facts = os.stat(path)
    return facts.st_ino, facts.st_mtime_ns, facts.st_ctime_ns


@pytest.mark.parametrize("location", ["0", "1", "2"])
@pytest.mark.parametrize("arch", ["i686", "x86_64"])
def test_extracts_once_and_runs_from_the_archive(wine, tmp_path, arch, location):
    folder = tmp_path / "app"
    settings = {"ExtractLocation": location}
    first, source = run_built(wine, folder, HELLO, settings, arch)
    linux_folder = extraction_folder(wine, folder, location)[0]
    jar = linux_folder / "app.jar"
    class_path = class_path_folder(wine, folder, location) + "\\app.jar"
    assert (first.exit_code, texts(first)) == (0, []), first
    assert first.stdout == f"hello from {class_path}\r\n".encode(), first
    assert jar.read_bytes() == source.read_bytes()
    assert os.stat(jar).st_mtime_ns // 100 == os.stat(source).st_mtime_ns // 100
    before = identity(jar)

    time.sleep(0.05)  # a rewrite would carry a later change time
    second = run(wine, first.program)
    assert (second.exit_code, texts(second), second.stdout) == (0, [], first.stdout), second
    assert identity(jar) == before, "the up-to-date archive was written again"


def test_changed_copy_is_rewritten(wine, tmp_path):
    folder = tmp_path / "app"
    settings = {"ExtractLocation": "1"}
    launcher = run_built(wine, folder, HELLO, settings)[0].program
    jar = extraction_folder(wine, folder, "1")[0] / "app.jar"
    original = jar.read_bytes()
    for damage in ("older time", "cut short"):
        if damage == "older time":
            os.utime(jar, ns=(0, 10**18))
        else:
            jar.write_bytes(original[:100])
        result = run(wine, launcher)
        assert (result.exit_code, texts(result)) == (0, []), (damage, result)
        assert jar.read_bytes() == original, damage


def test_archive_follows_class_path_and_its_folders(wine, tmp_path):
    folder = tmp_path / "app"
    (folder / "lib" / "sub").mkdir(parents=True)
    (folder / "lib" / "sub" / "x.jar").write_bytes(b"")
    settings = {"ExtractLocation": "0", "ClassPath": "lib;"}
    result = run_built(wine, folder, HELLO, settings)[0]
    assert (result.exit_code, texts(result)) == (0, []), result
    app = wine.win_path(folder)
    assert result.stdout == f"hello from lib;lib\\sub\\x.jar;{app}\\app.jar\r\n".encode(), result


# The working directory changes before the VM is created: the extracted archives are
# still found, since the class path names them below the folder they were written in,
# while the ClassPath entries stay relative to the new working directory.
WORKDIR_CASES = [(arch, location) for arch in ("i686", "x86_64") for location in ("0", "1", "2")]


@pytest.mark.parametrize("arch,location", WORKDIR_CASES, ids=[f"{a}-{l}" for a, l in WORKDIR_CASES])
def test_archives_found_after_the_working_directory_changed(wine, tmp_path, arch, location):
    folder = tmp_path / "app"
    (tmp_path / "work").mkdir()
    body = {MAIN: script("println out ${cwd}|${prop:java.class.path}")}
    settings = {"ExtractLocation": location, "ChangeDirectoryBeforeJvm": "1",
                "WorkingDirectory": wine.win_path(tmp_path / "work"), "ClassPath": "lib.jar"}
    result = run_built(wine, folder, body, settings, arch)[0]
    jar = class_path_folder(wine, folder, location) + "\\app.jar"
    expected = f"{wine.win_path(tmp_path / 'work')}|lib.jar;{jar}\r\n".encode()
    assert (result.exit_code, texts(result), result.stdout) == (0, [], expected), result


# The cleanup relaunch follows System.exit and an abort, never a main that returns,
# and only when RemoveExtractedArchives is set.
CLEANUP_CASES = [
    ("exit", ["exit 4"], "1", 4, [], True),
    ("exit, archive in the launcher folder", ["exit 4"], "1", 4, [], True),
    ("abort", ["abort"], "1", 3, [("Error", "JVM has aborted due to an internal error.")], True),
    ("main returns", [], "1", 0, [], False),
    ("exit, removal not configured", ["exit 4"], "0", 4, [], False),
]


@pytest.mark.parametrize("name,body,remove,status,reports,removed", CLEANUP_CASES,
                         ids=[c[0] for c in CLEANUP_CASES])
def test_cleanup_relaunch_removes_the_archive(wine, tmp_path, name, body, remove, status, reports,
                                              removed):
    folder = tmp_path / "app"
    location = "0" if "launcher folder" in name else "1"
    settings = {"ExtractLocation": location, "RemoveExtractedArchives": remove}
    result = run_built(wine, folder, {MAIN: script("println out bye", *body)}, settings)[0]
    assert (result.exit_code, texts(result)) == (status, reports), result
    extracted = extraction_folder(wine, folder, location)[0]
    if removed and location == "0":
        wait_for(lambda: not (extracted / "app.jar").exists(), "removal of the archive")
        assert (folder / "app.exe").exists()
    elif removed:
        wait_for(lambda: not extracted.exists(), "removal of the extraction folder")
    else:
        time.sleep(0.5)
        assert (extracted / "app.jar").exists()
