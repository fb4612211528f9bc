"""Where the launcher's libraries come from: the runtime's jvm.dll finds the
companion library it imports in the runtime's library folder (beside awt.dll),
and never a copy planted beside the launcher or in the current directory, which
the ordinary search would look in first."""

import shutil

import pytest

from harness.java import MAIN, STANDIN, prepare, run, runtime_file, script, texts

HELLO = {MAIN: script("println out hello")}
MARKER = "companion.loaded"


def companion_runtime(wine, folder, arch, settings=None, companion=True):
    """A launcher in folder/app with the companion-importing runtime in folder/app/jre."""
    launcher, runtime = prepare(wine, folder / "app", settings, main_class="app.Main", jvm_path=STANDIN,
                                class_path_jar=HELLO, arch=arch, runtime_home=folder / "app" / "jre")
    shutil.copyfile(runtime_file(arch, "jvm_companion.dll"), runtime)
    library_folder = runtime.parent.parent
    if companion:
        shutil.copyfile(runtime_file(arch, "corvanecompanion.dll"), library_folder / "corvanecompanion.dll")
    return launcher, runtime, library_folder


def plant(arch, *folders):
    for folder in folders:
        folder.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(runtime_file(arch, "corvanecompanion.dll"), folder / "corvanecompanion.dll")


@pytest.mark.parametrize("arch", ["i686", "x86_64"])
@pytest.mark.parametrize("relative", [False, True], ids=["full path", "relative path"])
def test_runtime_finds_its_companion_not_a_planted_copy(wine, tmp_path, arch, relative):
    settings = {"JvmPath": "jre\\bin\\client\\jvm.dll"} if relative else None
    launcher, _, library_folder = companion_runtime(wine, tmp_path, arch)
    if settings:
        launcher, _ = prepare(wine, tmp_path / "app", settings, main_class="app.Main", jvm_path="",
                              class_path_jar=HELLO, arch=arch)
    plant(arch, tmp_path / "app", tmp_path / "cwd")
    result = run(wine, launcher, cwd=tmp_path / "cwd")
    assert (result.exit_code, texts(result), result.stdout) == (0, [], b"hello\r\n"), result
    loaded = sorted(str(p.parent.relative_to(tmp_path)) for p in tmp_path.rglob(MARKER))
    assert loaded == [str(library_folder.relative_to(tmp_path))], loaded


@pytest.mark.parametrize("arch", ["i686", "x86_64"])
def test_runtime_without_its_companion_does_not_load(wine, tmp_path, arch):
    # Only the planted copies exist: the runtime does not load, and neither is used.
    launcher, runtime, _ = companion_runtime(wine, tmp_path, arch, companion=False)
    plant(arch, tmp_path / "app", tmp_path / "cwd")
    result = run(wine, launcher, cwd=tmp_path / "cwd")
    assert (result.exit_code, texts(result)) == (-1, [("Error", f"Unable to load JVM: {wine.win_path(runtime)}")]), result
    assert list(tmp_path.rglob(MARKER)) == []
