"""Inputs that others can influence, through the real launcher under Wine: each row
ends with the documented report and exit status. A crash shows as status
0xC0000005 (or another exception status) and fails the row like any other
difference."""

import random
import struct

import pytest

from harness.display import WindowProbe, write_bitmap
from harness.generator import build_launcher, damage_resource
from harness.java import install_runtime, write_jar
from runtime_helpers import MAIN, NOT_FOUND, main_calls, options, prepare, run, script, texts

HELLO = {MAIN: script("println out hello")}
NOT_FOUND_BOX = [("Error", NOT_FOUND.format("1.6.0"))]
JAVA_ROW = r"HKLM\Software\JavaSoft\Java Runtime Environment"
LONG_PATH = "C:\\" + "\\".join(["d" * 60] * 6) + "\\jvm.dll"  # 370 characters


def with_runtime(wine, root, settings=None):
    launcher, _ = prepare(wine, root / "app", HELLO, settings)
    return launcher


def without_runtime(wine, root, settings=None, messages=None, damage=None):
    """A launcher without a runtime; damage: {stored text: text of the same length}
    written over the message table afterwards, as a broken generator or a damaged
    download would leave it (the generator itself refuses such messages)."""
    (root / "app").mkdir(parents=True, exist_ok=True)
    exe = build_launcher(root / "app" / "app.exe", settings=dict({"MainClass": "app.Main"}, **(settings or {})),
                         messages=messages)
    for stored, damaged in (damage or {}).items():
        data = exe.read_bytes()
        old, new = stored.encode("utf-16-le"), damaged.encode("utf-16-le")
        assert len(old) == len(new) and data.count(old) == 1, stored
        exe.write_bytes(data.replace(old, new))
    return exe


# Each row: the launcher and what to run it with, then the expected status and boxes,
# and a check of the stand-in's trace when the application ran.
def row_command_line(wine, root):
    # About 32,000 characters: unbalanced quotes, runs of backslashes, a trailing one.
    piece = 'a\\\\\\" "b c\\\\ \\"d '
    text = (piece * (32000 // len(piece))) + '"tail\\'
    return with_runtime(wine, root), {"args": text}, 0, [], lambda r: len(main_calls(r)) == 1


def row_environment_value(wine, root):
    value = "v" * 32000
    launcher = with_runtime(wine, root, {"JvmOptions": "-Dbig=%CORVANE_BIG%"})
    check = lambda r: ["-Dbig=" + value, "-"] in options(r)  # noqa: E731
    return launcher, {"env": {"CORVANE_BIG": value}}, 0, [], check


def row_settings_file(wine, root):
    launcher = with_runtime(wine, root, {"SettingsFile": "app.ini"})
    body = bytearray(b"[Application Configuration]\r\n")
    body += b"Unknown=" + b"x" * 100000 + b"\r\nAppOptions=" + b"y" * 100000 + b"\r\n"
    body += b"\0" * 1000 + b"\r\nAppOptions=\0hidden\r\n"
    while len(body) < 10 * 1024 * 1024:
        body += b"k" * 100000 + b"=\0" + b"v" * 1000 + b"\r\n"
    (root / "app" / "app.ini").write_bytes(bytes(body))
    # AppOptions is cut to the settings file's 4,096-byte value buffer.
    return launcher, {}, 0, [], lambda r: [a[1:] for _, a in main_calls(r)] == [["y" * 4095]]


# A class-path folder is walked down to the 260-character path limit of the ANSI
# listing calls: a tree deeper than that, or a loop, ends the walk with the listing
# error, and the runtime is not started.
def row_deep_class_path_folder(wine, root):
    deep = root / "app" / "classes"
    for _ in range(200):
        deep = deep / "d"
    deep.mkdir(parents=True)
    box = [("Error", "Internal error RC000001\n\nReason: File name is too long.\r\n")]
    return with_runtime(wine, root, {"ClassPath": "classes"}), {}, -1, box, None


def row_class_path_folder_loop(wine, root):
    classes = root / "app" / "classes"
    classes.mkdir(parents=True)
    (classes / "loop").symlink_to(classes, target_is_directory=True)
    # Wine meets the loop as the Linux ELOOP before the path limit.
    box = [("Error", "Internal error RC000001\n\nReason: The filename cannot be resolved.\r\n")]
    return with_runtime(wine, root, {"ClassPath": "classes"}), {}, -1, box, None


def row_java_home(wine, root):
    return without_runtime(wine, root, {"JvmSearchOrder": "5"}), {"env": {"JAVA_HOME": LONG_PATH}}, -1, \
        NOT_FOUND_BOX, None


def row_registry_java_home(wine, root):
    wine.reg_add(JAVA_ROW + "\\1.8", "JavaHome", data=LONG_PATH)
    return without_runtime(wine, root), {}, -1, NOT_FOUND_BOX, None


def row_registry_runtime_lib(wine, root):
    wine.reg_add(JAVA_ROW + "\\1.8", "RuntimeLib", data=LONG_PATH)
    return without_runtime(wine, root), {}, -1, NOT_FOUND_BOX, None


def row_registry_wrong_type(wine, root):
    wine.reg_add(JAVA_ROW + "\\1.8", "RuntimeLib", type="REG_BINARY", data="41424344")
    wine.reg_add(JAVA_ROW + "\\1.8", "JavaHome", type="REG_DWORD", data="5")
    return without_runtime(wine, root), {}, -1, NOT_FOUND_BOX, None


def row_many_version_subkeys(wine, root):
    lines = ["Windows Registry Editor Version 5.00", ""]
    for i in range(10000):
        lines += [f"[HKEY_LOCAL_MACHINE\\Software\\JavaSoft\\Java Runtime Environment\\1.{i}]",
                  '"JavaHome"="C:\\\\nowhere"', ""]
    reg_file = root / "many.reg"
    reg_file.write_text("\r\n".join(lines), encoding="utf-16")
    wine.reg("import", wine.win_path(reg_file), "/reg:32")
    # 1.6 and later pass the version test but have no library; the others are named.
    refused = [("Error", NOT_FOUND.format("1.6.0") +
                "\n\nJava versions found that JvmVersion does not accept: 1.0, 1.1, 1.2, 1.3, 1.4, 1.5.")]
    return without_runtime(wine, root), {"timeout": 60}, -1, refused, None


def row_message_with_n(wine, root):
    return without_runtime(wine, root, messages={4: "found XX here"},
                           damage={"found XX here": "found %n here"}), {}, -1, NOT_FOUND_BOX, None


def row_message_with_extra_strings(wine, root):
    return without_runtime(wine, root, messages={4: "min %s, XX, XX"},
                           damage={"min %s, XX, XX": "min %s, %s, %s"}), {}, -1, NOT_FOUND_BOX, None


def row_message_fitting(wine, root):
    # The control: a stored message whose one "%s" fits is used as stored.
    return without_runtime(wine, root, messages={4: "No Java (%s)"}), {}, -1, [("Error", "No Java (1.6.0)")], None


# Resources damaged after generation, as a broken generator or a damaged download
# would leave them: the splash bitmap and the archive table.
RT_BITMAP, RT_RCDATA = 2, 10
SPLASH_SIZE = (301, 157)
SLOW_HELLO = {MAIN: script("println out hello", "sleep 1500")}


def info_header(width, height, bits, colours=0):
    """A BITMAPINFOHEADER (40 bytes) with neither colour table nor pixels."""
    return struct.pack("<IiiHHIIiiII", 40, width, height, 1, bits, 0, 0, 2835, 2835, colours, 0)


def splash_windows(run):
    """The splash window's states as the window probe saw them: (visible, rect)."""
    return [(w.visible, w.rect) for w in run.extra["windows"] if w.cls.lower() == "static"]


def with_resources(wine, root, body, settings=None, splash=None, archives=()):
    """A launcher with the stand-in runtime and body as its main class in app.jar on
    ClassPath, plus the given splash bitmap and archives."""
    folder = root / "app"
    folder.mkdir(parents=True, exist_ok=True)
    all_settings = {"MainClass": "app.Main", "ClassPath": wine.win_path(write_jar(folder / "app.jar", body)),
                    "JvmPath": wine.win_path(install_runtime(root / "jre"))}
    all_settings.update(settings or {})
    return build_launcher(folder / "app.exe", settings=all_settings, splash=splash, archives=archives)


# The application runs whatever the bitmap holds; a bitmap that does not hold what
# its header promises counts as missing: the splash window stays hidden.
def row_splash(damage):
    def make(wine, root):
        launcher = with_resources(wine, root, SLOW_HELLO, {"SplashTimeout": "3"},
                                  splash=write_bitmap(root / "splash.bmp", *SPLASH_SIZE))
        if damage:
            damage_resource(launcher, RT_BITMAP, 1, damage)
        shown = [(True, (361, 305, 662, 462))] if damage is None else []  # centred on 1024 x 768
        check = lambda r: (len(main_calls(r)), [w for w in splash_windows(r) if w[0]]) == (1, shown)  # noqa: E731
        return launcher, {"windows": True}, 0, [], check
    return make


ARCHIVE = "extra.jar"
ARCHIVE_DATA = b"PK" + random.Random(5).randbytes(6000)
DAMAGED_TABLE = [("Error", "Error writing to file/directory: .")]


SIZE_AT = 4 + len(ARCHIVE) + 1 + 8  # the entry's size field, after count, name and time


def with_size(table, size):
    return table[:SIZE_AT] + struct.pack("<I", size) + table[SIZE_AT + 4:]


def renamed(table, name):
    """The one entry under another name, its data shortened (or, for a shorter name,
    padded with zeros) so that the resource keeps its size."""
    head = struct.pack("<I", 1) + name + b"\0" + table[SIZE_AT - 8:SIZE_AT]
    size = len(table) - len(head) - 4
    return head + struct.pack("<I", size) + (ARCHIVE_DATA + bytes(size))[:size]


def extracted_files(folder):
    return sorted(p.name for p in folder.iterdir() if p.suffix == ".jar" and p.name != "app.jar")


# A damaged table extracts nothing and says so once; the launch goes on with
# ClassPath as it was (the application's own jar), so it still runs.
def row_archive_table(damage, boxes=DAMAGED_TABLE):
    def make(wine, root):
        (root / "extra").mkdir(parents=True, exist_ok=True)
        (root / "extra" / ARCHIVE).write_bytes(ARCHIVE_DATA)
        launcher = with_resources(wine, root, HELLO, {"ExtractLocation": "0"},
                                  archives=[root / "extra" / ARCHIVE])
        damage_resource(launcher, RT_RCDATA, 1, damage)
        check = lambda r: (len(main_calls(r)), extracted_files(launcher.parent)) == (1, [])  # noqa: E731
        return launcher, {}, 0, boxes, check
    return make


ROWS = [
    ("command line of 32,000 characters, unbalanced quotes and backslashes", row_command_line),
    ("environment value of 32,000 characters referenced from JvmOptions", row_environment_value),
    ("settings file of 10 MiB with NUL bytes and 100,000-character lines", row_settings_file),
    ("class-path folder tree 200 levels deep", row_deep_class_path_folder),
    ("class-path folder with a loop through a symbolic link", row_class_path_folder_loop),
    ("JAVA_HOME of 370 characters", row_java_home),
    ("registry JavaHome of 370 characters", row_registry_java_home),
    ("registry RuntimeLib of 370 characters", row_registry_runtime_lib),
    ("registry values of the wrong type", row_registry_wrong_type),
    ("10,000 version subkeys", row_many_version_subkeys),
    ("stored message with %n", row_message_with_n),
    ("stored message with extra %s", row_message_with_extra_strings),
    ("stored message that fits", row_message_fitting),
    ("splash bitmap that fits (the control: shown centred)", row_splash(None)),
    ("splash bitmap of random bytes", row_splash(lambda b: random.Random(17).randbytes(len(b)))),
    ("splash bitmap cut inside its header", row_splash(lambda b: b[:20])),
    ("splash bitmap with half its pixels", row_splash(lambda b: b[:len(b) // 2])),
    ("splash bitmap of 30000 x 30000 at 32 bits, no pixels", row_splash(lambda b: info_header(30000, 30000, 32))),
    ("splash bitmap of 4096 x -4096 at 32 bits, no pixels", row_splash(lambda b: info_header(4096, -4096, 32))),
    ("splash bitmap with the widest row", row_splash(lambda b: info_header(0x7FFFFFFF, 1, 32))),
    ("splash bitmap with 2^30 colours", row_splash(lambda b: info_header(16, 16, 8, colours=0x40000000))),
    ("archive table cut inside its entry", row_archive_table(lambda t: t[:SIZE_AT + 2])),
    ("archive table cut inside the data", row_archive_table(lambda t: t[:-1])),
    ("archive table claiming 1000 entries", row_archive_table(lambda t: struct.pack("<I", 1000) + t[4:])),
    ("archive table with a size one past the resource",
     row_archive_table(lambda t: with_size(t, len(t) - SIZE_AT - 3))),
    ("archive table with a size near 4 GiB", row_archive_table(lambda t: with_size(t, 0xFFFFFFF0))),
    ("archive table whose name is never terminated", row_archive_table(lambda t: t[:4] + b"n" * (len(t) - 4))),
    # A sound table whose name is too long for a path: the name's own report.
    ("archive table naming a file of 300 characters", row_archive_table(
        lambda t: renamed(t, b"n" * 296 + b".jar"),
        [("Error", f"Error writing to file/directory: .\\{'n' * 296}.jar\n\nReason: File name is too long.\r\n")])),
    # Names that Windows opens as a device or changes: refused before anything is
    # opened, as the generator refuses them. (COM1, LPT1 and the like are real devices
    # of the test machine: the unit tests check those with every open refused.)
    *[(f"archive table naming {shown}", row_archive_table(
        lambda t, name=name: renamed(t, name),
        [("Error", f"Error writing to file/directory: {name.decode()}")]))
      for shown, name in (("the device NUL", b"NUL"), ("nul.jar", b"nul.jar"),
                          ("NUL with two extensions", b"Nul.tar.gz"),
                          ("a name with a trailing dot", b"extra.jar."),
                          ("a name with a trailing blank", b"extra.jar "))],
    ("archive table naming a file of 5000 characters", row_archive_table(
        lambda t: renamed(t, b"n" * 4996 + b".jar"),
        [("Error", f"Error writing to file/directory: {'n' * 4996}.jar")])),
]


@pytest.mark.parametrize("make_row", [r[1] for r in ROWS], ids=[r[0] for r in ROWS])
def test_hostile_input(wine, tmp_path, make_row):
    launcher, how, status, boxes, check = make_row(wine, tmp_path)
    probe = WindowProbe(wine, launcher.name, tmp_path / "probe") if how.get("windows") else None
    try:
        result = run(wine, launcher, how.get("args", ()), env=how.get("env"), timeout=how.get("timeout", 30))
    finally:
        if probe:
            probe.stop()
    if probe:
        result.extra["windows"] = probe.windows()
    assert (result.exit_code, texts(result)) == (status, boxes), result
    if check:
        assert check(result), (result.trace, result.extra)
