"""The corvane generator: a launcher built with chosen settings, messages, archives and a
splash bitmap reads back as given (through corvane inspect, Debian's pefile and the
MinGW resource compiler), runs under Wine with what was written, stays signable, and
bad input ends with one clear error and no output."""

import hashlib
import json
import os
import re
import resource
import shutil
import signal
import struct
import subprocess
import time
from pathlib import Path

import pefile
import pytest

from harness import paths
from harness.generator import STUBS, build_launcher, corvane, run_corvane

REPO = Path(__file__).resolve().parents[2]
WINDRES = {"i686": "i686-w64-mingw32-windres", "x86_64": "x86_64-w64-mingw32-windres"}
RT_BITMAP, RT_DIALOG, RT_STRING, RT_RCDATA = 2, 5, 6, 10
FILETIME_1970 = 116444736000000000


# ---- Independent readings of the shared definitions and formats ---------------------

def scramble_key():
    text = (REPO / "resources" / "tables.h").read_text()
    return re.search(r'#define CORVANE_SCRAMBLE_KEY "([^"]{16})"', text).group(1).encode() + b"\0"


def scrambled(name):
    key = scramble_key()
    return "".join(f"{b ^ key[k % 17]:02X}" for k, b in enumerate(name.encode("cp1252")))


def dialog_bytes():
    text = (REPO / "resources" / "details_dialog.h").read_text()
    body = text[text.index("#define CORVANE_DETAILS_DIALOG_WORDS"):].split("\n\n")[0]
    words = [int(w, 16) for w in re.findall(r"0x([0-9A-Fa-f]{4})", body)]
    return struct.pack(f"<{len(words)}H", *words)


def write_bmp(path, width, height, bits=24):
    row = (width * bits + 31) // 32 * 4
    pixels = bytes((7 * k + 3) & 0xFF for k in range(row * abs(height)))
    header = struct.pack("<IiiHHIIiiII", 40, width, height, 1, bits, 0, len(pixels), 2835, 2835, 0, 0)
    path.write_bytes(b"BM" + struct.pack("<IHHI", 54 + len(pixels), 0, 0, 54) + header + pixels)
    return path


def write_archive(path, size, seed, mtime_ns):
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_bytes(hashlib.shake_256(seed).digest(size))
    os.utime(path, ns=(mtime_ns, mtime_ns))
    return path


def file_time(path):
    return os.stat(path).st_mtime_ns // 100 + FILETIME_1970


def archive_table(paths_in_order):
    table = struct.pack("<I", len(paths_in_order))
    for path in paths_in_order:
        data = Path(path).read_bytes()
        table += Path(path).name.encode("cp1252") + b"\0" + struct.pack("<QI", file_time(path), len(data)) + data
    return table


def string_blocks(blocks):
    """{block id: bytes} -> {string id: text}, empty entries left out."""
    strings = {}
    for block, data in blocks.items():
        at = 0
        for k in range(16):
            (length,) = struct.unpack_from("<H", data, at)
            at += 2
            if length:
                strings[(block - 1) * 16 + k] = data[at:at + 2 * length].decode("utf-16-le")
            at += 2 * length
    return strings


def pe_resources(pe):
    """{(type, name, language): bytes} through pefile."""
    found = {}
    for type_entry in pe.DIRECTORY_ENTRY_RESOURCE.entries:
        for name_entry in type_entry.directory.entries:
            for lang in name_entry.directory.entries:
                data = pe.get_data(lang.data.struct.OffsetToData, lang.data.struct.Size)
                found[(type_entry.id, name_entry.id, lang.id)] = data
    return found


def res_resources(res):
    """{(type, name, language): bytes} from a .res file (numeric types and names only)."""
    found, at = {}, 0
    while at + 32 <= len(res):
        size, header_size = struct.unpack_from("<II", res, at)
        header = res[at + 8:at + header_size]
        type_id = name_id = None
        if header[:2] == b"\xff\xff" and header[4:6] == b"\xff\xff":
            type_id, name_id = struct.unpack_from("<xxHxxH", header)
            (language,) = struct.unpack_from("<H", header, 8 + 6)
            if size:
                found[(type_id, name_id, language)] = res[at + header_size:at + header_size + size]
        at = (at + header_size + size + 3) & ~3
    return found


def inspect_json(exe):
    result = run_corvane("inspect", "--json", exe)
    assert result.returncode == 0, result.stderr
    return json.loads(result.stdout)


# ---- A sample launcher with every kind of content -----------------------------------

SETTINGS = {
    "MainClass": "com.example.app.Main",
    "JvmOptions": "-Xmx512M -Dname=Café",
    "ExtractLocation": "1",
    "SplashText": "Starting… please wait",
    "ServiceName": "",
    "1038": "--second",  # SecondInstanceArguments by its id
}
MESSAGES = {2: "Cannot open: %s", 21: "Line one\\nLine two"}
WRITTEN_ORDER = "071234568"  # what a build without JvmSearchOrder and JvmPath writes


def stored_settings(settings):
    names = {"1038": "SecondInstanceArguments"}
    stored = {}
    for name, value in settings.items():
        name = names.get(name, name)
        stored[name] = "<null>" if value == "" else scrambled(value) if name == "MainClass" else value
    return stored


def build_sample(tmp_path, arch, how):
    """Builds the sample launcher either from options or from a config file that the
    command line partly overrides. Returns (exe, stub, archives, bitmap)."""
    folder = tmp_path / "conf"
    archives = [write_archive(folder / "jars" / "app.jar", 70001, b"a", 1_600_000_000_123_456_700),
                write_archive(folder / "lib" / "b-1.0.jar", 3, b"b", 1_700_000_000_000_000_000)]
    bitmap = write_bmp(folder / "splash.bmp", 7, 5)
    stub = paths.dist(STUBS[arch])
    exe = tmp_path / "out" / "app.exe"
    exe.parent.mkdir()
    if how == "options":
        build_launcher(exe, settings=SETTINGS, messages=MESSAGES, archives=archives, splash=bitmap, stub=stub,
                       allow_placeholder=True)
        return exe, stub, archives, bitmap
    settings = dict(SETTINGS, JvmOptions="-Xmx1M")  # the command line wins over this
    lines = ["; a sample configuration", "[Settings]"] + [f"{k} = {v}" for k, v in settings.items()]
    lines += ["[Messages]"] + [f"{k}={v}" for k, v in MESSAGES.items()]
    lines += ["[Archives]", "jars/app.jar", str(archives[1]), "[Splash]", "Bitmap=missing.bmp"]
    config = folder / "app.ini"
    config.write_text("\n".join(lines) + "\n", encoding="utf-8")
    result = run_corvane("build", "-o", exe, "--launcher", stub, "--allow-placeholder", "--config", config,
                         "--set", f"JvmOptions={SETTINGS['JvmOptions']}", "--splash", bitmap)
    assert result.returncode == 0, result.stderr
    return exe, stub, archives, bitmap


@pytest.mark.parametrize("how", ["options", "config file"])
@pytest.mark.parametrize("arch", ["i686", "x86_64"])
def test_inspect_returns_what_was_put_in(tmp_path, arch, how):
    stub_digest = hashlib.sha256(paths.dist(STUBS[arch]).read_bytes()).hexdigest()
    exe, stub, archives, bitmap = build_sample(tmp_path, arch, how)
    before = inspect_json(stub)
    # A build that names no search order gets the one that finds every runtime.
    expected_settings = dict(before["settings"], JvmSearchOrder=WRITTEN_ORDER, **stored_settings(SETTINGS))
    expected_messages = dict(before["messages"], **{str(k): v for k, v in MESSAGES.items()})
    got = inspect_json(exe)
    assert got["format"] == ("PE32+" if arch == "x86_64" else "PE32")
    assert got["settings"] == expected_settings
    assert got["mainClass"] == SETTINGS["MainClass"]
    assert got["messages"] == expected_messages
    expected_archives = [{"name": p.name, "size": p.stat().st_size, "fileTime": file_time(p),
                          "sha256": hashlib.sha256(p.read_bytes()).hexdigest()} for p in archives]
    assert [{k: a[k] for k in ("name", "size", "fileTime", "sha256")} for a in got["archives"]] == expected_archives
    assert got["archives"][0]["lastWriteTime"] == "2020-09-13T12:26:40.1234567Z"
    assert got["dialog"] == {"present": True, "size": 222, "standard": True}
    assert got["bitmap"] == {"present": True, "width": 7, "height": 5, "bitCount": 24}
    assert hashlib.sha256(stub.read_bytes()).hexdigest() == stub_digest, "the stub was changed"
    assert sorted(p.name for p in exe.parent.iterdir()) == ["app.exe"], "temporary files left behind"


@pytest.mark.parametrize("arch", ["i686", "x86_64"])
def test_pefile_and_windres_read_the_same_resources(tmp_path, arch):
    exe, stub, archives, bitmap = build_sample(tmp_path, arch, "options")
    pe = pefile.PE(str(exe))
    assert pe.OPTIONAL_HEADER.CheckSum == pe.generate_checksum(), "PE checksum"
    assert pe.OPTIONAL_HEADER.SizeOfImage == max(
        s.VirtualAddress + ((max(s.Misc_VirtualSize, s.SizeOfRawData) + 0xFFF) & ~0xFFF) for s in pe.sections)
    res = tmp_path / "out.res"
    subprocess.run([WINDRES[arch], "-i", str(exe), "-O", "res", "-o", str(res)], check=True)
    expected_strings = dict(string_blocks({k[1]: v for k, v in pe_resources(pefile.PE(str(stub))).items()
                                           if k[0] == RT_STRING}))
    for name, value in dict(stored_settings(SETTINGS), JvmSearchOrder=WRITTEN_ORDER).items():
        expected_strings[next(i for i, n in SETTING_IDS.items() if n == name)] = value
    expected_strings.update(MESSAGES)
    for reader, found in [("pefile", pe_resources(pe)), ("windres", res_resources(res.read_bytes()))]:
        languages = {key[2] for key in found}
        assert languages == {0}, f"{reader}: languages {languages}"
        strings = string_blocks({k[1]: v for k, v in found.items() if k[0] == RT_STRING})
        assert strings == expected_strings, reader
        assert found[(RT_RCDATA, 1, 0)] == archive_table(archives), f"{reader}: archive table"
        assert found[(RT_DIALOG, 1, 0)] == dialog_bytes(), f"{reader}: dialog"
        assert found[(RT_BITMAP, 1, 0)] == bitmap.read_bytes()[14:], f"{reader}: bitmap"


def setting_ids():
    text = (REPO / "resources" / "settings.def").read_text()
    return {int(i): n for i, n in re.findall(r"^SETTING\((\d+), (\w+),", text, re.M)}


SETTING_IDS = setting_ids()


@pytest.mark.parametrize("arch", ["i686", "x86_64"])
def test_launcher_reads_settings_and_messages_written_over_a_generated_launcher(wine, tmp_path, arch):
    # The second build starts from the first one's output: its settings stay, its
    # resource section is replaced, and the launcher reads the new message.
    first = build_launcher(tmp_path / "first.exe", settings={"ServiceName": "CorvaneGenSvc", "ServiceOnly": "1"},
                           arch=arch, allow_placeholder=True)
    text = "Nur als Dienst – bitte.\\nZweite Zeile: Café"
    config = tmp_path / "second.ini"
    config.write_text(f"[Messages]\n21={text}\n", encoding="utf-8")
    second = tmp_path / "second.exe"
    result = run_corvane("build", "-o", second, "--launcher", first, "--allow-placeholder", "--config", config)
    assert result.returncode == 0, result.stderr
    assert len(pefile.PE(str(second)).sections) == len(pefile.PE(str(first)).sections)
    run = wine.run(second)
    assert (run.exit_code, [(b.caption, b.icon, b.text) for b in run.boxes]) == (
        0, [("Information", "information", "Nur als Dienst – bitte.\nZweite Zeile: Café")]), run


def test_signed_launcher_verifies_and_starts(wine, tmp_path):
    for tool in ("openssl", "osslsigncode"):
        if not shutil.which(tool):
            pytest.fail(f"{tool} missing: install it (tools/setup.sh)")
    exe = build_launcher(tmp_path / "app.exe", settings={"ServiceName": "CorvaneSigned", "ServiceOnly": "1"},
                         messages={21: "Signed and sealed."}, allow_placeholder=True)
    key, cert, signed = tmp_path / "key.pem", tmp_path / "cert.pem", tmp_path / "signed.exe"
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", cert,
                    "-days", "2", "-subj", "/CN=Corvane throw-away test", "-addext", "extendedKeyUsage=codeSigning"],
                   check=True, capture_output=True)
    subprocess.run(["osslsigncode", "sign", "-certs", cert, "-key", key, "-in", exe, "-out", signed],
                   check=True, capture_output=True)
    verify = subprocess.run(["osslsigncode", "verify", "-in", signed, "-CAfile", cert], capture_output=True, text=True)
    assert verify.returncode == 0 and "Signature verification: ok" in verify.stdout, verify.stdout + verify.stderr
    pe = pefile.PE(str(signed))
    assert pe.OPTIONAL_HEADER.CheckSum == pe.generate_checksum()
    run = wine.run(signed)
    assert (run.exit_code, [(b.icon, b.text) for b in run.boxes]) == (0, [("information", "Signed and sealed.")]), run
    # A signed launcher as the stub: the stale signature is dropped, the rest kept.
    rebuilt = build_launcher(tmp_path / "rebuilt.exe", messages={1: "Again"}, stub=signed, allow_placeholder=True)
    pe = pefile.PE(str(rebuilt))
    security = pe.OPTIONAL_HEADER.DATA_DIRECTORY[pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_SECURITY"]]
    assert (security.VirtualAddress, security.Size) == (0, 0)
    assert pe.OPTIONAL_HEADER.CheckSum == pe.generate_checksum()
    assert inspect_json(rebuilt)["messages"]["21"] == "Signed and sealed."


# ---- Bad input ----------------------------------------------------------------------

def make_truncated_stub(folder):
    data = paths.dist("launcher.exe").read_bytes()
    (folder / "cut.exe").write_bytes(data[:len(data) - 700])
    return folder / "cut.exe"


def make_stub_without_header_room(folder):
    pe = pefile.PE(str(paths.dist("launcher.exe")))
    data = bytearray(pe.__data__)
    slot = pe.sections[-1].get_file_offset() + 40
    data[slot:slot + 40] = b"X" * 40
    (folder / "full.exe").write_bytes(bytes(data))
    return folder / "full.exe"


def make_stub_with_corrupt_resources(folder):
    pe = pefile.PE(str(paths.dist("launcher.exe")))
    directory = pe.OPTIONAL_HEADER.DATA_DIRECTORY[2]
    data = bytearray(pe.__data__)
    at = pe.get_offset_from_rva(directory.VirtualAddress)
    struct.pack_into("<HH", data, at + 12, 0, 0x7000)  # 28672 entries in a small section
    (folder / "corrupt.exe").write_bytes(bytes(data))
    return folder / "corrupt.exe"


def patched_mark(data, pattern, replacement):
    """The launcher's bytes with one line of its mark resource replaced."""
    patched, count = re.subn(re.escape(pattern), replacement, data)
    assert count == 1, f"{pattern!r} found {count} times in the launcher"
    return patched


def make_stub_of_another_product(folder):
    data = patched_mark(paths.dist("launcher.exe").read_bytes(), b"ProductName=Corvane\n", b"ProductName=Corvant\n")
    (folder / "other.exe").write_bytes(data)
    return folder / "other.exe"


def make_stub_of_another_format(folder):
    data = patched_mark(paths.dist("launcher.exe").read_bytes(), b"CorvaneLauncherFormat=1\n",
                        b"CorvaneLauncherFormat=7\n")
    (folder / "format7.exe").write_bytes(data)
    return folder / "format7.exe"


def make_stub_with_overlapping_sections(folder):
    pe = pefile.PE(str(paths.dist("launcher.exe")))
    pe.sections[1].VirtualAddress = pe.sections[0].VirtualAddress + 0x10
    pe.write(str(folder / "overlap.exe"))
    return folder / "overlap.exe"


STUB_MAKERS = {
    "cut": make_truncated_stub,
    "full": make_stub_without_header_room,
    "corrupt": make_stub_with_corrupt_resources,
    "other": make_stub_of_another_product,
    "format7": make_stub_of_another_format,
    "overlap": make_stub_with_overlapping_sections,
}


def setup_files(folder):
    (folder / "a").mkdir()
    (folder / "b").mkdir()
    (folder / "a" / "app.jar").write_bytes(b"one")
    (folder / "b" / "APP.jar").write_bytes(b"two")
    (folder / "odd\\name.jar").write_bytes(b"x")
    (folder / "CON.jar").write_bytes(b"x")
    (folder / "dot.jar.").write_bytes(b"x")
    with open(folder / "huge.jar", "wb") as f:
        f.truncate(1 << 32)  # sparse: 4 GiB, one byte more than an entry can hold
    for name, mib in (("1537mib.jar", 1537), ("3073mib.jar", 3073)):
        with open(folder / name, "wb") as f:
            f.truncate(mib << 20)  # sparse: never read, the size alone is refused
    (folder / "notes.txt").write_text("This is a text file, not a bitmap and not a program.\n" * 3)
    data = write_bmp(folder / "whole.bmp", 40, 40).read_bytes()
    (folder / "cut.bmp").write_bytes(data[:len(data) // 2])
    (folder / "unknown.ini").write_text("[Program]\nName=x\n")
    (folder / "typo.ini").write_text("[Settings]\nJvmOptions=-Xmx1M\nMainClas=a.B\n")
    (folder / "utf16.ini").write_bytes("[Settings]\r\nMainClass=a.B\r\n".encode("utf-16"))
    (folder / "twice.ini").write_text("[SETTINGS]\nmainclass=a.B\nJvmOptions=-Xmx1M\nMAINCLASS=c.D\n")
    (folder / "message.ini").write_text("[messages]\n2=Cannot open %d\n")
    for name in ("\u0160tat.jar", "\u0161TAT.jar", "CONIN$.jar", "com\u00b9.jar", "LPT\u00b3"):
        (folder / name).write_bytes(b"x")
    (folder / "archives.ini").write_text("[Archives]\na/app.jar\n\n; gone\nnone.jar\n")
    (folder / "twice-archive.ini").write_text("[Archives]\na/app.jar\nb/APP.jar\n")
    (folder / "splash.ini").write_text("[Settings]\nMainClass=a.B\n[Splash]\nBitmap=notes.txt\n")
    (folder / "out-archive.ini").write_text("[Archives]\na/app.jar\nout/app.exe\n")
    (folder / "two-bitmaps.ini").write_text("[Splash]\nBitmap=whole.bmp\n[splash]\nbitmap=none\n")
    (folder / "cursor.ico").write_bytes(struct.pack("<HHH", 0, 2, 1) + bytes(16))
    (folder / "empty.ico").write_bytes(struct.pack("<HHH", 0, 1, 0))
    (folder / "past.ico").write_bytes(struct.pack("<HHHBBBBHHII", 0, 1, 1, 16, 16, 0, 0, 1, 4, 296, 22) + bytes(100))
    (folder / "text.ico").write_bytes(struct.pack("<HHHBBBBHHII", 0, 1, 1, 16, 16, 0, 0, 1, 4, 64, 22) + b"x" * 64)
    (folder / "buildkey.ini").write_text("[Build]\nOutput=a.exe\nIcon=a.ico\nSplash=b.bmp\n")
    (folder / "both.ini").write_text("[build]\nArchitecture=x64\nLauncher=stub.exe\n")
    (folder / "arch.ini").write_text("[Build]\nArchitecture=arm64\n")
    (folder / "version.ini").write_text("[Build]\nFileVersion=1.0\nfileversion=2.0\n")
    (folder / "badversion.ini").write_text("[Build]\nProductVersion=v2\n")
    (folder / "quoted-class.ini").write_text('[Settings]\nMainClass="com/example/Main"\n')
    (folder / "bool.ini").write_text("[Settings]\nRemoveExtractedArchives = maybe\n")
    (folder / "icon-missing.ini").write_text("[Build]\nIcon=none.ico\n")
    (folder / "launcher-missing.ini").write_text("\n[Build]\nLauncher=none.exe\n")
    (folder / "launcher-text.ini").write_text("[Build]\nLauncher=notes.txt\n")
    (folder / "output-twice.ini").write_text("[Build]\nOutput=a.exe\n\noutput=b.exe\n")
    (folder / "arch-twice.ini").write_text("[Build]\nArchitecture=x64\nArchitecture=x86\n")
    (folder / "back\\slash.jar").write_bytes(b"x")
    (folder / "backslash.ini").write_text("[Archives]\nback\\slash.jar\n")
    # A PNG image whose header claims 100000 x 100000, listed as 16 x 16.
    forged = b"\x89PNG\r\n\x1a\n" + struct.pack(">I", 13) + b"IHDR" + struct.pack(">IIBBBBB", 100000, 100000, 8, 6, 0, 0, 0)
    forged += b"\0" * 4 + b"\0\0\0\0IEND\xaeB`\x82"
    (folder / "forged.ico").write_bytes(struct.pack("<HHHBBBBHHII", 0, 1, 1, 16, 16, 0, 0, 1, 32, len(forged), 22) + forged)
    # A bitmap image of one plane of 2 bits, a depth icons cannot hold.
    two_bits = struct.pack("<IiiHHIIiiII", 40, 16, 32, 1, 2, 0, 0, 0, 0, 0, 0) + bytes(16 + 64 + 64)
    (folder / "two-bits.ico").write_bytes(struct.pack("<HHHBBBBHHII", 0, 1, 1, 16, 16, 0, 0, 1, 2, len(two_bits), 22)
                                          + two_bits)


# (case, arguments after "build -o OUT", status, error text)
BAD_INPUTS = [
    ("no output", ["--set", "JvmOptions=x"], 2, "no output given"),
    ("unknown option", ["--sett", "JvmOptions=x"], 2, "unknown option --sett"),
    ("option without its value", ["--set"], 2, "--set needs a value"),
    ("setting without a value part", ["--set", "JvmOptions"], 2, "expected NAME=VALUE"),
    ("unknown setting suggests the nearest", ["--set", "JvmOption=x"], 2,
     'unknown setting "JvmOption" (did you mean JvmOptions?)'),
    ("setting id out of range", ["--set", "1046=x"], 2, "setting id out of range (1001-1045)"),
    ("message id out of range", ["--message", "22=x"], 2, "message id out of range (1-21)"),
    ("message id zero", ["--message", "0=x"], 2, "message id out of range (1-21)"),
    ("message id not a number", ["--message", "two=x"], 2, "a message id is a number"),
    ("%s where the launcher passes no text", ["--message", "21=Only %s"], 1,
     "0 text to this message"),
    ("a conversion the launcher cannot fill", ["--message", "2=Error %d"], 1, '"%d" is not a conversion'),
    ("character outside the code page", ["--set", "JvmOptions=-Dx=中"], 1,
     "character U+4E2D is not in the launcher's code page"),
    ("text that is not UTF-8", ["--set", b"JvmOptions=\xff"], 1, "not valid UTF-8"),
    ("value longer than a string-table entry", ["--set", "AppOptions=" + "x" * 65536], 1,
     "65536 characters do not fit a string-table entry"),
    ("empty number setting", ["--set", "ProcessPriority="], 1,
     "--set ProcessPriority: needs a value (an empty number would read as 0)"),
    ("empty boolean setting", ["--set", "1029="], 1,
     "--set AllowMultipleInstances: needs a value (an empty boolean would read as true)"),
    ("placeholder main class", ["--set", "AppOptions=x"], 1,
     "no main class: the launcher would start the placeholder corvane.Placeholder"),
    ("empty main class", ["--set", "MainClass="], 1, "no main class: the launcher would start the placeholder"),
    ("main class longer than 80", ["--set", "MainClass=" + "a" * 81], 1,
     "81 characters, but a main class name has at most 80"),
    ("message longer than its report buffer", ["--message", "2=" + "x" * 4096], 1,
     "4096 characters, but a message the launcher reports holds at most 4095"),
    ("%s with a width", ["--message", "2=Cannot open %20s"], 1, '"%20s" is not a conversion'),
    ("%s with a flag", ["--message", "2=Cannot open %-s"], 1, '"%-s" is not a conversion'),
    ("missing archive", ["--archive", "{d}/none.jar"], 1, "none.jar: no such file"),
    ("archive that is a folder", ["--archive", "{d}/a"], 1, "not a regular file"),
    ("archive name with a backslash", ["--archive", "{d}/odd\\name.jar"], 1,
     'archive {d}/odd\\name.jar: "odd\\name.jar" is not a plain file name (a backslash separates folders'),
    ("archive named like a device", ["--archive", "{d}/CON.jar"], 1, "a Windows device name"),
    ("archive name with a trailing dot", ["--archive", "{d}/dot.jar."], 1, "trailing dot"),
    ("two archives of one name", ["--archive", "{d}/a/app.jar", "--archive", "{d}/b/APP.jar"], 1,
     "is already taken by"),
    ("two archives whose names differ only in the case of a letter beyond Latin-1",
     ["--archive", "{d}/\u0160tat.jar", "--archive", "{d}/\u0161TAT.jar"], 1, "is already taken by"),
    ("archive named like the console input", ["--archive", "{d}/CONIN$.jar"], 1, "a Windows device name"),
    ("archive named like a port with a superscript digit", ["--archive", "{d}/com\u00b9.jar"], 1,
     "a Windows device name"),
    ("archive named like a printer port without extension", ["--archive", "{d}/LPT\u00b3"], 1,
     "a Windows device name"),
    ("archive error from the config file names its line", ["--config", "{d}/archives.ini"], 1,
     "archives.ini:5: archive {d}/none.jar: no such file"),
    ("archive name taken, from the config file", ["--config", "{d}/twice-archive.ini"], 1,
     "twice-archive.ini:3: archive {d}/b/APP.jar: its name \"APP.jar\" is already taken by "
     "{d}/a/app.jar ({d}/twice-archive.ini:2)"),
    ("splash error from the config file names its line", ["--config", "{d}/splash.ini"], 1,
     "splash.ini:4: splash {d}/notes.txt: not a valid BMP file"),
    ("bitmap given twice in a config file", ["--config", "{d}/two-bitmaps.ini"], 1,
     "two-bitmaps.ini:4: [Splash] Bitmap is given twice (first at "),
    ("archive of 4 GiB", ["--archive", "{d}/huge.jar"], 1, "4294967296 bytes is more than an archive entry"),
    ("32-bit image larger than Windows loads", ["--archive", "{d}/1537mib.jar"], 1,
     "image would be 1538 MiB, more than a 32-bit launcher can load (1536 MiB); most of it is "),
    ("64-bit image larger than Windows loads", ["--launcher", "{stub64}", "--archive", "{d}/3073mib.jar"], 1,
     "image would be 3074 MiB, more than a 64-bit launcher can load (3072 MiB); most of it is "),
    ("splash that is not a BMP", ["--splash", "{d}/notes.txt"], 1, "not a valid BMP file (no BM signature)"),
    ("splash with its pixels cut off", ["--splash", "{d}/cut.bmp"], 1, "pixel data cut off"),
    ("missing splash", ["--splash", "{d}/none.bmp"], 1, "none.bmp: no such file"),
    ("stub that is not a PE image", ["--launcher", "{d}/notes.txt"], 1, "not a valid PE image (no MZ signature)"),
    ("truncated stub", ["--launcher", "{cut}"], 1, "section data beyond the end of the file"),
    ("stub with a corrupt resource tree", ["--launcher", "{corrupt}"], 1, "corrupt resource tree"),
    ("stub without room for a section header", ["--launcher", "{full}"], 1, "no room for one more section header"),
    ("missing stub", ["--launcher", "{d}/none.exe"], 1, "none.exe: no such file"),
    ("stub of another product", ["--launcher", "{other}"], 1,
     "other.exe: not a Corvane launcher (it lacks the launcher's mark)"),
    ("stub of another launcher format", ["--launcher", "{format7}"], 1,
     "format7.exe: a launcher of format 7, but this corvane writes format 1"),
    ("stub with overlapping sections", ["--launcher", "{overlap}"], 1, "overlapping sections"),
    ("output over the stub", ["--launcher", "{out}"], 1, "the output would overwrite an input"),
    ("unknown config section", ["--config", "{d}/unknown.ini"], 1, "unknown.ini:1: unknown section [Program]"),
    ("unknown setting in a config file", ["--config", "{d}/typo.ini"], 1,
     'typo.ini:3: unknown setting "MainClas" (did you mean MainClass?)'),
    ("missing config file", ["--config", "{d}/none.ini"], 1, "none.ini: the file cannot be read"),
    ("UTF-16 config file", ["--config", "{d}/utf16.ini"], 1, "utf16.ini: a UTF-16 file (save it as UTF-8)"),
    ("key given twice in a config file, in any case", ["--config", "{d}/twice.ini"], 1,
     "twice.ini:4: setting MAINCLASS is given twice (first at "),
    ("config error names its line", ["--config", "{d}/message.ini"], 1,
     'message.ini:2 message 2: "%d" is not a conversion'),
    ("output over the config file", ["--config", "{out}"], 1, "the output would overwrite an input"),
    ("output over an archive of the config file", ["--config", "{d}/out-archive.ini"], 1,
     "the output would overwrite an input ({d}/out/app.exe, named at {d}/out-archive.ini:3)"),
    ("output that is a folder", ["-o", "{d}/a"], 1, "a: not a file (a folder?)"),
    ("output below a file", ["-o", "{d}/notes.txt/app.exe"], 1,
     "notes.txt: a file, not a folder, so the output {d}/notes.txt/app.exe cannot go below it"),
    ("no suggestion for a name far from every setting", ["--set", "Zzzzzz=x"], 2,
     'unknown setting "Zzzzzz" (corvane build --help lists the ids)'),
    ("icon that is a text file", ["--icon", "{d}/notes.txt"], 1, "notes.txt: not a valid icon file (no icon header)"),
    ("icon that is a cursor", ["--icon", "{d}/cursor.ico"], 1, "cursor.ico: a cursor file, not an icon"),
    ("icon without images", ["--icon", "{d}/empty.ico"], 1, "empty.ico: the icon file holds no images"),
    ("icon image past the end", ["--icon", "{d}/past.ico"], 1,
     "past.ico: image 1 (296 bytes at offset 22) runs past the end of the file"),
    ("icon image that is no image", ["--icon", "{d}/text.ico"], 1,
     "text.ico: image 1 is neither a PNG image nor a bitmap"),
    ("missing icon", ["--icon", "{d}/none.ico"], 1, "none.ico: no such file"),
    ("output over the icon", ["--icon", "{out}"], 1, "the output would overwrite an input"),
    ("unknown version field", ["--version-info", "Version=1"], 2,
     "--version-info Version: unknown field (FileVersion, ProductVersion, "),
    ("version field in the wrong case", ["--version-info", "fileversion=1"], 2, "fileversion: unknown field"),
    ("version field without a value part", ["--version-info", "FileVersion"], 2, "expected KEY=VALUE"),
    ("file version that is no number", ["--version-info", "FileVersion=beta"], 1,
     "--version-info FileVersion=beta: does not begin with a version number"),
    ("product version part above 65535", ["--version-info", "ProductVersion=1.65536"], 1,
     "ProductVersion=1.65536: does not begin with a version number"),
    ("file version of five numbers", ["--version-info", "FileVersion=1.2.3.4.5"], 1,
     "FileVersion=1.2.3.4.5: does not begin"),
    ("version text that is not UTF-8", ["--version-info", b"ProductName=\xff"], 1,
     "--version-info ProductName: not valid UTF-8"),
    ("unknown architecture", ["--arch", "x86_64"], 2, "--arch x86_64: expected x86 or x64"),
    ("launcher and architecture", ["--arch", "x64"], 2, "give --launcher or --arch, not both"),
    ("verbose and quiet", ["--verbose", "--quiet"], 2, "give --verbose or --quiet, not both"),
    ("unknown key in [Build]", ["--config", "{d}/buildkey.ini"], 1,
     "buildkey.ini:4: unknown key Splash in [Build] (Output, Launcher, Architecture, Icon, FileVersion"),
    ("launcher and architecture in [Build]", ["--config", "{d}/both.ini"], 1,
     "both.ini:3: give Launcher or Architecture, not both"),
    ("unknown architecture in [Build]", ["--config", "{d}/arch.ini"], 1,
     "arch.ini:2: Architecture=arm64: expected x86 or x64"),
    ("version field given twice in [Build]", ["--config", "{d}/version.ini"], 1,
     "version.ini:3: FileVersion is given twice (first at "),
    ("file version in [Build] that is no number", ["--config", "{d}/badversion.ini"], 1,
     "badversion.ini:2: ProductVersion=v2: does not begin with a version number"),
    ("--check with an icon that is no icon", ["--check", "--icon", "{d}/notes.txt"], 1, "not a valid icon file"),
    # Booleans and numbers: only what the launcher reads as meant.
    ("boolean that the launcher would read as true", ["--set", "AllowMultipleInstances=false2"], 1,
     "--set AllowMultipleInstances=false2: AllowMultipleInstances takes 0 or 1 (true, false, yes, no: "
     "stored as 1 and 0)"),
    ("boolean 2", ["--set", "RemoveExtractedArchives=2"], 1,
     "--set RemoveExtractedArchives=2: RemoveExtractedArchives takes 0 or 1"),
    ("boolean in a config file", ["--config", "{d}/bool.ini"], 1,
     "bool.ini:2 RemoveExtractedArchives=maybe: RemoveExtractedArchives takes 0 or 1"),
    ("number in words", ["--set", "ExtractLocation=two"], 1,
     "--set ExtractLocation=two: ExtractLocation takes a whole number from 0 to 2"),
    ("number above its range", ["--set", "ProcessPriority=9"], 1,
     "--set ProcessPriority=9: ProcessPriority takes a whole number from 0 to 5"),
    ("negative number", ["--set", "ProcessPriority=-1"], 1, "ProcessPriority=-1: ProcessPriority takes a whole"),
    ("number beyond 32 bits", ["--set", "SplashTimeout=99999999999"], 1,
     "SplashTimeout=99999999999: SplashTimeout takes a whole number from 0 to 2147483"),
    ("number with a blank", ["--set", "StdOutRedirect= 1"], 1, "StdOutRedirect takes a whole number from 0 to 2"),
    ("number setting by id", ["--set", "1026=3"], 1, "--set StdErrRedirect=3: StdErrRedirect takes a whole number"),
    # The main class: a Java binary name in dotted form.
    ("main class with slashes", ["--set", "MainClass=com/example/Main"], 1,
     "--set MainClass=com/example/Main: not a Java class name (it holds a slash"),
    ("main class with a trailing blank", ["--set", "MainClass=com.example.Main "], 1, "(it holds a blank)"),
    ("main class with a blank", ["--set", "MainClass=com example"], 1, "(it holds a blank)"),
    ("main class of two dots", ["--set", "MainClass=.."], 1, "(it has an empty name between its dots"),
    ("main class ending in a dot", ["--set", "MainClass=a.a.a."], 1, "(it has an empty name between its dots"),
    ("main class with a control character", ["--set", "MainClass=a.\x01b"], 1, "(it holds a control character)"),
    ("main class part beginning with a digit", ["--set", "MainClass=com.1st.Main"], 1, "begins with a digit"),
    ("main class with a hyphen", ["--set", "MainClass=com.my-app.Main"], 1, "that Java names cannot hold"),
    ("main class in quotes in a config file, quotes taken off", ["--config", "{d}/quoted-class.ini"], 1,
     "quoted-class.ini:2 MainClass=com/example/Main: not a Java class name"),
    # Where a [Build] entry was given, and the command line's own mistakes.
    ("missing icon of [Build] names its line", ["--config", "{d}/icon-missing.ini"], 1,
     "corvane: {d}/icon-missing.ini:2: icon {d}/none.ico: no such file"),
    ("missing launcher of [Build] names its line", ["--config", "{d}/launcher-missing.ini"], 1,
     "corvane: {d}/launcher-missing.ini:3: {d}/none.exe: no such file"),
    ("broken launcher of [Build] names its line", ["--config", "{d}/launcher-text.ini"], 1,
     "corvane: {d}/launcher-text.ini:2: {d}/notes.txt: not a valid PE image (no MZ signature)"),
    ("output given twice names the first", ["--config", "{d}/output-twice.ini"], 1,
     "output-twice.ini:4: output is given twice (first at {d}/output-twice.ini:2)"),
    ("architecture given twice names the first", ["--config", "{d}/arch-twice.ini"], 1,
     "arch-twice.ini:3: Architecture is given twice (first at {d}/arch-twice.ini:2)"),
    ("second --config", ["--config", "{d}/bool.ini", "--config", "{d}/arch.ini"], 2,
     "--config is given twice ({d}/bool.ini and {d}/arch.ini)"),
    ("output to standard output", ["-o", "-"], 2, "-o -: a launcher is written to a file, not to standard output"),
    ("archive of a config file whose name holds a backslash", ["--config", "{d}/backslash.ini"], 1,
     'backslash.ini:2: archive {d}/back\\slash.jar: "back\\slash.jar" is not a plain file name (a backslash '
     "separates folders"),
    # Icons.
    ("PNG icon image whose header differs from the directory", ["--icon", "{d}/forged.ico"], 1,
     "forged.ico: image 1 is a PNG image of 100000 x 100000, but the icon's directory lists it as 16 x 16"),
    ("icon image of one plane of 2 bits", ["--icon", "{d}/two-bits.ico"], 1, "image 1 has 1 plane of 2 bits"),
]


PLACEHOLDER_CASES = {"placeholder main class", "empty main class"}
# The config file names the stub: the command line gives none.
CONFIG_STUB_CASES = {"missing launcher of [Build] names its line", "broken launcher of [Build] names its line"}


@pytest.mark.parametrize("case,arguments,status,error", BAD_INPUTS, ids=[c[0] for c in BAD_INPUTS])
def test_bad_input_fails_with_one_clear_line_and_no_output(tmp_path, case, arguments, status, error):
    setup_files(tmp_path)
    out_folder = tmp_path / "out"
    out_folder.mkdir()
    out = out_folder / "app.exe"
    places = {"d": str(tmp_path), "out": str(out), "stub64": str(paths.dist("launcher64.exe"))}
    stub = str(paths.dist("launcher.exe"))
    for name, make in STUB_MAKERS.items():
        if any("{%s}" % name in str(a) for a in arguments):
            places[name] = str(make(tmp_path))
    if case == "output over the stub":
        shutil.copy(stub, out)
    if case == "output over the config file":
        out.write_text("[Settings]\nMainClass=a.B\n")
    if case == "output over an archive of the config file":
        out.write_bytes(b"an archive")
    if case == "output over the icon":
        shutil.copy(REPO / "resources" / "launcher.ico", out)
    before = out.read_bytes() if out.exists() else None
    args = [a.format(**places) if isinstance(a, str) else a for a in arguments]
    if "--launcher" not in args and case not in CONFIG_STUB_CASES:
        args = ["--launcher", stub] + args
    if case not in PLACEHOLDER_CASES:
        args = ["--set", "MainClass=app.Main"] + args
    if case != "no output":
        args = ["-o", str(out)] + args
    result = subprocess.run([str(corvane()), "build", *args], capture_output=True, timeout=60)
    stderr = result.stderr.decode("utf-8", "replace")
    lines = [line for line in stderr.splitlines() if not line.startswith("(corvane build --help")]
    assert (result.returncode, len(lines)) == (status, 1), f"{case}: {stderr!r}"
    error = error.format(**places)
    assert lines[0].startswith("corvane: ") and error in lines[0], f"{case}: {lines[0]!r} lacks {error!r}"
    if before is None:
        assert list(out_folder.iterdir()) == [], f"{case}: output left behind"
    else:
        assert out.read_bytes() == before and len(list(out_folder.iterdir())) == 1, f"{case}: output changed"


@pytest.mark.parametrize("number", [signal.SIGINT, signal.SIGTERM, signal.SIGHUP, signal.SIGQUIT],
                         ids=lambda n: n.name)
def test_a_signal_during_the_write_removes_the_temporary_file(tmp_path, number):
    big = tmp_path / "big.jar"
    with open(big, "wb") as f:
        f.truncate(3000 << 20)  # sparse, and seconds of writing: the signal comes long before the end
    out_folder = tmp_path / "out"
    out_folder.mkdir()
    build = subprocess.Popen([str(corvane()), "build", "-o", str(out_folder / "app.exe"), "--launcher",
                              str(paths.dist("launcher64.exe")), "--allow-placeholder", "--archive", str(big)],
                             stderr=subprocess.PIPE,  # SIGQUIT would leave a core file
                             preexec_fn=lambda: resource.setrlimit(resource.RLIMIT_CORE, (0, 0)))
    deadline = time.monotonic() + 30
    while not list(out_folder.iterdir()):
        assert build.poll() is None and time.monotonic() < deadline, "no temporary file appeared"
        time.sleep(0.002)
    build.send_signal(number)
    build.wait(timeout=60)
    assert build.returncode == -number, build.stderr.read()
    assert list(out_folder.iterdir()) == []


def test_default_stub_is_the_launcher_beside_the_tool(tmp_path):
    tool = tmp_path / "corvane"
    shutil.copy(corvane(), tool)
    alone = subprocess.run([str(tool), "build", "-o", str(tmp_path / "a.exe"), "--allow-placeholder"],
                           capture_output=True, text=True)
    assert alone.returncode == 1 and "no prebuilt launcher at" in alone.stderr, alone.stderr
    shutil.copy(paths.dist("launcher.exe"), tmp_path / "launcher.exe")
    beside = subprocess.run([str(tool), "build", "-o", str(tmp_path / "a.exe"), "--allow-placeholder",
                             "--set", "AppOptions=x"],
                            capture_output=True, text=True)
    assert beside.returncode == 0, beside.stderr
    assert inspect_json(tmp_path / "a.exe")["settings"]["AppOptions"] == "x"


# (name, archive size, alignment of the section's file offset, of the archive's bytes)
SECTION_PLACES = [
    ("small", 1000, 512, 1),
    ("large", 1 << 20, 4096, 1),
    # Long enough to be copied file to file: the bytes start on a 64 KiB block.
    ("long", 5 << 20, 64 << 10, 64 << 10),
]


@pytest.mark.parametrize("arch", sorted(STUBS))
def test_a_large_resource_section_starts_on_a_page_and_a_small_one_does_not(tmp_path, arch):
    for name, size, section_alignment, bytes_alignment in SECTION_PLACES:
        jar = write_archive(tmp_path / name / "app.jar", size, name.encode(), 1_600_000_000 * 10**9)
        built = build_launcher(tmp_path / name / "app.exe", archives=[jar], arch=arch, allow_placeholder=True)
        pe = pefile.PE(str(built))
        assert pe.OPTIONAL_HEADER.CheckSum == pe.generate_checksum(), name
        resources = [s for s in pe.sections if s.Name.rstrip(b"\0") == b".rsrc"]
        assert len(resources) == 1, name
        section = resources[0].PointerToRawData
        alignment = pe.OPTIONAL_HEADER.FileAlignment
        before = max(s.PointerToRawData + s.SizeOfRawData for s in pe.sections if s is not resources[0])
        gap = section - (before + alignment - 1) // alignment * alignment
        assert section % section_alignment == 0 and gap < section_alignment, (name, section, gap)
        if name == "small":
            assert gap == 0, (name, gap)
        assert inspect_json(built)["archives"][0]["size"] == size, name
        # The archive's bytes are where the table says, as pefile finds them.
        at = pe.__data__.find(jar.read_bytes(), section)
        assert at >= 0, name
        assert at % bytes_alignment == 0, (name, at)


def version_strings(exe):
    """The string tables of a file's version information, as pefile reads them."""
    pe = pefile.PE(str(exe))
    strings = {}
    for info in (entry for group in getattr(pe, "FileInfo", []) for entry in group):
        for table in getattr(info, "StringTable", []):
            strings.update({k.decode(): v.decode() for k, v in table.entries.items()})
    return strings


MARK = b"ProductName=Corvane\nCorvaneLauncherFormat=1\n"


def mark_resource(exe):
    """The bytes of resource "CORVANEMARK" 1 as pefile finds them, or None."""
    pe = pefile.PE(str(exe))
    for type_entry in pe.DIRECTORY_ENTRY_RESOURCE.entries:
        if type_entry.name is not None and str(type_entry.name) == "CORVANEMARK":
            for name_entry in type_entry.directory.entries:
                if name_entry.id == 1:
                    data = name_entry.directory.entries[0].data.struct
                    return pe.get_data(data.OffsetToData, data.Size)
    return None


@pytest.mark.parametrize("stub", sorted(STUBS.values()))
def test_launchers_carry_the_mark_through_a_build(tmp_path, stub):
    assert mark_resource(paths.dist(stub)) == MARK
    assert version_strings(paths.dist(stub)) == {"ProductName": "Corvane"}
    built = build_launcher(tmp_path / "app.exe", settings={"AppOptions": "x"}, stub=paths.dist(stub),
                           allow_placeholder=True)
    assert (mark_resource(built), version_strings(built)) == (MARK, {"ProductName": "Corvane"})
    # The application's version information replaces the launcher's; the mark stays,
    # so the output serves as a stub again.
    named = tmp_path / "named.exe"
    result = run_corvane("build", "-o", named, "--launcher", built, "--allow-placeholder",
                         "--version-info", "ProductName=Named")
    assert result.returncode == 0, result.stderr
    assert (mark_resource(named), version_strings(named)) == (MARK, {"ProductName": "Named"})
    again = run_corvane("build", "-o", tmp_path / "again.exe", "--launcher", named, "--allow-placeholder")
    assert again.returncode == 0, again.stderr
    assert mark_resource(tmp_path / "again.exe") == MARK


def test_inspect_json_is_valid_for_a_file_name_that_is_not_utf8(tmp_path):
    exe = os.path.join(os.fsencode(tmp_path), b"caf\xe9.exe")
    shutil.copy(paths.dist("launcher.exe"), exe)
    result = subprocess.run([str(corvane()), "inspect", "--json", exe], capture_output=True, timeout=60)
    assert result.returncode == 0, result.stderr
    assert json.loads(result.stdout.decode("utf-8"))["file"].endswith("caf\u00e9.exe")


def test_inspect_of_a_program_that_is_no_launcher_fails(tmp_path):
    result = run_corvane("inspect", make_stub_of_another_product(tmp_path))
    assert (result.returncode, result.stdout) == (1, ""), result
    assert "not a Corvane launcher" in result.stderr, result.stderr
    marked = run_corvane("inspect", "--json", paths.dist("launcher.exe"))
    assert marked.returncode == 0, marked.stderr


HELP_CASES = [
    ("--help", 0, "usage: corvane build"),
    ("--version", 0, "corvane 0."),
    ("build --help", 0, "--message ID=TEXT"),
    ("build --help", 0, "SOURCE_DATE_EPOCH, when set, makes a build reproducible"),
    ("build --help", 0, "at most 1536 MiB with a 32-bit stub and 3072 MiB with a\n64-bit one"),
    ("--help", 0, "Exit status: 0 success; 2 a malformed command line"),
    ("build --help", 0, "Exit status: 0 written; 2 a malformed command line"),
    ("--help", 0, "corvane settings"),
    ("build --help", 0, "--version-info KEY=VALUE"),
    ("build --help", 0, "The command line wins"),
    ("settings --help", 0, "usage: corvane settings"),
    ("frobnicate", 2, "unknown command frobnicate"),
    ("inspect", 2, "no launcher given"),
]


@pytest.mark.parametrize("arguments,status,text", HELP_CASES, ids=[c[0] for c in HELP_CASES])
def test_help_version_and_commands(arguments, status, text):
    result = run_corvane(*arguments.split())
    assert result.returncode == status and text in result.stdout + result.stderr, result
