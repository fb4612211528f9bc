"""corvane build --utf8: the launcher's manifest makes UTF-8 its code page, so a
folder name and an argument with characters that no ANSI code page holds reach the
application whole. The launcher is started straight from the Wine loader (Linux
arguments reach Wine as Unicode); the watcher's job file is Windows-1252 and could
not carry these characters."""

import json
import subprocess

import pytest

from harness import java, paths
from harness.generator import build_launcher, run_corvane
from harness.wine import LOADERS

FOLDER = "dir-\u4e2d\u0416"  # a CJK ideograph and a Cyrillic letter
ARGUMENT = "\u0416\u4e2d"


@pytest.mark.parametrize("arch", paths.ARCHES)
def test_utf8_code_page_carries_folder_and_arguments(wine, tmp_path, arch):
    folder = tmp_path / FOLDER
    runtime = java.install_runtime(tmp_path / "jre", arch)
    classes = java.write_class_folder(tmp_path / "classes", {"app.Main": java.script("println out ok")})
    settings = {"MainClass": "app.Main", "JvmPath": wine.win_path(runtime), "ClassPath": wine.win_path(classes)}
    folder.mkdir()
    exe = folder / "app.exe"
    result = run_corvane("build", "-o", exe, "--launcher", paths.dist(
        "launcher.exe" if arch == "i686" else "launcher64.exe"), "--utf8",
        *[a for name, value in settings.items() for a in ("--set", f"{name}={value}")])
    assert result.returncode == 0, result.stderr
    manifest = json.loads(run_corvane("inspect", exe, "--json").stdout)["manifest"]
    assert manifest["activeCodePage"] == "UTF-8", manifest

    trace = tmp_path / "trace.txt"
    env = wine.wine_env()
    env.update(java.trace_environment(wine, trace))
    process = subprocess.run([str(LOADERS[arch]), str(exe), ARGUMENT], cwd=folder, env=env,
                             stdin=subprocess.DEVNULL, capture_output=True, timeout=60)
    assert process.returncode == 0, process
    events = java.read_trace(trace)
    calls = java.events_of(events, "main")
    assert [c[4:] for c in calls] == [["/t", ARGUMENT]], calls
    properties = dict((f[0], f[1]) for f in java.events_of(events, "property"))
    assert properties["corvane.exe.path"].endswith(f"\\{FOLDER}\\app.exe"), properties
    assert properties["user.dir"].endswith(f"\\{FOLDER}"), properties


def test_utf8_needs_a_manifest_to_put_it_in(tmp_path):
    plain = build_launcher(tmp_path / "plain.exe", settings={"MainClass": "app.Main"})
    assert json.loads(run_corvane("inspect", plain, "--json").stdout)["manifest"]["activeCodePage"] == ""
    again = run_corvane("build", "-o", tmp_path / "twice.exe", "--launcher", plain, "--utf8")
    assert again.returncode == 0, again.stderr
    twice = run_corvane("build", "-o", tmp_path / "thrice.exe", "--launcher", tmp_path / "twice.exe", "--utf8")
    assert twice.returncode == 0, twice.stderr
    text = run_corvane("inspect", tmp_path / "thrice.exe").stdout
    assert text.count("code page UTF-8") == 1, text


# A launcher built with --utf8 decodes UTF-8, so its Java streams write UTF-8: the log
# file holds every character whole.
@pytest.mark.parametrize("arch", paths.ARCHES)
def test_utf8_launcher_writes_its_log_in_utf8(wine, tmp_path, arch):
    text = "Gr\u00fc\u00dfe \u20ac \u65e5\u672c"
    runtime = java.install_runtime(tmp_path / "jre", arch)
    classes = java.write_class_folder(tmp_path / "classes", {"app.Main": java.script(f"println out {text}")})
    settings = {"MainClass": "app.Main", "JvmPath": wine.win_path(runtime), "ClassPath": wine.win_path(classes),
                "StdOutRedirect": "1"}
    folder = tmp_path / "app"
    folder.mkdir()
    exe = folder / "app.exe"
    result = run_corvane("build", "-o", exe, "--launcher", paths.dist(
        "launcher.exe" if arch == "i686" else "launcher64.exe"), "--utf8",
        *[a for name, value in settings.items() for a in ("--set", f"{name}={value}")])
    assert result.returncode == 0, result.stderr
    trace = tmp_path / "trace.txt"
    env = wine.wine_env()
    env.update(java.trace_environment(wine, trace))
    process = subprocess.run([str(LOADERS[arch]), str(exe)], cwd=folder, env=env,
                             stdin=subprocess.DEVNULL, capture_output=True, timeout=60)
    assert process.returncode == 0, process
    assert (folder / "stdout.log").read_bytes() == (text + "\r\n").encode("utf-8"), process
    charsets = [f[0] for f in java.events_of(java.read_trace(trace), "charset")]
    assert charsets == ["UTF-8"], charsets
