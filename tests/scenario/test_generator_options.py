"""The generator's build options beyond settings and messages: the launcher's icon and
version information, read back by pefile and under Wine by the system's own calls
(testing/resourceprobe: ExtractIconEx, LoadImage, GetFileVersionInfo, VerQueryValue);
a whole build described by [Build] in the INI file, with the command line winning;
--arch, --check, --verbose, --quiet and `corvane settings`."""

import json
import os
import re
import shutil
import struct
import subprocess
import zlib
from pathlib import Path

import pefile
import pytest

from harness import paths
from harness.generator import STUBS, corvane, run_corvane

REPO = Path(__file__).resolve().parents[2]
RT_ICON, RT_GROUP_ICON = 3, 14
ARCH_NAMES = {"i686": "x86", "x86_64": "x64"}


# ---- Independent writers and readers ------------------------------------------------

def sides(size):
    """(width, height) of an image size: a number for a square, or a pair."""
    return size if isinstance(size, tuple) else (size, size)


def dib(size, bits):
    """An icon image as a DIB: header with doubled height, colours, colour rows, mask."""
    width, height = sides(size)
    colours = b"".join(struct.pack("<BBBB", 40 * k % 256, 90, (200 - k) % 256, 0) for k in range(1 << bits)) if bits <= 8 else b""
    row, mask_row = (width * bits + 31) // 32 * 4, (width + 31) // 32 * 4
    pixels = bytes((x * 7 + bits) % 256 for x in range(row * height))
    header = struct.pack("<IiiHHIIiiII", 40, width, 2 * height, 1, bits, 0, len(pixels) + mask_row * height, 0, 0, 0, 0)
    return header + colours + pixels + b"\0" * (mask_row * height)


def png(size):
    """A PNG image of one colour, RGBA."""
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    raw = b"".join(b"\0" + b"\x20\x80\xe0\xff" * size for _ in range(size))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))


def write_ico(path, images):
    """images: [(size, bits, bytes)], size a number or (width, height); a side of 256 is
    written as 0, as .ico files do."""
    data = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, bits, image in images:
        width, height = sides(size)
        data += struct.pack("<BBBBHHII", width % 256, height % 256, 0, 0, 1, bits, len(image), offset)
        offset += len(image)
    path.write_bytes(data + b"".join(image for _, _, image in images))
    return path


def ico_directory(path):
    """The entries of a .ico file's directory as (width, height, bits, size), read back."""
    data = path.read_bytes()
    count = struct.unpack_from("<H", data, 4)[0]
    entries = []
    for k in range(count):
        width, height, _, _, _, bits, size, _ = struct.unpack_from("<BBBBHHII", data, 6 + 16 * k)
        entries.append((width, height, bits, size))
    return entries


def icon_resources(exe):
    """({icon id: bytes}, [group 1 entries as (w, h, bits, bytes, id)], group ids) by pefile."""
    pe = pefile.PE(str(exe))
    icons, groups = {}, {}
    for type_entry in pe.DIRECTORY_ENTRY_RESOURCE.entries:
        if type_entry.id not in (RT_ICON, RT_GROUP_ICON):
            continue
        for name_entry in type_entry.directory.entries:
            data = name_entry.directory.entries[0].data.struct
            (icons if type_entry.id == RT_ICON else groups)[name_entry.id] = pe.get_data(data.OffsetToData, data.Size)
    entries = []
    if 1 in groups:
        reserved, kind, count = struct.unpack_from("<HHH", groups[1])
        assert (reserved, kind) == (0, 1), "group header"
        for k in range(count):
            w, h, _, _, _, bits, size, ident = struct.unpack_from("<BBBBHHIH", groups[1], 6 + 14 * k)
            entries.append((w, h, bits, size, ident))
    return icons, entries, sorted(groups)


def version_facts(exe):
    """(strings, file version, product version) as pefile reads them."""
    pe = pefile.PE(str(exe))
    strings = {}
    for info in (entry for group in getattr(pe, "FileInfo", []) for entry in group):
        for table in getattr(info, "StringTable", []):
            strings.update({k.decode(): v.decode() for k, v in table.entries.items()})
    fixed = pe.VS_FIXEDFILEINFO[0] if hasattr(pe, "VS_FIXEDFILEINFO") else None

    def dotted(ms, ls):
        return f"{ms >> 16}.{ms & 0xFFFF}.{ls >> 16}.{ls & 0xFFFF}"
    if fixed is None:
        return strings, None, None
    return strings, dotted(fixed.FileVersionMS, fixed.FileVersionLS), dotted(fixed.ProductVersionMS, fixed.ProductVersionLS)


def string_lengths(exe):
    """{key: value length} of each String block of the version information, walked here
    from the resource's bytes; each value must end with its one NUL exactly where its
    length and its block's length say."""
    pe = pefile.PE(str(exe))
    kind = [k for k in pe.DIRECTORY_ENTRY_RESOURCE.entries if k.id == 16][0]
    entry = kind.directory.entries[0].directory.entries[0].data.struct
    data = pe.get_data(entry.OffsetToData, entry.Size)

    def align(at):
        return (at + 3) & ~3

    def block(at):
        length, value_length, kind = struct.unpack_from("<HHH", data, at)
        key_end = at + 6
        while data[key_end:key_end + 2] != b"\0\0":
            key_end += 2
        key = data[at + 6:key_end].decode("utf-16-le")
        value_at = align(key_end + 2)
        return key, at + length, value_length, kind, value_at

    def children(at, end):
        while at < end:
            found = block(at)
            yield found
            at = align(found[1])

    lengths = {}
    root_key, root_end, root_value, _, root_value_at = block(0)
    for key, end, _, _, value_at in children(align(root_value_at + root_value), root_end):
        if key != "StringFileInfo":
            continue
        for _, table_end, _, _, table_value_at in children(value_at, end):
            for name, string_end, length, kind, at in children(table_value_at, table_end):
                units = data[at:at + 2 * length]
                assert (kind, string_end) == (1, at + 2 * length), (name, kind, string_end, at, length)
                assert units[-2:] == b"\0\0" and b"\0\0" not in [units[k:k + 2] for k in range(0, len(units) - 2, 2)], \
                    (name, units)
                lengths[name] = length
    return lengths


def probe(wine, exe, arch):
    """What resourceprobe prints for exe under Wine: {kind: [rest of each line]}."""
    run = wine.run(paths.tool(arch, "resourceprobe/resourceprobe.exe"), [wine.win_path(exe)])
    assert run.exit_code == 0, run
    facts = {}
    for line in run.stdout.decode("utf-8").splitlines():
        kind, _, rest = line.partition(" ")
        facts.setdefault(kind, []).append(rest)
    assert "error" not in facts, (facts["error"], run)
    return facts


def build(*args):
    result = run_corvane("build", *args)
    assert result.returncode == 0, result.stderr
    return result


# ---- Icons ----------------------------------------------------------------------------

@pytest.mark.parametrize("arch", sorted(STUBS))
def test_prebuilt_launchers_carry_a_small_default_icon_that_windows_shows(wine, tmp_path, arch):
    stub = paths.dist(STUBS[arch])
    icons, entries, groups = icon_resources(stub)
    assert (groups, [(w, h, bits, i) for w, h, bits, _, i in entries]) == ([1], [(16, 16, 4, 1), (32, 32, 4, 2)])
    assert {i: len(b) for i, b in icons.items()} == {i: size for _, _, _, size, i in entries}
    assert sum(len(b) for b in icons.values()) <= 1100, "the default icon grows every launcher"
    assert icons[1] == (REPO / "resources" / "launcher.ico").read_bytes()[38:38 + 296]
    built = tmp_path / "app.exe"
    build("-o", built, "--launcher", stub, "--allow-placeholder")
    assert icon_resources(built) == (icons, entries, groups), "a build without --icon keeps the icon"
    facts = probe(wine, built, arch)
    assert facts["extracted"] == ["1"], facts
    assert (facts["extracted-large"], facts["extracted-small"]) == (["32 32"], ["16 16"]), facts
    assert facts["loaded"] == ["16 16 16", "32 32 32"], facts


ICON_CASES = [
    # (case, images)
    ("one 48x48 image in place of two", [(48, 8, dib(48, 8))]),
    ("four images of every depth and a PNG", [(16, 4, dib(16, 4)), (32, 8, dib(32, 8)), (48, 32, dib(48, 32)),
                                              (256, 32, png(256))]),
    # Width and height told apart: a group entry with the two swapped shows 32 x 48.
    ("a 48x32 image, a 16-bit one and a 1-bit one", [((48, 32), 32, dib((48, 32), 32)), (32, 16, dib(32, 16)),
                                                     ((16, 24), 1, dib((16, 24), 1))]),
]


@pytest.mark.parametrize("arch", sorted(STUBS))
def test_icon_replaces_the_default_images_and_group_without_orphans(wine, tmp_path, arch):
    stub = paths.dist(STUBS[arch])
    previous = stub
    for number, (case, images) in enumerate(ICON_CASES):
        ico = write_ico(tmp_path / f"app{number}.ico", images)
        built = tmp_path / f"app{number}.exe"
        # The second build starts from the first one's output: its icon goes as well.
        build("-o", built, "--launcher", previous, "--allow-placeholder", "--icon", ico)
        icons, entries, groups = icon_resources(built)
        expected_entries = [(sides(size)[0] % 256, sides(size)[1] % 256, bits, len(image), k + 1)
                            for k, (size, bits, image) in enumerate(images)]
        assert (groups, entries) == ([1], expected_entries), case
        # The group repeats the icon file's own directory, read back from the file.
        assert [entry[:4] for entry in entries] == ico_directory(ico), case
        assert icons == {k + 1: image for k, (_, _, image) in enumerate(images)}, f"{case}: images or orphans"
        facts = probe(wine, built, arch)
        assert facts["extracted"] == ["1"], (case, facts)
        assert facts["entry"] == [" ".join(map(str, e)) for e in expected_entries], (case, facts)
        loaded = [line.split()[1:] for line in facts["loaded"]]
        assert loaded == [["16", "16"], ["32", "32"]], (case, facts)
        inspected = run_corvane("inspect", "--json", built)
        assert inspected.returncode == 0, (case, inspected.stderr)
        assert json.loads(inspected.stdout)["icon"] == {"present": True, "images": [
            {"width": width or 256, "height": height or 256, "bitCount": bits, "size": size}
            for width, height, bits, size in ico_directory(ico)]}, case
        previous = built


# ---- Version information ----------------------------------------------------------------

VERSION_CASES = [
    # (case, --version-info fields, expected strings, file version, product version)
    ("both numbers from FileVersion", {"FileVersion": "1.2.3.4", "ProductName": "Demo"},
     {"FileVersion": "1.2.3.4", "ProductName": "Demo"}, "1.2.3.4", "1.2.3.4"),
    ("both numbers from ProductVersion, text after them kept",
     {"ProductVersion": "2.0 beta", "CompanyName": "Café Ltd", "LegalCopyright": "© 2026 Café Ltd"},
     {"ProductVersion": "2.0 beta", "CompanyName": "Café Ltd", "LegalCopyright": "© 2026 Café Ltd"},
     "2.0.0.0", "2.0.0.0"),
    ("each its own, every standard field, text outside the code page",
     {"FileVersion": "3.1.4.1592", "ProductVersion": "3.1", "ProductName": "円周率 Pi",
      "FileDescription": "Pi's launcher", "OriginalFilename": "pi.exe", "InternalName": "pi",
      "LegalTrademarks": "Pi™", "Comments": "none"},
     {"FileVersion": "3.1.4.1592", "ProductVersion": "3.1", "ProductName": "円周率 Pi",
      "FileDescription": "Pi's launcher", "OriginalFilename": "pi.exe", "InternalName": "pi",
      "LegalTrademarks": "Pi™", "Comments": "none"}, "3.1.4.1592", "3.1.0.0"),
    ("no numbers: zero", {"ProductName": "Unnumbered"}, {"ProductName": "Unnumbered"}, "0.0.0.0", "0.0.0.0"),
]


@pytest.mark.parametrize("arch", sorted(STUBS))
def test_version_information_reads_back_through_pefile_and_windows(wine, tmp_path, arch):
    stub = paths.dist(STUBS[arch])
    for number, (case, fields, strings, file_version, product_version) in enumerate(VERSION_CASES):
        built = tmp_path / f"v{number}.exe"
        args = [a for key, value in fields.items() for a in ("--version-info", f"{key}={value}")]
        build("-o", built, "--launcher", stub, "--allow-placeholder", *args)
        assert version_facts(built) == (strings, file_version, product_version), case
        facts = probe(wine, built, arch)
        assert facts["fixed"] == [f"{file_version} {product_version}"], (case, facts)
        assert facts["translation"] == ["0409 04B0"], (case, facts)
        assert dict(line.split(" ", 1) for line in facts["string"]) == strings, (case, facts)
        # Each length in UTF-16 units with the terminator, from the bytes and from Windows.
        lengths = {key: len(value.encode("utf-16-le")) // 2 + 1 for key, value in strings.items()}
        assert string_lengths(built) == lengths, case
        assert {k: int(n) for k, n in (line.split(" ") for line in facts["string-length"])} == lengths, (case, facts)
        assert facts["mark"] == ["ProductName=Corvane\\nCorvaneLauncherFormat=1\\n"], (case, facts)
        inspected = run_corvane("inspect", "--json", built)
        assert inspected.returncode == 0, (case, inspected.stderr)
        assert json.loads(inspected.stdout)["versionInfo"] == {
            "present": True, "fileVersion": file_version, "productVersion": product_version, "strings": strings}, case


def test_a_later_field_replaces_an_earlier_one_and_an_empty_one_leaves_it_out(tmp_path):
    built = tmp_path / "app.exe"
    build("-o", built, "--launcher", paths.dist("launcher.exe"), "--allow-placeholder",
          "--version-info", "ProductName=First", "--version-info", "Comments=gone",
          "--version-info", "ProductName=Second", "--version-info", "Comments=")
    assert version_facts(built)[0] == {"ProductName": "Second"}


# ---- [Build] and the command line ---------------------------------------------------------

def test_build_section_describes_the_whole_build_and_the_command_line_wins(tmp_path):
    folder = tmp_path / "project"
    (folder / "out").mkdir(parents=True)
    write_ico(folder / "app.ico", [(32, 8, dib(32, 8))])
    write_ico(folder / "other.ico", [(16, 4, dib(16, 4))])
    (folder / "app.jar").write_bytes(b"jar")
    config = folder / "app.ini"
    config.write_text("[Build]\nOutput = out/app.exe\nArchitecture = x64\nIcon = app.ico\n"
                      "FileVersion = 4.5.6.7\nproductname = From the file\n"
                      "[Settings]\nMainClass = com.example.Main\n[Archives]\napp.jar\n", encoding="utf-8")
    elsewhere = tmp_path / "elsewhere"
    elsewhere.mkdir()
    tool = subprocess.run([str(corvane()), "build", "--config", str(config)], cwd=elsewhere,
                          capture_output=True, text=True, timeout=120)
    assert tool.returncode == 0, tool.stderr
    out = folder / "out" / "app.exe"
    assert pefile.PE(str(out)).FILE_HEADER.Machine == 0x8664, "Architecture=x64 picks launcher64.exe"
    assert version_facts(out) == ({"FileVersion": "4.5.6.7", "ProductName": "From the file"}, "4.5.6.7", "4.5.6.7")
    assert icon_resources(out)[1] == [(32, 32, 8, len(dib(32, 8)), 1)]
    assert tool.stdout == f"wrote {out}: {out.stat().st_size} bytes, x64, main class com.example.Main, 1 archive\n"
    assert list(elsewhere.iterdir()) == []
    # Every option of the command line replaces the file's, field by field.
    second = tmp_path / "second.exe"
    build("--config", config, "-o", second, "--arch", "x86", "--icon", folder / "other.ico",
          "--version-info", "ProductName=From the command line")
    assert pefile.PE(str(second)).FILE_HEADER.Machine == 0x14C
    assert version_facts(second)[0] == {"FileVersion": "4.5.6.7", "ProductName": "From the command line"}
    assert icon_resources(second)[1] == [(16, 16, 4, len(dib(16, 4)), 1)]
    # --launcher on the command line wins over the file's Architecture as well.
    third = tmp_path / "third.exe"
    build("--config", config, "-o", third, "--launcher", paths.dist("launcher.exe"))
    assert pefile.PE(str(third)).FILE_HEADER.Machine == 0x14C


# INI names match in any case, those of [Build] as well as the others.
BUILD_KEY_CASES = [
    ("upper case", "[BUILD]\nOUTPUT=out.exe\nARCHITECTURE=x64\nICON=app.ico\nFILEVERSION=1.2\nPRODUCTNAME=Upper\n"),
    ("lower case", "[build]\noutput=out.exe\narchitecture=x64\nicon=app.ico\nfileversion=1.2\nproductname=Upper\n"),
    ("mixed case", "[bUiLd]\noUtPuT=out.exe\naRcHiTeCtUrE=x64\niCoN=app.ico\nfIlEvErSiOn=1.2\npRoDuCtNaMe=Upper\n"),
]


@pytest.mark.parametrize("case,section", BUILD_KEY_CASES, ids=[c[0] for c in BUILD_KEY_CASES])
def test_build_keys_match_in_any_case(tmp_path, case, section):
    write_ico(tmp_path / "app.ico", [(32, 8, dib(32, 8))])
    config = tmp_path / "app.ini"
    config.write_text(section + "[settings]\nmainclass=com.example.Main\n", encoding="utf-8")
    build("--config", config)
    out = tmp_path / "out.exe"
    assert pefile.PE(str(out)).FILE_HEADER.Machine == 0x8664, case
    assert version_facts(out) == ({"FileVersion": "1.2", "ProductName": "Upper"}, "1.2.0.0", "1.2.0.0"), case
    assert icon_resources(out)[1] == [(32, 32, 8, len(dib(32, 8)), 1)], case


def test_arch_picks_the_prebuilt_launcher_beside_the_tool(tmp_path):
    tool = tmp_path / "corvane"
    shutil.copy(corvane(), tool)
    shutil.copy(paths.dist("launcher64.exe"), tmp_path / "launcher64.exe")
    cases = [("x64", 0, 0x8664, ""), ("x86", 1, None, "no prebuilt launcher at")]
    for arch, status, machine, error in cases:
        out = tmp_path / f"{arch}.exe"
        result = subprocess.run([str(tool), "build", "-o", str(out), "--arch", arch, "--allow-placeholder"],
                                capture_output=True, text=True, timeout=120)
        assert (result.returncode, error in result.stderr) == (status, True), (arch, result.stderr)
        if machine:
            assert pefile.PE(str(out)).FILE_HEADER.Machine == machine, arch
            assert f", {arch}, " in result.stdout, result.stdout


# ---- --check, --verbose, --quiet ----------------------------------------------------------

def test_check_validates_everything_and_writes_nothing(tmp_path):
    jar = tmp_path / "app.jar"
    jar.write_bytes(b"x" * 1000)
    out_folder = tmp_path / "out"
    out_folder.mkdir()
    out = out_folder / "app.exe"
    common = ["--launcher", paths.dist("launcher.exe"), "--set", "MainClass=a.B", "--archive", jar]
    written = build("-o", tmp_path / "real.exe", *common)
    size = (tmp_path / "real.exe").stat().st_size
    checked = build("--check", "-o", out, *common)
    assert checked.stdout == f"checked {out}: would be {size} bytes, x86, main class a.B, 1 archive; nothing written\n"
    assert list(out_folder.iterdir()) == [], "--check wrote a file"
    # An existing output stays as it was, and a refused input still fails.
    out.write_bytes(b"old")
    before = os.stat(out)
    bad = run_corvane("build", "--check", "-o", out, *common, "--icon", jar)
    assert (bad.returncode, bad.stdout) == (1, ""), bad
    assert "not a valid icon file" in bad.stderr, bad.stderr
    build("--check", "-o", out, *common)
    assert (out.read_bytes(), os.stat(out).st_mtime_ns) == (b"old", before.st_mtime_ns)
    assert sorted(p.name for p in out_folder.iterdir()) == ["app.exe"]
    # Without an output, the rest is checked all the same.
    alone = build("--check", *common)
    assert alone.stdout.startswith("checked the launcher: would be "), alone.stdout
    assert written.stdout.startswith(f"wrote {tmp_path / 'real.exe'}: {size} bytes"), written.stdout


def test_verbose_lists_what_was_written_and_quiet_prints_nothing(tmp_path):
    jars = []
    for name, size in (("app.jar", 5000), ("lib.jar", 7)):
        (tmp_path / name).write_bytes(b"j" * size)
        jars += ["--archive", tmp_path / name]
    common = ["--launcher", paths.dist("launcher64.exe"), "--set", "MainClass=com.example.Main", *jars,
              "--version-info", "FileVersion=1.0"]
    out = tmp_path / "app.exe"
    verbose = build("-o", out, "--verbose", *common)
    lines = verbose.stdout.splitlines()
    pe = pefile.PE(str(out))
    sections = [line for line in lines if line.startswith("section ")]
    assert len(sections) == len(pe.sections), lines
    for line, section in zip(sections, pe.sections):
        name = section.Name.rstrip(b"\0").decode()
        assert line.startswith(f"section {name:<8} at file offset 0x{section.PointerToRawData:08x}: "
                               f"{section.SizeOfRawData} bytes in the file"), (line, name)
    resources = [line for line in lines if line.startswith("resource ")]
    assert "resource 10 1, archive table: 5051 bytes" in resources, resources
    assert "resource 16 1, version information" in " ".join(resources), resources
    assert [line for line in lines if line.startswith("archive ")] == [
        f"archive app.jar: 5000 bytes from {tmp_path / 'app.jar'}", f"archive lib.jar: 7 bytes from {tmp_path / 'lib.jar'}"]
    assert lines[-1] == f"wrote {out}: {out.stat().st_size} bytes, x64, main class com.example.Main, 2 archives"
    quiet = build("-o", tmp_path / "quiet.exe", "--quiet", *common)
    assert quiet.stdout == "", quiet.stdout
    assert (tmp_path / "quiet.exe").read_bytes() == out.read_bytes()


# ---- corvane settings ----------------------------------------------------------------------

def test_settings_lists_every_setting_of_the_table(tmp_path):
    text = (REPO / "resources" / "settings.def").read_text()
    table = re.findall(r'^SETTING\((\d+), (\w+), (\w+), ([^\n]*),\n\s+"((?:[^"\\]|\\.)*)"\)', text, re.M)
    assert len(table) == 45, "settings.def did not parse"
    result = run_corvane("settings")
    assert result.returncode == 0, result.stderr
    lines = result.stdout.splitlines()
    assert lines[0].split() == ["ID", "NAME", "TYPE", "VALUES", "STORED", "DEFAULT", "DESCRIPTION"]
    types = {"TEXT": "text", "BOOLEAN": "boolean", "NUMBER": "number", "SCRAMBLED": "scrambled", "MESSAGE": "message"}
    forms = {"TEXT": "text", "BOOLEAN": "0|1", "SCRAMBLED": "class", "MESSAGE": "text"}
    ranges = {"ExtractLocation": "0-2", "StdOutRedirect": "0-2", "StdErrRedirect": "0-2",
              "SplashTimeout": "0-2147483", "ProcessPriority": "0-5"}
    for (ident, name, kind, stored, description), line in zip(table, lines[1:]):
        default = "corvane.Placeholder" if kind == "SCRAMBLED" else stored.strip('"')
        match = re.fullmatch(r"(\d+) +(\w+) +(\w+) +(\S+) +\"(.*?)\" +(.*)", line)
        assert match, line
        form = ranges[name] if kind == "NUMBER" else forms[kind]
        assert match.groups() == (ident, name, types[kind], form, default, description.replace('\\"', '"')), line
    assert sorted(n for _, n, k, _, _ in table if k == "NUMBER") == sorted(ranges)
    note = lines[1 + len(table):]
    assert note[:2] == ["", "VALUES: 0|1 a boolean, also given as true, false, yes or no (stored as 1 and 0);"], note
    assert run_corvane("settings", "extra").returncode == 2


def test_the_windows_tool_writes_the_same_launcher_from_the_same_build_file(wine, tmp_path):
    # corvane.exe beside its launchers, as the package holds them; the build file's
    # paths are relative and resolve against its folder there as well.
    tools = tmp_path / "tools"
    tools.mkdir()
    for name in ("corvane.exe", "launcher.exe", "launcher64.exe"):
        shutil.copy(paths.dist(name), tools / name)
    folder = tmp_path / "project"
    folder.mkdir()
    write_ico(folder / "app.ico", [(16, 4, dib(16, 4)), (32, 32, dib(32, 32))])
    (folder / "app.jar").write_bytes(b"jar bytes")
    os.utime(folder / "app.jar", ns=(1_700_000_000 * 10**9, 1_700_000_000 * 10**9))
    config = folder / "app.ini"
    config.write_text("[Build]\nOutput=app.exe\nArchitecture=x64\nIcon=app.ico\nFileVersion=2.4.6.8\n"
                      "ProductName=Café\n[Settings]\nMainClass=com.example.Main\n[Archives]\napp.jar\n",
                      encoding="utf-8")
    run = wine.run(tools / "corvane.exe", ["build", "--config", wine.win_path(config),
                                           "--version-info", "CompanyName=Windows Ltd"])
    assert run.exit_code == 0, run
    out = folder / "app.exe"
    # (the tool joins the file's folder and a relative path with a forward slash)
    assert run.stdout.decode("utf-8").strip().replace("/", "\\") == (
        f"wrote {wine.win_path(out)}: {out.stat().st_size} bytes, x64, main class com.example.Main, 1 archive"), run
    native = tmp_path / "native.exe"
    build("--config", config, "-o", native, "--launcher", tools / "launcher64.exe",
          "--version-info", "CompanyName=Windows Ltd")
    assert out.read_bytes() == native.read_bytes(), "the Windows tool wrote another launcher"
    assert version_facts(out)[0] == {"FileVersion": "2.4.6.8", "ProductName": "Café", "CompanyName": "Windows Ltd"}


# ---- Launchers of the earlier format: the mark in their version information --------------

def version_block(key, value=b"", value_length=0, kind=1, children=()):
    """One block of version information (written independently of the generator)."""
    def pad(data):
        return data + b"\0" * (-len(data) % 4)
    body = pad(b"\0" * 6 + (key + "\0").encode("utf-16-le")) + value
    for child in children:
        body = pad(body) + child
    return struct.pack("<HHH", len(body), value_length, kind) + body[6:]


def older_version_mark():
    strings = [version_block(k, (v + "\0").encode("utf-16-le"), len(v) + 1)
               for k, v in (("ProductName", "Corvane"), ("CorvaneLauncherFormat", "1"))]
    table = version_block("000004B0", children=strings)
    fixed = struct.pack("<13I", 0xFEEF04BD, 0x10000, 0, 0, 0, 0, 0x3F, 0, 0x40004, 1, 0, 0, 0)
    return version_block("VS_VERSION_INFO", fixed, 52, 0, [version_block("StringFileInfo", children=[table])])


def make_older_stub(path):
    """launcher.exe as a launcher of the earlier format would be: no mark resource (its
    type renamed), the mark in the version information (placed over the first icon
    image, which is large enough)."""
    pe = pefile.PE(str(paths.dist("launcher.exe")))
    entries = {}
    for type_entry in pe.DIRECTORY_ENTRY_RESOURCE.entries:
        for name_entry in type_entry.directory.entries:
            key = str(type_entry.name) if type_entry.name is not None else type_entry.id
            entries[(key, name_entry.id)] = name_entry.directory.entries[0].data.struct
    mark = older_version_mark()
    icon, version = entries[(RT_ICON, 1)], entries[(16, 1)]
    assert len(mark) <= icon.Size
    pe.set_bytes_at_rva(icon.OffsetToData, mark)
    version.OffsetToData, version.Size = icon.OffsetToData, len(mark)
    data = bytearray(pe.write())
    renamed, count = re.subn("CORVANEMARK".encode("utf-16-le"), "CORVANEMARX".encode("utf-16-le"), bytes(data))
    assert count == 1, count
    path.write_bytes(renamed)
    return path


def test_a_launcher_of_the_earlier_format_serves_as_the_stub_and_its_output_has_the_mark(tmp_path):
    older = make_older_stub(tmp_path / "older.exe")
    assert version_facts(older)[0] == {"ProductName": "Corvane", "CorvaneLauncherFormat": "1"}
    assert run_corvane("inspect", older).returncode == 0
    out = tmp_path / "app.exe"
    build("-o", out, "--launcher", older, "--allow-placeholder", "--version-info", "ProductName=App")
    assert version_facts(out)[0] == {"ProductName": "App"}
    pe = pefile.PE(str(out))
    names = [str(t.name) for t in pe.DIRECTORY_ENTRY_RESOURCE.entries if t.name is not None]
    assert "CORVANEMARK" in names, names
    again = run_corvane("build", "-o", tmp_path / "again.exe", "--launcher", out, "--allow-placeholder")
    assert again.returncode == 0, again.stderr
