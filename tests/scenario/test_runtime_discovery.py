"""Runtime discovery through the real launcher: the registry written with reg.exe
into the test's prefix, JAVA_HOME and JvmPath, and which stand-in jvm.dll the
launcher finally loaded (the stand-in traces its own path); the not-found actions
seen happen; the keys of current vendors, per vendor layout, below both roots, with
stand-ins of both machine types, for both launchers."""

from dataclasses import dataclass

import pytest

from harness.java import install_runtime
from runtime_helpers import MAIN, NOT_FOUND, loaded_runtimes, options, prepare, run, script, texts, wait_for

ROWS = [
    r"HKLM\Software\JavaSoft\JRE",
    r"HKLM\Software\JavaSoft\Java Runtime Environment",
    r"HKLM\Software\IBM\Java2 Runtime Environment",
    r"HKLM\Software\JRockit\Java Runtime Environment",
    r"HKLM\Software\JavaSoft\Java Development Kit",
    r"HKLM\Software\IBM\Java Development Kit",
]
HELLO = {MAIN: script("println out hello")}


def register(wine, row, version, home=None, runtime_lib=None, view=32):
    key = f"{ROWS[row]}\\{version}"
    if home is not None:
        wine.reg_add(key, "JavaHome", data=wine.win_path(home), view=view)
    if runtime_lib is not None:
        wine.reg_add(key, "RuntimeLib", data=wine.win_path(runtime_lib), view=view)


# Each case installs stand-in runtimes in named homes, writes registry entries and
# settings, and names the home whose jvm.dll must be loaded (None: nothing found).
def case_default_row_1(wine, root):
    lib = install_runtime(root / "jre18", layout="bin/client")
    register(wine, 1, "1.8", root / "jre18", lib)
    return {}, {}, lib


def case_java_home_quoted_after_skipped_characters(wine, root):
    lib = install_runtime(root / "java home", layout="jre/bin/server")
    install_runtime(root / "java home", layout="bin/client")
    return {"JvmSearchOrder": "x-5"}, {"JAVA_HOME": f'"{wine.win_path(root / "java home")}"'}, lib


def case_java_home_not_consulted_by_default(wine, root):
    install_runtime(root / "home", layout="jre/bin/client")
    return {"JvmSearchOrder": "01234"}, {"JAVA_HOME": wine.win_path(root / "home")}, None


def case_jrockit_client_fallback(wine, root):
    install_runtime(root / "jrockit", layout="JRE/BIN/SERVER")
    lib = install_runtime(root / "jrockit", layout="jre/bin/client")
    register(wine, 3, "1.6.0_45", root / "jrockit")
    return {"JvmSearchOrder": "2"}, {}, lib


def case_jdk_current_version_first(wine, root):
    old = install_runtime(root / "jdk17", layout="bin/client")
    new = install_runtime(root / "jdk18", layout="bin/client")
    register(wine, 4, "1.7", root / "jdk17", old)
    register(wine, 4, "1.8", root / "jdk18", new)
    wine.reg_add(ROWS[4], "CurrentVersion", data="1.8")
    return {"JvmSearchOrder": "4"}, {}, new


def case_version_list_rejects_current_version(wine, root):
    eleven = install_runtime(root / "jdk11", layout="bin/server")
    eight = install_runtime(root / "jre8", layout="bin/client")
    register(wine, 0, "11.0.2", root / "jdk11", eleven)
    register(wine, 0, "1.8.0_351", root / "jre8", eight)
    wine.reg_add(ROWS[0], "CurrentVersion", data="11.0.2")
    return {"JvmVersion": ">=1.6;<1.9", "JvmSearchOrder": "1"}, {}, eight


def case_old_version_rejected(wine, root):
    lib = install_runtime(root / "jre15", layout="bin/client")
    register(wine, 1, "1.5.0_22", root / "jre15", lib)
    return {}, {}, None


def case_runtime_lib_gone_folder_search(wine, root):
    lib = install_runtime(root / "jre", layout="bin/client")
    register(wine, 2, "1.8", root / "jre", root / "jre" / "gone" / "jvm.dll")
    return {"JvmSearchOrder": "1"}, {}, lib


def case_jvm_path_joined_below_home(wine, root):
    install_runtime(root / "jre", layout="bin/client")
    lib = install_runtime(root / "jre", layout="bin/server")
    register(wine, 1, "1.8", root / "jre")
    return {"JvmPath": r"bin\server\jvm.dll", "JvmSearchOrder": "1"}, {}, lib


def case_relative_jvm_path_first(wine, root):
    lib = install_runtime(root / "app" / "runtime", layout="bin/client")
    other = install_runtime(root / "jre", layout="bin/client")
    register(wine, 1, "1.8", root / "jre", other)
    return {"JvmPath": r"nothing\jvm.dll;runtime\bin\client\jvm.dll", "JvmSearchOrder": "01"}, {}, lib


CASES = [
    ("default order finds row 1", case_default_row_1),
    ("JAVA_HOME quoted, non-digits skipped", case_java_home_quoted_after_skipped_characters),
    ("JAVA_HOME not consulted by the stored default", case_java_home_not_consulted_by_default),
    ("JRockit row with the client fallback", case_jrockit_client_fallback),
    ("CurrentVersion tried first", case_jdk_current_version_first),
    ("version list rejects CurrentVersion", case_version_list_rejects_current_version),
    ("1.5.0_22 below the default minimum", case_old_version_rejected),
    ("RuntimeLib gone, folder search", case_runtime_lib_gone_folder_search),
    ("JvmPath joined below the home", case_jvm_path_joined_below_home),
    ("relative JvmPath entries first", case_relative_jvm_path_first),
]


# The line a not-found report adds, by case: only where a search passed something over.
NOT_FOUND_REASONS = {
    "1.5.0_22 below the default minimum": "\n\nJava versions found that JvmVersion does not accept: 1.5.0_22.",
}


@pytest.mark.parametrize("name,make", CASES, ids=[c[0] for c in CASES])
def test_selected_runtime(wine, tmp_path, name, make):
    settings, env, expected = make(wine, tmp_path)
    launcher, _ = prepare(wine, tmp_path / "app", HELLO, dict(settings, **{"JvmPath": settings.get("JvmPath", "")}),
                          runtime_home=False)
    result = run(wine, launcher, env=env)
    if expected is None:
        message = NOT_FOUND.format("1.6.0") + NOT_FOUND_REASONS.get(name, "")
        assert (result.exit_code, texts(result)) == (-1, [("Error", message)]), result
        assert loaded_runtimes(result) == [], result
    else:
        assert loaded_runtimes(result) == [wine.win_path(expected)], result
        assert (result.exit_code, texts(result), result.stdout) == (0, [], b"hello\r\n"), result


# A 64-bit launcher reads the 64-bit registry view, the 32-bit launcher the 32-bit one.
@pytest.mark.parametrize("arch,view,found", [("x86_64", 64, True), ("x86_64", 32, False), ("i686", 32, True),
                                             ("i686", 64, False)])
def test_registry_view_of_each_build(wine, tmp_path, arch, view, found):
    lib = install_runtime(tmp_path / "jre", arch=arch, layout="bin/client")
    register(wine, 1, "1.8", tmp_path / "jre", lib, view=view)
    launcher, _ = prepare(wine, tmp_path / "app", HELLO, arch=arch, runtime_home=False)
    result = run(wine, launcher)
    assert loaded_runtimes(result) == ([wine.win_path(lib)] if found else []), result
    assert result.exit_code == (0 if found else -1), result


# Message 4 with the JvmVersion text, the document opened through its association
# (the handler copies it), the command started; each only when configured.
@pytest.mark.parametrize("show,document,command", [(True, True, True), (False, False, True), (True, False, False)])
def test_not_found_actions(wine, tmp_path, show, document, command):
    seen_document = tmp_path / "document.seen"
    seen_command = tmp_path / "command.seen"
    doc = tmp_path / "read me.cvdoc"
    doc.write_text("help text\r\n")
    wine.reg_add(r"HKLM\Software\Classes\.cvdoc", None, data="CorvaneTestDocument")
    wine.reg_add(r"HKLM\Software\Classes\CorvaneTestDocument\shell\open\command", None,
                 data=f'cmd.exe /c copy "%1" "{wine.win_path(seen_document)}"')
    settings = {"JvmSearchOrder": "5", "JvmVersion": "1.7;<9", "ShowJvmNotFoundMessage": "1" if show else "0"}
    if document:
        settings["JvmNotFoundDocument"] = wine.win_path(doc)
    if command:
        settings["JvmNotFoundCommand"] = f'cmd.exe /c echo started> "{wine.win_path(seen_command)}"'
    launcher, _ = prepare(wine, tmp_path / "app", HELLO, settings, runtime_home=False)
    result = run(wine, launcher, env={"JAVA_HOME": None})
    expected = [("Error", NOT_FOUND.format("1.7;<9"))] if show else []
    assert (result.exit_code, texts(result)) == (-1, expected), result
    if document:
        wait_for(seen_document.exists, f"the document opened through the shell ({seen_document})")
        wait_for(lambda: seen_document.read_bytes() == b"help text\r\n", "the copy of the document")
    if command:
        wait_for(seen_command.exists, f"the command started ({seen_command})")
    if not document:
        assert not seen_document.exists(), "document opened although not configured"


# The keys current vendors write, each row naming its layout: the key, the version
# subkey (its name made from the version), the subkey and value below it that name
# the installation folder (home_key "" for the version subkey itself), and further
# values the installer writes beside it.
@dataclass(frozen=True)
class VendorLayout:
    vendor: str
    key: str
    subkey: str           # "{version}" stands for the installed version
    home_key: str
    home_value: str
    extra: tuple = ()     # (name, type, data) written beside the home value
    trailing_slash: bool = False  # the installer writes the folder with a final backslash


VENDORS = [
    VendorLayout("Oracle JDK", r"Software\JavaSoft\JDK", "{version}", "", "JavaHome",
                 (("RuntimeLib", "REG_SZ", r"{home}\bin\server\jvm.dll"),)),
    VendorLayout("Amazon Corretto", r"Software\JavaSoft\JDK", "{version}", "", "JavaHome"),
    VendorLayout("Eclipse Temurin JDK", r"Software\Eclipse Adoptium\JDK", "{version}", r"hotspot\MSI", "Path",
                 (("JavaHome", "REG_DWORD", "1"),), True),
    VendorLayout("Eclipse Temurin JRE", r"Software\Eclipse Adoptium\JRE", "{version}", r"hotspot\MSI", "Path",
                 (("JavaHome", "REG_DWORD", "1"),), True),
    VendorLayout("AdoptOpenJDK JDK", r"Software\AdoptOpenJDK\JDK", "{version}", r"hotspot\MSI", "Path",
                 (("JavaHome", "REG_DWORD", "0"),), True),
    VendorLayout("AdoptOpenJDK JRE", r"Software\AdoptOpenJDK\JRE", "{version}", r"hotspot\MSI", "Path", (), True),
    VendorLayout("Eclipse Foundation", r"Software\Eclipse Foundation\JDK", "{version}", r"hotspot\MSI", "Path",
                 (), True),
    VendorLayout("Microsoft Build of OpenJDK", r"Software\Microsoft\JDK", "{version}", r"hotspot\MSI", "Path",
                 (), True),
    VendorLayout("Azul Zulu", r"Software\Azul Systems\Zulu", "zulu-{major}", "", "InstallationPath",
                 (("CurrentVersion", "REG_SZ", "{version}"),)),
    VendorLayout("BellSoft Liberica", r"Software\BellSoft\Liberica", "{version}", "", "InstallationPath"),
]
LAYOUT = {layout.vendor: layout for layout in VENDORS}
VIEW = {"i686": 32, "x86_64": 64}
OTHER = {"i686": "x86_64", "x86_64": "i686"}


def other_machine_reason(wine, arch, library):
    """The line the not-found report adds for a library of the other machine type."""
    if arch == "i686":
        return (f"A 64-bit Java was found at {wine.win_path(library)}; this launcher needs a 32-bit Java "
                "(build with --arch x64).")
    return (f"A 32-bit Java was found at {wine.win_path(library)}; this launcher needs a 64-bit Java "
            "(build with --arch x86).")
HOME_OPTION = "-Dcv.home=%JAVA_HOME%"


def install_current(wine, root, vendor, version, arch, runtime_arch=None, hive="HKLM", layout="bin/server"):
    """Installs a stand-in runtime (of runtime_arch, default arch) as vendor writes it,
    in the registry view of arch below hive; returns (home, jvm.dll path)."""
    row = LAYOUT[vendor]
    home = root / f"{vendor} {version} {hive}".replace(" ", "-")
    lib = install_runtime(home, arch=runtime_arch or arch, layout=layout)
    key = f"{hive}\\{row.key}\\" + row.subkey.format(version=version, major=version.split(".")[0])
    if row.home_key:
        key += "\\" + row.home_key
    written = wine.win_path(home) + ("\\" if row.trailing_slash else "")
    wine.reg_add(key, row.home_value, data=written, view=VIEW[arch])
    for name, kind, data in row.extra:
        wine.reg_add(key, name, type=kind, data=data.format(version=version, home=wine.win_path(home)),
                     view=VIEW[arch])
    return written, lib


def run_found(wine, tmp_path, arch, settings=None, env=None):
    all_settings = {"JvmSearchOrder": "6", "JvmOptions": HOME_OPTION}
    all_settings.update(settings or {})
    launcher, _ = prepare(wine, tmp_path / "app", HELLO, all_settings, arch=arch, runtime_home=False)
    return run(wine, launcher, env=env)


def assert_selected(wine, result, lib, home):
    """The library loaded, and its home as the runtime home that %JAVA_HOME% gives (the
    option's splitting drops a backslash at the end of an argument)."""
    assert loaded_runtimes(result) == [wine.win_path(lib)], result
    assert [f"-Dcv.home={home.rstrip(chr(92))}", "-"] in options(result), result
    assert (result.exit_code, texts(result), result.stdout) == (0, [], b"hello\r\n"), result


# Each vendor's layout on its own, found by both launchers; its folder becomes the
# runtime home.
@pytest.mark.parametrize("arch", ["i686", "x86_64"])
@pytest.mark.parametrize("vendor", [row.vendor for row in VENDORS])
def test_current_vendor_layout(wine, tmp_path, vendor, arch):
    home, lib = install_current(wine, tmp_path, vendor, "17.0.9.9", arch)
    assert_selected(wine, run_found(wine, tmp_path, arch), lib, home)


# Runtimes of several vendors: the newest whose library has the launcher's machine
# type and whose version passes JvmVersion is taken, wherever it stands.
NEWEST_CASES = [
    # (name, installed [(vendor, version, other machine, hive)], JvmVersion, index expected or None)
    ("newest of four vendors", [("Oracle JDK", "11.0.21", False, "HKLM"), ("Eclipse Temurin JDK", "17.0.9.9", False, "HKLM"),
                                ("Microsoft Build of OpenJDK", "21.0.1.12", False, "HKLM"),
                                ("Azul Zulu", "8.0.392", False, "HKLM")], "1.6.0", 2),
    ("17.0.10 after 17.0.9.9", [("Eclipse Temurin JDK", "17.0.10.7", False, "HKLM"),
                                ("Eclipse Temurin JDK", "17.0.9.9", False, "HKLM")], "1.6.0", 0),
    ("the newest has the other machine type", [("Eclipse Temurin JDK", "21.0.1.12", True, "HKLM"),
                                                ("BellSoft Liberica", "17.0.9", False, "HKLM"),
                                                ("Azul Zulu", "11.0.21", False, "HKLM")], "1.6.0", 1),
    ("only the other machine type", [("Microsoft Build of OpenJDK", "21.0.1.12", True, "HKLM")], "1.6.0", None),
    ("JvmVersion keeps below 21", [("Microsoft Build of OpenJDK", "21.0.1.12", False, "HKLM"),
                                   ("Oracle JDK", "17.0.9", False, "HKLM"),
                                   ("Eclipse Temurin JRE", "11.0.21.9", False, "HKLM")], ">=11;<21", 1),
    ("JvmVersion rejects them all", [("Eclipse Temurin JDK", "17.0.9.9", False, "HKLM")], ">=21", None),
    ("a per-user installation", [("Eclipse Temurin JDK", "21.0.1.12", False, "HKCU")], "1.6.0", 0),
    ("the user's is newer", [("Eclipse Temurin JDK", "17.0.9.9", False, "HKLM"),
                             ("Microsoft Build of OpenJDK", "21.0.1.12", False, "HKCU")], "1.6.0", 1),
    ("tie: the machine's first", [("Eclipse Temurin JDK", "17.0.9.9", False, "HKCU"),
                                  ("Eclipse Temurin JDK", "17.0.9.9", False, "HKLM")], "1.6.0", 1),
]


@pytest.mark.parametrize("arch", ["i686", "x86_64"])
@pytest.mark.parametrize("name,installed,jvm_version,expected", NEWEST_CASES, ids=[c[0] for c in NEWEST_CASES])
def test_current_vendor_newest(wine, tmp_path, arch, name, installed, jvm_version, expected):
    placed = [install_current(wine, tmp_path, vendor, version, arch, OTHER[arch] if other else arch, hive)
              for vendor, version, other, hive in installed]
    result = run_found(wine, tmp_path, arch, {"JvmVersion": jvm_version})
    if expected is None:
        # Message 4, then why: the other machine's library, or the refused versions.
        others = [lib for (home, lib), (_, _, other, _) in zip(placed, installed) if other]
        reason = (other_machine_reason(wine, arch, others[0]) if others else
                  "Java versions found that JvmVersion does not accept: "
                  + ", ".join(version for _, version, _, _ in installed) + ".")
        message = NOT_FOUND.format(jvm_version) + "\n\n" + reason
        assert (result.exit_code, texts(result)) == (-1, [("Error", message)]), result
        assert loaded_runtimes(result) == [], result
    else:
        home, lib = placed[expected]
        assert_selected(wine, result, lib, home)


# A library of the other machine type named by JvmPath or found below JAVA_HOME is
# passed over, and the search goes on; when nothing else is found, the not-found
# report names it.
@pytest.mark.parametrize("arch", ["i686", "x86_64"])
@pytest.mark.parametrize("source", ["JvmPath", "JAVA_HOME"])
@pytest.mark.parametrize("then_found", [True, False])
def test_other_machine_type_skipped(wine, tmp_path, arch, source, then_found):
    wrong = install_runtime(tmp_path / "wrong", arch=OTHER[arch], layout="bin/server")
    settings, env = {}, {"JAVA_HOME": None}
    if source == "JvmPath":
        settings["JvmPath"] = wine.win_path(wrong)
        settings["JvmSearchOrder"] = "06"
    else:
        env["JAVA_HOME"] = wine.win_path(tmp_path / "wrong")
        settings["JvmSearchOrder"] = "56"
    home, lib = None, None
    if then_found:
        home, lib = install_current(wine, tmp_path, "Eclipse Temurin JDK", "17.0.9.9", arch)
    result = run_found(wine, tmp_path, arch, settings, env)
    if then_found:
        assert_selected(wine, result, lib, home)
    else:
        # Message 4 says which library was passed over and what to build.
        message = NOT_FOUND.format("1.6.0") + "\n\n" + other_machine_reason(wine, arch, wrong)
        assert (result.exit_code, texts(result)) == (-1, [("Error", message)]), result
        assert loaded_runtimes(result) == [], result


# JAVA_HOME with both VMs: the 64-bit launcher takes the server VM, the 32-bit one
# keeps its order with the client VM first.
@pytest.mark.parametrize("arch,expected", [("x86_64", "bin/server"), ("i686", "bin/client")])
def test_java_home_order_of_each_launcher(wine, tmp_path, arch, expected):
    libs = {layout: install_runtime(tmp_path / "jdk", arch=arch, layout=layout)
            for layout in ("bin/client", "bin/server")}
    launcher, _ = prepare(wine, tmp_path / "app", HELLO, {"JvmSearchOrder": "5"}, arch=arch, runtime_home=False)
    result = run(wine, launcher, env={"JAVA_HOME": wine.win_path(tmp_path / "jdk")})
    assert loaded_runtimes(result) == [wine.win_path(libs[expected])], result
    assert result.exit_code == 0, result


# A launcher of the stored defaults ("01234", "1.6.0") reads none of the current
# vendor keys: with only those on the machine it reports message 4 as before, and a
# runtime of the old keys is still the one it takes.
@pytest.mark.parametrize("arch", ["i686", "x86_64"])
@pytest.mark.parametrize("old_runtime", [False, True])
def test_defaults_ignore_current_vendor_keys(wine, tmp_path, arch, old_runtime):
    for vendor in ("Oracle JDK", "Eclipse Temurin JDK", "Microsoft Build of OpenJDK", "Azul Zulu"):
        install_current(wine, tmp_path, vendor, "21.0.1.12", arch)
        install_current(wine, tmp_path, vendor, "17.0.9.9", arch, hive="HKCU")
    old = None
    if old_runtime:
        old = install_runtime(tmp_path / "jre18", arch=arch, layout="bin/client")
        register(wine, 1, "1.8", tmp_path / "jre18", old, view=VIEW[arch])
    # The stored order of the prebuilt launchers, written out: a build without one
    # gets the order that searches everything.
    launcher, _ = prepare(wine, tmp_path / "app", HELLO, {"JvmSearchOrder": "01234"}, arch=arch,
                          runtime_home=False)
    result = run(wine, launcher, env={"JAVA_HOME": wine.win_path(tmp_path / "jre18")})
    if old_runtime:
        assert loaded_runtimes(result) == [wine.win_path(old)], result
        assert (result.exit_code, texts(result), result.stdout) == (0, [], b"hello\r\n"), result
    else:
        assert (result.exit_code, texts(result)) == (-1, [("Error", NOT_FOUND.format("1.6.0"))]), result
        assert loaded_runtimes(result) == [], result
