"""What corvane refuses or warns of before a launcher could misread it, and the answers
both tools give alike: settings as the launcher reads them, a main class in quotes,
one INI file on Linux and Windows (backslashes, drive roots, other paths to one file),
output that never ends cut, a --check that knows a read-only folder, the stub's
architecture, long extraction paths, and damaged launchers that inspect refuses."""

import json
import os
import resource
import shutil
import signal
import struct
import subprocess
import time

import pefile
import pytest

from harness import paths
from harness.generator import corvane, run_corvane

FULL_DISK = "corvane: standard output: write error: No space left on device"


def build(*args, cwd=None):
    result = subprocess.run([str(corvane()), "build", *[str(a) for a in args]], capture_output=True, text=True,
                            timeout=120, cwd=cwd)
    assert result.returncode == 0, result.stderr
    return result


def inspect(exe):
    result = run_corvane("inspect", "--json", exe)
    assert result.returncode == 0, result.stderr
    return json.loads(result.stdout)


def tools_folder(folder):
    """corvane.exe beside both prebuilt launchers, as the package holds them."""
    folder.mkdir(parents=True, exist_ok=True)
    for name in ("corvane.exe", "launcher.exe", "launcher64.exe"):
        shutil.copy(paths.dist(name), folder / name)
    return folder


def windows_build(wine, tools, args, cwd=None):
    return wine.run(tools / "corvane.exe", ["build", *[str(a) for a in args]], cwd=cwd, timeout=60)


# ---- Booleans, numbers and the main class as stored -------------------------------------

# (value given, value stored) for a boolean and a number; refused values are rows of
# the bad-input table of test_generator.py.
STORED_CASES = [
    ("RemoveExtractedArchives", "1", "1"),
    ("RemoveExtractedArchives", "0", "0"),
    ("RemoveExtractedArchives", "true", "1"),
    ("RemoveExtractedArchives", "FALSE", "0"),
    ("AllowMultipleInstances", "Yes", "1"),
    ("AllowMultipleInstances", "no", "0"),
    ("ExtractLocation", "0", "0"),
    ("ExtractLocation", "2", "2"),
    ("ProcessPriority", "05", "5"),
    ("SplashTimeout", "2147483", "2147483"),
    ("StdOutRedirect", "000", "0"),
]


@pytest.mark.parametrize("name,given,stored", STORED_CASES, ids=[f"{n}={g}" for n, g, _ in STORED_CASES])
def test_booleans_and_numbers_are_stored_as_the_launcher_reads_them(tmp_path, name, given, stored):
    out = tmp_path / "app.exe"
    build("-o", out, "--launcher", paths.dist("launcher.exe"), "--set", "MainClass=app.Main",
          "--set", f"{name}={given}")
    assert inspect(out)["settings"][name] == stored, (name, given)


def test_ini_values_lose_their_quotes_as_windows_reads_them(tmp_path):
    (tmp_path / "lib").mkdir()
    (tmp_path / "lib" / "my app.jar").write_bytes(b"jar")
    config = tmp_path / "app.ini"
    # Windows takes off a quote at each end, whatever lies between ("a" "b" is a" "b).
    config.write_text("[Settings]\nMainClass=\"com.example.Main\"\nJvmOptions='-Xmx1g -Dq=\"x\"'\n"
                      "AppOptions=\"unbalanced\nStaticOptions=\"a\" \"b\"\nAllowMultipleInstances = 'yes'\n"
                      "[Archives]\n\"lib/my app.jar\"\n[Build]\nProductName=\"Quoted\"\n", encoding="utf-8")
    out = tmp_path / "app.exe"
    build("--config", config, "-o", out, "--launcher", paths.dist("launcher.exe"))
    facts = inspect(out)
    assert facts["mainClass"] == "com.example.Main"
    assert {k: facts["settings"][k] for k in ("JvmOptions", "AppOptions", "StaticOptions", "AllowMultipleInstances")} \
        == {"JvmOptions": '-Xmx1g -Dq="x"', "AppOptions": '"unbalanced', "StaticOptions": 'a" "b',
            "AllowMultipleInstances": "1"}
    assert [a["name"] for a in facts["archives"]] == ["my app.jar"]
    assert facts["versionInfo"]["strings"] == {"ProductName": "Quoted"}


# ---- Standard output that cannot be written ----------------------------------------------

FULL_CASES = ["inspect", "inspect --json", "settings", "--help", "build --help", "--version", "build summary"]


@pytest.mark.parametrize("case", FULL_CASES)
def test_output_into_a_full_disk_fails_with_one_line(tmp_path, case):
    if case == "build summary":
        arguments = ["build", "-o", str(tmp_path / "app.exe"), "--launcher", str(paths.dist("launcher.exe")),
                     "--allow-placeholder", "--set", "JvmSearchOrder=0123456"]
    elif case.startswith("inspect"):
        arguments = case.split() + [str(paths.dist("launcher.exe"))]
    else:
        arguments = case.split()
    with open("/dev/full", "w") as full:
        result = subprocess.run([str(corvane()), *arguments], stdout=full, stderr=subprocess.PIPE, text=True,
                                timeout=60)
    assert (result.returncode, result.stderr.splitlines()) == (1, [FULL_DISK]), (case, result.stderr)
    # The same into a file that takes it: status 0 and nothing on standard error.
    whole = subprocess.run([str(corvane()), *arguments], capture_output=True, text=True, timeout=60)
    assert (whole.returncode, whole.stderr) == (0, ""), (case, whole.stderr)


# ---- --check and the output's folder -----------------------------------------------------

def test_check_refuses_a_read_only_folder_and_leaves_a_writable_one_empty(tmp_path):
    folder = tmp_path / "ro"
    folder.mkdir()
    tool, stub = str(corvane()), str(paths.dist("launcher.exe"))
    script = ('mount -t tmpfs -o ro,size=64k tmpfs "$1" && "$2" build --check -o "$1/app.exe" --launcher "$3" '
              '--allow-placeholder; echo "status $?"')
    result = subprocess.run(["unshare", "--mount", "sh", "-c", script, "check", str(folder), tool, stub],
                            capture_output=True, text=True, timeout=60)
    assert result.stdout.splitlines()[-1:] == ["status 1"], (result.stdout, result.stderr)
    assert result.stderr.splitlines() == [
        f"corvane: {folder}: no file can be created in this folder: Read-only file system"], result.stderr
    writable = tmp_path / "rw"
    writable.mkdir()
    checked = run_corvane("build", "--check", "-o", writable / "app.exe", "--launcher", stub, "--allow-placeholder")
    assert checked.returncode == 0, checked.stderr
    assert list(writable.iterdir()) == [], "--check left a file behind"


# ---- The stub of --arch ----------------------------------------------------------------------

ARCH_CASES = [
    # (case, file copied as launcher.exe, as launcher64.exe, arguments, error or None)
    ("x86 asked, x64 stub in its place", "launcher64.exe", "launcher64.exe", ["--arch", "x86"],
     "launcher.exe: a launcher for x64 (machine 0x8664), but the architecture asks for x86"),
    ("default, x64 stub in the x86 place", "launcher64.exe", "launcher64.exe", [],
     "launcher.exe: a launcher for x64 (machine 0x8664), but the default architecture asks for x86"),
    ("x64 asked, x86 stub in its place", "launcher.exe", "launcher.exe", ["--arch", "x64"],
     "launcher64.exe: a launcher for x86 (machine 0x014c), but the architecture asks for x64"),
    ("each in its place", "launcher.exe", "launcher64.exe", ["--arch", "x64"], None),
]


@pytest.mark.parametrize("case,as32,as64,arguments,error", ARCH_CASES, ids=[c[0] for c in ARCH_CASES])
def test_arch_refuses_a_stub_of_the_other_machine(tmp_path, case, as32, as64, arguments, error):
    tools = tmp_path / "tools"
    tools.mkdir()
    shutil.copy(corvane(), tools / "corvane")
    shutil.copy(paths.dist(as32), tools / "launcher.exe")
    shutil.copy(paths.dist(as64), tools / "launcher64.exe")
    out = tmp_path / "app.exe"
    result = subprocess.run([str(tools / "corvane"), "build", "-o", str(out), "--allow-placeholder", *arguments],
                            capture_output=True, text=True, timeout=60)
    if error is None:
        assert result.returncode == 0, (case, result.stderr)
        assert pefile.PE(str(out)).FILE_HEADER.Machine == 0x8664, case
        return
    assert (result.returncode, len(result.stderr.splitlines())) == (1, 1), (case, result.stderr)
    assert error in result.stderr, (case, result.stderr, error)
    assert not out.exists(), case


# ---- Extraction paths longer than Windows opens --------------------------------------------

WARNING = ("corvane: warning: with ExtractLocation {where} the longest path of an extracted archive would be "
           "{length} characters (assuming the {folder}), more than the 259 Windows opens: use shorter "
           "archive names{more}")
TEMPORARY = r"temporary folder C:\Users\<20 characters>\AppData\Local\Temp\, 49 characters"
LAUNCHER = r"launcher folder C:\Program Files (x86)\<20 characters>, 43 characters"
ALTERNATIVES = ", a shorter main class or ExtractLocation 0"
LONG_PATH_CASES = [
    # (case, ExtractLocation, main class, archive name length, expected warning or None)
    # 49 + 2 x 3 + 1 + 203 = 259: the longest that opens.
    ("temporary folder, just short enough", "2", "a.B", 203, None),
    ("temporary folder, one too long", "2", "a.B", 204,
     WARNING.format(where=2, length=260, folder=TEMPORARY, more=ALTERNATIVES)),
    # The main class counts twice: 80 characters stored as 160 digits.
    ("temporary folder, a long main class", "2", "a." + "b" * 78, 60,
     WARNING.format(where=2, length=270, folder=TEMPORARY, more=ALTERNATIVES)),
    ("launcher folder, a 215-character name", "0", "a.B", 215, None),
    ("launcher folder, a 216-character name", "0", "a.B", 216,
     WARNING.format(where=0, length=260, folder=LAUNCHER, more="")),
    ("subfolder of the launcher folder", "1", "a.B", 209,
     WARNING.format(where=1, length=260, folder=LAUNCHER, more=ALTERNATIVES)),
]


@pytest.mark.parametrize("case,where,main,length,warning", LONG_PATH_CASES, ids=[c[0] for c in LONG_PATH_CASES])
def test_a_launcher_whose_archive_paths_windows_cannot_open_is_warned_of(tmp_path, case, where, main, length,
                                                                          warning):
    archive = tmp_path / ("n" * (length - 4) + ".jar")
    archive.write_bytes(b"jar")
    out = tmp_path / "app.exe"
    result = build("-o", out, "--launcher", paths.dist("launcher.exe"), "--set", f"MainClass={main}",
                   "--set", f"ExtractLocation={where}", "--set", "JvmSearchOrder=0123456", "--archive", archive)
    assert result.stderr.splitlines() == ([warning] if warning else []), case
    assert out.exists(), case


# ---- Smaller faults -----------------------------------------------------------------------

def test_an_existing_output_keeps_its_mode_and_a_new_one_is_executable(tmp_path):
    stub = paths.dist("launcher.exe")
    old = tmp_path / "old.exe"
    old.write_bytes(b"an older launcher")
    os.chmod(old, 0o640)
    build("-o", old, "--launcher", stub, "--allow-placeholder")
    new = tmp_path / "new.exe"
    build("-o", new, "--launcher", stub, "--allow-placeholder")
    umask = os.umask(0)
    os.umask(umask)
    assert (oct(old.stat().st_mode & 0o7777), oct(new.stat().st_mode & 0o7777)) == (oct(0o640), oct(0o755 & ~umask))


def test_version_numbers_with_leading_zeros(tmp_path):
    out = tmp_path / "app.exe"
    build("-o", out, "--launcher", paths.dist("launcher.exe"), "--allow-placeholder",
          "--version-info", "FileVersion=00000001.0002", "--version-info", "ProductVersion=0000065535")
    version = inspect(out)["versionInfo"]
    assert (version["fileVersion"], version["productVersion"]) == ("1.2.0.0", "65535.0.0.0"), version


def test_an_empty_archives_section_leaves_a_launcher_without_archives(tmp_path):
    jar = tmp_path / "app.jar"
    jar.write_bytes(b"jar")
    stub = tmp_path / "stub.exe"
    build("-o", stub, "--launcher", paths.dist("launcher.exe"), "--allow-placeholder", "--archive", jar)
    config = tmp_path / "app.ini"
    config.write_text("[Archives]\n; none\n")
    out = tmp_path / "app.exe"
    result = build("--config", config, "-o", out, "--launcher", stub, "--allow-placeholder")
    assert result.stdout.rstrip().endswith(", 0 archives"), result.stdout
    assert (inspect(stub)["archives"][0]["name"], inspect(out)["archives"]) == ("app.jar", [])


# ---- Damaged launchers that inspect refuses --------------------------------------------------

def patched_icon_group(exe, out, size):
    """exe with the size of the first entry of icon group 1 set to size."""
    pe = pefile.PE(str(exe))
    group = [kind for kind in pe.DIRECTORY_ENTRY_RESOURCE.entries if kind.id == 14][0]
    entry = group.directory.entries[0].directory.entries[0].data.struct
    data = bytearray(pe.__data__)
    at = pe.get_offset_from_rva(entry.OffsetToData) + 6 + 8  # header, then width ... bit count
    data[at:at + 4] = struct.pack("<I", size)
    out.write_bytes(bytes(data))
    return out


def limited_memory():
    limit = 1536 << 20  # an address space the 4 GiB an entry may declare does not fit
    resource.setrlimit(resource.RLIMIT_AS, (limit, limit))


@pytest.mark.parametrize("arch", ["i686", "x86_64"])
def test_inspect_refuses_an_icon_group_that_declares_more_than_the_file_holds(tmp_path, arch):
    stub = paths.dist("launcher.exe" if arch == "i686" else "launcher64.exe")
    damaged = patched_icon_group(stub, tmp_path / "damaged.exe", 0xFFFFFFF0)
    size = damaged.stat().st_size
    for options in ([], ["--json"]):
        result = subprocess.run([str(corvane()), "inspect", *options, str(damaged)], capture_output=True, text=True,
                                timeout=60, preexec_fn=limited_memory)
        assert (result.returncode, result.stdout, result.stderr.splitlines()) == (1, "", [
            f"corvane: {damaged}: corrupt icon group (image 1 declares 4294967280 bytes, the file holds {size})"]), \
            (options, result)
    # The largest size the file holds is still shown as declared.
    held = patched_icon_group(stub, tmp_path / "held.exe", size)
    assert inspect(held)["icon"]["images"][0]["size"] == size


# ---- The same INI file and the same answers on Windows --------------------------------------

def write_project(folder):
    """A project whose INI file writes its paths with backslashes, as on Windows."""
    sub = folder / "d1"
    sub.mkdir(parents=True)
    (sub / "x.jar").write_bytes(b"jar bytes")
    os.utime(sub / "x.jar", ns=(1_700_000_000 * 10**9, 1_700_000_000 * 10**9))
    shutil.copy(paths.REPO / "resources" / "launcher.ico", sub / "app.ico")
    config = folder / "app.ini"
    config.write_text("[Build]\nOutput=d1\\out\\win.exe\nIcon=d1\\app.ico\n[Settings]\nMainClass=com.example.Main\n"
                      "[Archives]\nd1\\x.jar\n", encoding="utf-8")
    (sub / "out").mkdir()
    return config, sub / "out" / "win.exe"


def test_one_ini_file_with_backslashes_builds_the_same_launcher_on_both_systems(wine, tmp_path):
    config, out = write_project(tmp_path / "project")
    linux = build("--config", config)
    assert out.exists(), linux.stdout
    assert [a["name"] for a in inspect(out)["archives"]] == ["x.jar"]
    linux_bytes = out.read_bytes()
    out.unlink()
    # --archive takes the backslash as well; the command line's archive wins.
    again = build("--config", config, "-o", out, "--archive", str(tmp_path / "project") + "\\d1\\x.jar")
    assert out.read_bytes() == linux_bytes, again.stdout
    out.unlink()
    tools = tools_folder(tmp_path / "tools")
    run = windows_build(wine, tools, ["--config", wine.win_path(config)])
    assert run.exit_code == 0, run
    assert out.read_bytes() == linux_bytes, "the Windows tool wrote another launcher from the same INI file"


def test_the_windows_tool_refuses_an_output_that_reaches_an_input_by_another_path(wine, tmp_path):
    folder = tmp_path / "w"
    folder.mkdir()
    (folder / "in.jar").write_bytes(b"the archive")
    (tmp_path / "link").symlink_to(folder, target_is_directory=True)
    drive = wine.path / "dosdevices" / "y:"
    drive.symlink_to(folder, target_is_directory=True)
    other = tmp_path / "other"
    other.mkdir()
    (other / "in.jar").write_bytes(b"another archive")
    tools = tools_folder(tmp_path / "tools")
    archive = wine.win_path(folder / "in.jar")
    cases = [
        # (case, output, archive, refused)
        ("another drive letter", archive, "Y:\\in.jar", True),
        ("a symbolic link to the folder", wine.win_path(tmp_path / "link") + "\\in.jar", archive, True),
        ("the drive root of the other letter", "Y:\\in.jar", archive, True),
        ("the path in other case", archive.upper(), archive, True),
        ("another file of the same name", wine.win_path(other / "in.jar"), archive, False),
    ]
    try:
        for case, output, given, refused in cases:
            run = windows_build(wine, tools, ["-o", output, "--archive", given, "--allow-placeholder"])
            if refused:
                assert run.exit_code == 1, (case, run)
                assert b"the output would overwrite an input" in run.stderr, (case, run)
                assert (folder / "in.jar").read_bytes() == b"the archive", case
            else:
                assert run.exit_code == 0, (case, run)
                assert (other / "in.jar").read_bytes()[:2] == b"MZ", case
        # The Linux tool gives the same answers for the link.
        linux = run_corvane("build", "-o", tmp_path / "link" / "in.jar", "--archive", folder / "in.jar",
                            "--launcher", paths.dist("launcher.exe"), "--allow-placeholder")
        assert linux.returncode == 1 and "the output would overwrite an input" in linux.stderr, linux.stderr
    finally:
        drive.unlink()


def test_the_windows_tool_writes_at_a_drive_root_and_behind_a_long_path_prefix(wine, tmp_path):
    tools = tools_folder(tmp_path / "tools")
    root = wine.drive_c / "root.exe"
    checked = windows_build(wine, tools, ["--check", "-o", "C:\\root.exe", "--allow-placeholder"])
    assert checked.exit_code == 0, checked
    assert not root.exists()
    assert [p.name for p in wine.drive_c.iterdir() if p.name.startswith(".")] == [], "--check left its probe"
    run = windows_build(wine, tools, ["-o", "C:\\root.exe", "--allow-placeholder"])
    assert run.exit_code == 0, run
    assert run.stdout.decode().startswith("wrote C:\\root.exe: "), run
    assert root.read_bytes()[:2] == b"MZ"
    folder = tmp_path / "long"
    folder.mkdir()
    prefixed = "\\\\?\\" + wine.win_path(folder / "app.exe")
    run = windows_build(wine, tools, ["-o", prefixed, "--allow-placeholder"])
    assert run.exit_code == 0, run
    assert [p.name for p in folder.iterdir()] == ["app.exe"], "a temporary file was left behind"


def wine_processes(wine, name):
    """Linux ids of the processes of the prefix whose command line names the program."""
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            command = open(f"/proc/{entry}/cmdline", "rb").read()
            environment = open(f"/proc/{entry}/environ", "rb").read().split(b"\0")
        except OSError:
            continue
        if name.encode() in command and f"WINEPREFIX={wine.path}".encode() in environment:
            found.append(int(entry))
    return found


def test_the_windows_tool_interrupted_removes_its_temporary_file_and_ends_as_interrupted(wine, tmp_path):
    tools = tools_folder(tmp_path / "tools")
    big = tmp_path / "big.jar"
    with open(big, "wb") as f:
        f.truncate(2500 << 20)  # sparse, and seconds of writing under Wine
    out_folder = tmp_path / "out"
    out_folder.mkdir()
    running = wine.start(tools / "corvane.exe", ["build", "-o", wine.win_path(out_folder / "app.exe"), "--arch",
                                                 "x64", "--allow-placeholder", "--archive", wine.win_path(big)],
                         timeout=120)
    deadline = time.monotonic() + 60
    while not list(out_folder.iterdir()) or not wine_processes(wine, "corvane.exe"):
        assert time.monotonic() < deadline, "no temporary file appeared"
        time.sleep(0.01)
    for pid in wine_processes(wine, "corvane.exe"):
        os.kill(pid, signal.SIGINT)
    result = running.wait()
    assert result.exit_code & 0xFFFFFFFF == 0xC000013A, result
    assert list(out_folder.iterdir()) == [], "the temporary file was left behind"
