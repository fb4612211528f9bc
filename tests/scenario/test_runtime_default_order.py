"""The search order that corvane build writes when a build names none, through real
launchers of both architectures: a runtime registered under JavaSoft\\JDK, one
shipped beside the launcher (runtime\\ or jre\\) and one only on PATH are each found;
the one beside the launcher wins over an installed one, the registry over PATH; a
java.exe on PATH whose library has the other machine type is passed over for the
next folder; a java.exe that is a link counts from its target (a Unix symbolic
link, which Wine follows as Windows follows its own links)."""

import os

import pytest

from harness.java import install_runtime
from harness.generator import run_corvane
from runtime_helpers import MAIN, NOT_FOUND, loaded_runtimes, prepare, run, script, texts
from test_runtime_discovery import OTHER, VIEW, install_current, other_machine_reason

HELLO = {MAIN: script("println out hello")}
SYSTEM_PATH = r"C:\windows\system32;C:\windows"
WRITTEN_ORDER = "071234568"


def place_java_on_path(root, name, arch, layout="bin/server", java_folder="bin"):
    """A kit at root/name with java.exe in its java_folder and the stand-in at layout;
    returns (the folder for PATH, the jvm.dll path)."""
    kit = root / name
    lib = install_runtime(kit, arch=arch, layout=layout)
    (kit / java_folder).mkdir(parents=True, exist_ok=True)
    (kit / java_folder / "java.exe").write_bytes(b"MZ stand-in java.exe")
    return kit / java_folder, lib


def build_without_order(wine, folder, arch):
    """A launcher of the application that gives neither JvmSearchOrder nor JvmPath."""
    launcher, _ = prepare(wine, folder, HELLO, arch=arch, runtime_home=False)
    inspected = run_corvane("inspect", "--json", launcher)
    assert '"JvmSearchOrder": "' + WRITTEN_ORDER + '"' in inspected.stdout, inspected.stdout
    return launcher


def path_of(wine, *folders):
    return ";".join([wine.win_path(f) for f in folders] + [SYSTEM_PATH])


def assert_loaded(wine, result, lib):
    assert loaded_runtimes(result) == [wine.win_path(lib)], result
    assert (result.exit_code, texts(result), result.stdout) == (0, [], b"hello\r\n"), result


def assert_not_found(result, reason=None):
    """Message 4, with the line on what the search passed over when it did."""
    message = NOT_FOUND.format("1.6.0") + (f"\n\n{reason}" if reason else "")
    assert (result.exit_code, texts(result)) == (-1, [("Error", message)]), result
    assert loaded_runtimes(result) == [], result


@pytest.mark.parametrize("arch", ["i686", "x86_64"])
def test_a_runtime_registered_under_javasoft_jdk(wine, tmp_path, arch):
    _, lib = install_current(wine, tmp_path, "Oracle JDK", "21.0.1", arch)
    launcher = build_without_order(wine, tmp_path / "app", arch)
    assert_loaded(wine, run(wine, launcher, env={"JAVA_HOME": None, "PATH": SYSTEM_PATH}), lib)


# (name, layout below the launcher's folder)
BESIDE = [("runtime server VM", "runtime/bin/server"), ("runtime client VM", "runtime/bin/client"),
          ("jre server VM", "jre/bin/server"), ("jre client VM", "jre/bin/client")]


@pytest.mark.parametrize("arch", ["i686", "x86_64"])
@pytest.mark.parametrize("name,layout", BESIDE, ids=[c[0] for c in BESIDE])
def test_a_runtime_beside_the_launcher_wins_over_installed_ones(wine, tmp_path, arch, name, layout):
    install_current(wine, tmp_path, "Eclipse Temurin JDK", "17.0.9.9", arch)
    on_path, _ = place_java_on_path(tmp_path, "jdk-on-path", arch)
    launcher = build_without_order(wine, tmp_path / "app", arch)
    lib = install_runtime(tmp_path / "app", arch=arch, layout=layout)
    # Started from another folder: the launcher's folder counts, not the current one.
    result = run(wine, launcher, cwd=tmp_path, env={"JAVA_HOME": None, "PATH": path_of(wine, on_path)})
    assert_loaded(wine, result, lib)


@pytest.mark.parametrize("arch", ["i686", "x86_64"])
def test_the_registry_before_path(wine, tmp_path, arch):
    _, registered = install_current(wine, tmp_path, "Microsoft Build of OpenJDK", "21.0.1.12", arch)
    on_path, _ = place_java_on_path(tmp_path, "jdk-on-path", arch)
    launcher = build_without_order(wine, tmp_path / "app", arch)
    assert_loaded(wine, run(wine, launcher, env={"JAVA_HOME": None, "PATH": path_of(wine, on_path)}), registered)


# (name, kits [(folder name, layout, java.exe folder, of the other machine)], index found or None)
ON_PATH = [
    ("a kit's server VM", [("jdk-21", "bin/server", "bin", False)], 0),
    ("a runtime's client VM", [("jre-8", "bin/client", "bin", False)], 0),
    ("a Java 8 kit: jre\\bin one folder up", [("jdk1.8.0_392", "jre/bin/server", "bin", False)], 0),
    ("a folder without a library, then one with", [("bare", "lib/none", "bin", False),
                                                   ("jdk-17", "bin/server", "bin", False)], 1),
    ("the other machine passed over", [("jdk-other", "bin/server", "bin", True),
                                       ("jdk-own", "bin/server", "bin", False)], 1),
    ("only the other machine", [("jdk-other", "bin/server", "bin", True)], None),
]


@pytest.mark.parametrize("arch", ["i686", "x86_64"])
@pytest.mark.parametrize("name,kits,expected", ON_PATH, ids=[c[0] for c in ON_PATH])
def test_a_runtime_only_on_path(wine, tmp_path, arch, name, kits, expected):
    placed = [place_java_on_path(tmp_path, folder, OTHER[arch] if other else arch, layout, java_folder)
              for folder, layout, java_folder, other in kits]
    launcher = build_without_order(wine, tmp_path / "app", arch)
    result = run(wine, launcher, env={"JAVA_HOME": None, "PATH": path_of(wine, *[p[0] for p in placed])})
    if expected is None:
        # The other machine's library passed over is named.
        assert_not_found(result, other_machine_reason(wine, arch, placed[0][1]))
    else:
        assert_loaded(wine, result, placed[expected][1])


@pytest.mark.parametrize("arch", ["i686", "x86_64"])
def test_java_on_path_through_a_link_counts_from_its_target(wine, tmp_path, arch):
    target_bin, lib = place_java_on_path(tmp_path, "Java/jdk-17", arch)
    javapath = tmp_path / "javapath"
    javapath.mkdir()
    os.symlink(target_bin / "java.exe", javapath / "java.exe")
    launcher = build_without_order(wine, tmp_path / "app", arch)
    assert_loaded(wine, run(wine, launcher, env={"JAVA_HOME": None, "PATH": path_of(wine, javapath)}), lib)


@pytest.mark.parametrize("arch", ["i686", "x86_64"])
def test_nothing_anywhere_is_not_found(wine, tmp_path, arch):
    launcher = build_without_order(wine, tmp_path / "app", arch)
    assert_not_found(run(wine, launcher, env={"JAVA_HOME": None, "PATH": SYSTEM_PATH}))


@pytest.mark.parametrize("arch", ["i686", "x86_64"])
def test_a_build_that_sets_the_order_keeps_it(wine, tmp_path, arch):
    on_path, _ = place_java_on_path(tmp_path, "jdk-on-path", arch)
    launcher, _ = prepare(wine, tmp_path / "app", HELLO, {"JvmSearchOrder": "01234"}, arch=arch, runtime_home=False)
    install_runtime(tmp_path / "app", arch=arch, layout="runtime/bin/server")
    assert_not_found(run(wine, launcher, env={"JAVA_HOME": None, "PATH": path_of(wine, on_path)}))
