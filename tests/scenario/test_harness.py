"""The scenario harness itself: what wine.run() hands back (full exit code, output,
environment, working directory, command line), the watcher's reach and answers, its
time limit, two programs at once, the registry helpers and missing products."""

import os

import pytest

from harness import paths
from harness.wine import command_line

ARCHES = ["i686", "x86_64"]


def probe(arch="i686"):
    return paths.tool(arch, "reportprobe/reportprobe.exe")


# The shell would see only the low byte (and 1 for a non-zero code ending in 0).
EXIT_CASES = [
    ("zero", 0, 0),
    ("one", 1, 1),
    ("low byte only", 255, 255),
    ("low byte zero", 256, 256),
    ("large", 0x12345678, 0x12345678),
    ("access violation", 0xC0000005, -1073741819),
    ("minus one", 0xFFFFFFFF, -1),
]


@pytest.mark.parametrize("arch", ARCHES)
def test_full_exit_code(wine, arch):
    for name, code, expected in EXIT_CASES:
        result = wine.run(probe(arch), [f"exit|{code:#x}"])
        assert result.exit_code == expected, f"{name}: {result!r}"


def test_output_environment_and_directory(wine, tmp_path):
    result = wine.run(probe(), ["print|to stdout", "eprint|to stderr", "env|CORVANE_HARNESS_VALUE",
                                "env|TEMP", "env|CORVANE_NEVER_SET", "cwd"],
                      env={"CORVANE_HARNESS_VALUE": "a b=c", "Temp": None}, cwd=tmp_path)
    lines = result.stdout.decode("cp1252").splitlines()
    assert lines == ["to stdout", "a b=c", "<unset>", "<unset>", wine.win_path(tmp_path)], result
    assert result.stderr == b"to stderr\r\n", result


QUOTING_CASES = [
    "print|plain",
    "print|two  spaces",
    'print|a "quoted" word',
    "print|trailing backslash\\",
    "print|back\\\\slashes \\\\\"before a quote",
    "print|tab\tinside",
]


def test_arguments_quoted_word_by_word_come_back_unchanged(wine):
    exe = probe()
    result = wine.run(exe, ["cmdline"] + QUOTING_CASES)
    lines = result.stdout.decode("cp1252").split("\r\n")
    assert lines[0] == command_line(wine.win_path(exe), ["cmdline"] + QUOTING_CASES), result
    assert lines[1:-1] == [case[len("print|"):] for case in QUOTING_CASES], result


def test_arguments_as_a_string_are_passed_exactly(wine):
    exe = probe()
    result = wine.run(exe, 'cmdline   "print|x  y"')
    program = command_line(wine.win_path(exe), "")
    assert result.stdout.decode("cp1252").splitlines() == [
        program + ' cmdline   "print|x  y"', "x  y"], result


def test_boxes_of_a_child_process_are_seen_and_answered(wine):
    result = wine.run(probe(), ["spawn|box|question|plain|Asked by the child"],
                      answer={"by the child": 7})
    assert [(b.caption, b.text, b.answer) for b in result.boxes] == [
        ("Question", "Asked by the child", "7")], result
    # The child writes into the same captured output.
    assert result.stdout.decode("cp1252").splitlines() == [
        "box result=7 lasterror=0", "spawn result=0 lasterror=0"], result


def test_a_box_without_answer_gets_its_default_button(wine):
    result = wine.run(probe(), ["box|question|plain|Default?"])
    assert [(b.answer, b.buttons) for b in result.boxes] == [("6", [6, 7])], result
    assert result.stdout.decode("cp1252").splitlines() == ["box result=6 lasterror=0"], result


def test_time_limit_ends_the_program_and_fails_the_test(wine):
    with pytest.raises(pytest.fail.Exception, match="time limit"):
        wine.run(probe(), ["sleep|60000"], timeout=1)


def test_two_programs_at_once(wine):
    sleeper = wine.start(probe(), ["sleep|60000"])
    other = wine.run(probe("x86_64"), ["print|meanwhile"])
    assert other.stdout == b"meanwhile\r\n", other
    assert sleeper.kill().exit_code == 1


def test_registry_views(wine):
    key = r"HKLM\Software\CorvaneHarnessTest"
    wine.reg_add(key, "Text", "REG_SZ", "thirty-two", view=32)
    wine.reg_add(key, "Text", "REG_SZ", "sixty-four", view=64)
    wine.reg_add(key, "Number", "REG_DWORD", 42, view=32)
    cases = [
        ("32-bit text", dict(value="Text", view=32), "thirty-two"),
        ("64-bit text", dict(value="Text", view=64), "sixty-four"),
        ("number", dict(value="Number", view=32), 42),
        ("missing value", dict(value="Missing", view=32), None),
        ("whole key", dict(view=32), {"Text": "thirty-two", "Number": 42}),
        ("missing key", dict(view=64, value="Number"), None),
    ]
    for name, arguments, expected in cases:
        assert wine.reg_query(key, **arguments) == expected, name


def test_a_missing_build_product_fails_with_what_to_do():
    with pytest.raises(pytest.fail.Exception, match="run make build"):
        paths.tool("i686", "no-such-tool.exe")


# A dist copy older than the build output it is made from is refused; a current one,
# or one whose build tree is gone, is handed out.
STALE_CASES = [
    # case, dist product, build output and its age against the copy (s; None: absent), refused
    ("launcher rebuilt after the copy", "launcher.exe", "i686/launcher/launch/launcher.exe", 5, True),
    ("launcher copied after the build", "launcher.exe", "i686/launcher/launch/launcher.exe", -5, False),
    ("64-bit launcher rebuilt", "launcher64.exe", "x86_64/launcher/launch/launcher64.exe", 5, True),
    ("release generator rebuilt", "corvane", "release/generator/corvane", 5, True),
    ("native generator rebuilt", "corvane", "native/generator/corvane", 5, True),
    ("Windows generator rebuilt", "corvane.exe", "i686/generator/corvane.exe", 5, True),
    ("no build tree", "launcher.exe", "i686/launcher/launch/launcher.exe", None, False),
]


@pytest.mark.parametrize("case,name,source,age,refused", STALE_CASES, ids=[c[0] for c in STALE_CASES])
def test_a_stale_dist_copy_is_refused(tmp_path, case, name, source, age, refused):
    copy = tmp_path / "dist" / name
    copy.parent.mkdir(parents=True)
    copy.write_bytes(b"copy")
    copied = 1_700_000_000
    os.utime(copy, (copied, copied))
    if age is not None:
        built = tmp_path / source
        built.parent.mkdir(parents=True)
        built.write_bytes(b"build")
        os.utime(built, (copied + age, copied + age))
    if refused:
        with pytest.raises(pytest.fail.Exception, match=f"older than .*{source}: run make dist"):
            paths.dist(name, build=tmp_path)
    else:
        assert paths.dist(name, build=tmp_path) == copy, case
