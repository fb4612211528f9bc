"""corvane build writes the search order that finds every runtime ("071234568") when a
build gives neither JvmSearchOrder nor a JvmPath and its stub still holds the stored
defaults; a build that gives an order, a JvmPath, or starts from a launcher whose order
an earlier build set, keeps it. It warns, on one line of standard error and with the
exit status of the build unchanged, when the launcher it writes would find no current
Java runtime: its JvmSearchOrder has none of 5 (JAVA_HOME), 6 (the keys current runtimes
write) and 8 (PATH), and JvmPath is empty. inspect shows the order in words. --help
explains which search order and which JvmVersion to choose."""

import json

import pytest

from harness import paths
from harness.generator import STUBS, run_corvane

WARNING = ('corvane: warning: JvmSearchOrder "{}" finds no current Java runtime (neither 5 for '
           'JAVA_HOME, 6 for the keys current runtimes write nor 8 for PATH, and no JvmPath); use '
           '--set JvmSearchOrder=071234568, or give no JvmSearchOrder')

# (name, settings given, search order warned about or None)
CASES = [
    ("no order given: every search written", {}, None),
    ("default written out", {"JvmSearchOrder": "01234"}, "01234"),
    ("empty order", {"JvmSearchOrder": ""}, ""),
    ("every search", {"JvmSearchOrder": "0123456"}, None),
    ("JAVA_HOME", {"JvmSearchOrder": "015"}, None),
    ("current keys only", {"JvmSearchOrder": "6"}, None),
    ("PATH only", {"JvmSearchOrder": "8"}, None),
    ("beside the launcher only", {"JvmSearchOrder": "7"}, "7"),
    ("JvmPath given", {"JvmPath": r"jre\bin\server\jvm.dll"}, None),
    ("JvmPath emptied", {"JvmPath": "", "JvmSearchOrder": "1"}, "1"),
    ("by id", {"1005": "0123"}, "0123"),
]


@pytest.mark.parametrize("arch", ["i686", "x86_64"])
@pytest.mark.parametrize("name,settings,warned", CASES, ids=[c[0] for c in CASES])
def test_warning_for_a_search_without_current_runtimes(tmp_path, arch, name, settings, warned):
    exe = tmp_path / "app.exe"
    args = ["build", "-o", exe, "--launcher", paths.dist(STUBS[arch]), "--set", "MainClass=app.Main"]
    for key, value in settings.items():
        args += ["--set", f"{key}={value}"]
    result = run_corvane(*args)
    assert result.returncode == 0, result.stderr
    assert exe.exists()
    expected = [WARNING.format(warned)] if warned is not None else []
    assert result.stderr.splitlines() == expected, result.stderr


def test_the_config_file_counts_and_a_failed_build_does_not_warn(tmp_path):
    config = tmp_path / "app.ini"
    config.write_text("[Settings]\nMainClass=app.Main\nJvmSearchOrder=0123456\n")
    exe = tmp_path / "app.exe"
    result = run_corvane("build", "-o", exe, "--launcher", paths.dist(STUBS["i686"]), "--config", config)
    assert (result.returncode, result.stderr) == (0, ""), result.stderr
    # --set on the command line wins over the file.
    result = run_corvane("build", "-o", exe, "--launcher", paths.dist(STUBS["i686"]), "--config", config,
                         "--set", "JvmSearchOrder=012")
    assert (result.returncode, result.stderr.splitlines()) == (0, [WARNING.format("012")]), result.stderr
    missing = tmp_path / "missing.jar"
    result = run_corvane("build", "-o", tmp_path / "other.exe", "--launcher", paths.dist(STUBS["i686"]),
                         "--set", "MainClass=app.Main", "--archive", missing)
    assert result.returncode == 1, result.stderr
    assert "warning" not in result.stderr, result.stderr
    assert not (tmp_path / "other.exe").exists()


def test_help_explains_search_order_and_version():
    result = run_corvane("build", "--help")
    assert result.returncode == 0, result.stderr
    text = " ".join(result.stdout.split())
    for part in ('writes "071234568", which finds every runtime', '5 JAVA_HOME, 6 the keys that current runtimes write',
                 '7 a runtime beside the launcher', '8 a java.exe on PATH', 'stored "01234"',
                 "17.0.9.9 is below 21", "zulu-17 counts as 17", "Write <9.0 rather than <9"):
        assert part in text, result.stdout


def stored_order(exe):
    facts = json.loads(run_corvane("inspect", "--json", exe).stdout)
    return facts["settings"]["JvmSearchOrder"], facts["settings"]["JvmPath"]


# (name, settings given, order stored, JvmPath stored)
WRITTEN = [
    ("nothing given", {}, "071234568", "<null>"),
    ("JvmPath given empty", {"JvmPath": ""}, "071234568", "<null>"),
    ("order given", {"JvmSearchOrder": "0156"}, "0156", "<null>"),
    ("order given as the stored default", {"JvmSearchOrder": "01234"}, "01234", "<null>"),
    ("order given empty", {"JvmSearchOrder": ""}, "<null>", "<null>"),
    ("order given by id", {"1005": "6"}, "6", "<null>"),
    ("JvmPath given", {"JvmPath": r"jre\bin\server\jvm.dll"}, "01234", r"jre\bin\server\jvm.dll"),
]


@pytest.mark.parametrize("arch", ["i686", "x86_64"])
@pytest.mark.parametrize("name,settings,order,jvm_path", WRITTEN, ids=[c[0] for c in WRITTEN])
def test_the_order_written_without_one_given(tmp_path, arch, name, settings, order, jvm_path):
    exe = tmp_path / "app.exe"
    args = ["build", "-o", exe, "--launcher", paths.dist(STUBS[arch]), "--set", "MainClass=app.Main"]
    for key, value in settings.items():
        args += ["--set", f"{key}={value}"]
    result = run_corvane(*args)
    assert result.returncode == 0, result.stderr
    assert stored_order(exe) == (order, jvm_path)
    # The prebuilt launcher itself keeps its stored default.
    assert stored_order(paths.dist(STUBS[arch])) == ("01234", "<null>")


def test_a_stub_built_before_keeps_its_order(tmp_path):
    first = tmp_path / "first.exe"
    assert run_corvane("build", "-o", first, "--launcher", paths.dist(STUBS["i686"]), "--set", "MainClass=app.Main",
                       "--set", "JvmSearchOrder=56").returncode == 0
    second = tmp_path / "second.exe"
    result = run_corvane("build", "-o", second, "--launcher", first, "--set", "MainClass=app.Other")
    assert result.returncode == 0, result.stderr
    assert stored_order(second) == ("56", "<null>")
    with_path = tmp_path / "with-path.exe"
    assert run_corvane("build", "-o", with_path, "--launcher", paths.dist(STUBS["i686"]), "--set", "MainClass=app.Main",
                       "--set", r"JvmPath=rt\jvm.dll").returncode == 0
    third = tmp_path / "third.exe"
    assert run_corvane("build", "-o", third, "--launcher", with_path, "--set", "MainClass=app.Main").returncode == 0
    assert stored_order(third) == ("01234", r"rt\jvm.dll")


def test_inspect_shows_the_order_in_words(tmp_path):
    exe = tmp_path / "app.exe"
    assert run_corvane("build", "-o", exe, "--launcher", paths.dist(STUBS["i686"]), "--set", "MainClass=app.Main",
                       "--set", "JvmSearchOrder=708x").returncode == 0
    text = run_corvane("inspect", exe).stdout.splitlines()
    at = text.index("  JvmSearchOrder             708x")
    assert text[at + 1:at + 5] == [
        "    first 7: a runtime beside the launcher (runtime\\ or jre\\)",
        "    then 0: the JvmPath list",
        "    then 8: java.exe on PATH",
        "    then x: (not a search: skipped)",
    ], text[at:at + 6]
    facts = json.loads(run_corvane("inspect", "--json", exe).stdout)
    assert facts["searchOrder"] == [
        {"digit": "7", "search": "a runtime beside the launcher (runtime\\ or jre\\)"},
        {"digit": "0", "search": "the JvmPath list"},
        {"digit": "8", "search": "java.exe on PATH"},
        {"digit": "x", "search": "(not a search: skipped)"},
    ]
    empty = tmp_path / "empty.exe"
    assert run_corvane("build", "-o", empty, "--launcher", paths.dist(STUBS["i686"]), "--set", "MainClass=app.Main",
                       "--set", "JvmSearchOrder=").returncode == 0
    text = run_corvane("inspect", empty).stdout.splitlines()
    at = text.index("  JvmSearchOrder             <null>")
    assert text[at + 1] == "    (searches nothing: no runtime is found)"
    assert json.loads(run_corvane("inspect", "--json", empty).stdout)["searchOrder"] == []
