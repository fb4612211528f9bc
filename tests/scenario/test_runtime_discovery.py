"""Runtime discovery through the real launcher: the registry written with reg.exe
into the test's prefix, JAVA_HOME and JvmPath, and which stand-in jvm.dll the
launcher finally loaded (the stand-in traces its own path); the not-found actions
seen happen."""

import pytest

from harness.java import install_runtime
from runtime_helpers import MAIN, NOT_FOUND, loaded_runtimes, prepare, run, script, texts, wait_for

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
    return {}, {"JAVA_HOME": wine.win_path(root / "home")}, None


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
    ("JAVA_HOME not consulted by default", case_java_home_not_consulted_by_default),
    ("JRockit row with the client fallback", case_jrockit_client_fallback),
    ("CurrentVersion tried first", case_jdk_current_version_first),
    ("version list rejects CurrentVersion", case_version_list_rejects_current_version),
    ("1.5.0_22 below the default minimum", case_old_version_rejected),
    ("RuntimeLib gone, folder search", case_runtime_lib_gone_folder_search),
    ("JvmPath joined below the home", case_jvm_path_joined_below_home),
    ("relative JvmPath entries first", case_relative_jvm_path_first),
]


@pytest.mark.parametrize("name,make", CASES, ids=[c[0] for c in CASES])
def test_selected_runtime(wine, tmp_path, name, make):
    settings, env, expected = make(wine, tmp_path)
    launcher, _ = prepare(wine, tmp_path / "app", HELLO, dict(settings, **{"JvmPath": settings.get("JvmPath", "")}),
                          runtime_home=False)
    result = run(wine, launcher, env=env)
    if expected is None:
        assert (result.exit_code, texts(result)) == (-1, [("Error", NOT_FOUND.format("1.6.0"))]), result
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
