"""The output's folder is made when it is missing, with every folder above it, for
-o and for Output= of the config file (taken from the config file's folder); the
summary line says so, and --check says it would and makes nothing."""

import pytest

from harness import paths
from harness.generator import STUBS, run_corvane

# (name, -o relative to the test folder or None, Output= of the config or None,
#  the launcher written, the folder named in the summary)
CASES = [
    ("-o one folder down", "out/App.exe", None, "out/App.exe", "out"),
    ("-o three folders down", "a/b/c/App.exe", None, "a/b/c/App.exe", "a/b/c"),
    ("Output= of the config file", None, "dist/App.exe", "conf/dist/App.exe", "conf/dist"),
    ("-o wins over Output=", "mine/App.exe", "dist/App.exe", "mine/App.exe", "mine"),
    ("folder there already", "there/App.exe", None, "there/App.exe", None),
]


def run_build(tmp_path, output, config_output, *extra):
    args = ["build", "--launcher", paths.dist(STUBS["i686"]), "--set", "MainClass=app.Main", *extra]
    if config_output is not None:
        args += ["--config", tmp_path / "conf" / "app.ini"]
    if output is not None:
        args += ["-o", tmp_path / output]
    return run_corvane(*args)


def folders_below(root):
    return sorted(str(p.relative_to(root)) for p in root.rglob("*") if p.is_dir())


@pytest.mark.parametrize("name,output,config_output,written,folder", CASES, ids=[c[0] for c in CASES])
def test_the_output_folder_is_made(tmp_path, name, output, config_output, written, folder):
    (tmp_path / "there").mkdir()
    (tmp_path / "conf").mkdir()
    (tmp_path / "conf" / "app.ini").write_text(f"[Build]\nOutput={config_output}\n")
    before = folders_below(tmp_path)
    checked = run_build(tmp_path, output, config_output, "--check")
    assert (checked.returncode, checked.stderr) == (0, ""), checked
    target = tmp_path / written
    would = f"; would create the folder {tmp_path / folder}" if folder else ""
    assert checked.stdout.startswith(f"checked {target}: would be "), checked.stdout
    assert checked.stdout.endswith(f", 0 archives{would}; nothing written\n"), checked.stdout
    assert folders_below(tmp_path) == before, "--check made a folder"

    result = run_build(tmp_path, output, config_output)
    assert (result.returncode, result.stderr) == (0, ""), result
    created = f"; created the folder {tmp_path / folder}" if folder else ""
    assert result.stdout == f"wrote {target}: {target.stat().st_size} bytes, x86, main class app.Main, " \
                            f"0 archives{created}\n", result.stdout
    assert target.is_file()


def test_a_file_in_the_way_refuses_the_build(tmp_path):
    (tmp_path / "a").write_text("not a folder")
    result = run_corvane("build", "--launcher", paths.dist(STUBS["i686"]), "--set", "MainClass=app.Main",
                         "-o", tmp_path / "a" / "b" / "App.exe")
    assert result.returncode == 1, result
    assert result.stderr == (f"corvane: {tmp_path / 'a'}: a file, not a folder, so the output "
                             f"{tmp_path / 'a' / 'b' / 'App.exe'} cannot go below it\n"), result.stderr
    assert (tmp_path / "a").read_text() == "not a folder"


def test_a_build_refused_before_writing_makes_no_folder(tmp_path):
    result = run_corvane("build", "--launcher", paths.dist(STUBS["i686"]), "--set", "MainClass=app.Main",
                         "--archive", tmp_path / "missing.jar", "-o", tmp_path / "new" / "App.exe")
    assert result.returncode == 1, result
    assert not (tmp_path / "new").exists()
