"""The user documentation: the settings reference is generated from the settings
table and current, it covers every setting and settings-file key, every guide the
README links exists, every command of the README runs (taken from the README
itself, so the quick start cannot rot), and every ClassPath example of the docs
gives a launcher the class path the docs promise."""

import os
import re
import shutil
import subprocess
from pathlib import Path

import pytest

from harness import paths
from harness.generator import build_launcher
from harness.java import install_runtime, script, write_jar
from runtime_helpers import MAIN, run, texts
from test_generator import scrambled

REPO = paths.REPO
README = REPO / "README.md"


def readme_commands():
    """The shell commands of the README's ```sh blocks, continuation lines joined
    and trailing comments dropped, in the order they appear."""
    commands = []
    for block in re.findall(r"^```sh\n(.*?)^```", README.read_text(), re.M | re.S):
        pending = ""
        for line in block.splitlines():
            line = re.sub(r"\s+#.*$", "", line).rstrip()
            if not line or line.startswith("#"):
                continue
            if line.endswith("\\"):
                pending += line[:-1] + " "
                continue
            commands.append(pending + line.strip())
            pending = ""
        assert not pending, f"README block ends in a continuation: {pending!r}"
    return commands


def test_settings_reference_is_generated_and_current():
    result = subprocess.run(["/usr/bin/python3", str(REPO / "tools" / "gen-settings-doc.py"), "--check"],
                            capture_output=True, text=True)
    assert result.returncode == 0, result.stderr


def test_settings_reference_covers_every_setting_and_key():
    reference = (REPO / "docs" / "settings.md").read_text()
    table = (REPO / "resources" / "settings.def").read_text()
    names = re.findall(r"^SETTING\((\d+), (\w+),", table, re.M)
    assert len(names) == 45, names
    keys = re.findall(r'^\s*\{"(\w+)", k\w+,', (REPO / "launcher" / "settings" / "settings_file.cpp").read_text(), re.M)
    assert "ShowConsole" in keys and "AppMutex" in keys, keys
    rows = reference.split("## The settings file")
    missing = [n for i, n in names if not re.search(rf"^\| {i} \| `{n}`", rows[0], re.M)]
    missing += [k for k in keys if not re.search(rf"^\| `{k}` \|", rows[1], re.M)]
    assert not missing, f"not documented in docs/settings.md: {missing}"


def test_every_linked_guide_exists():
    texts = [README] + sorted((REPO / "docs").glob("*.md")) + sorted((REPO / "examples").glob("*/README.md"))
    broken = []
    for text in texts:
        for target in re.findall(r"\]\(([^)#:]+)(?:#[^)]*)?\)", text.read_text()):
            if not (text.parent / target).exists():
                broken.append(f"{text.relative_to(REPO)} -> {target}")
    assert not broken, broken


def test_readme_make_targets_exist():
    # make build and make test would rebuild and restart the Wine servers that the
    # running tests use; a dry run shows that the targets exist and what they do.
    targets = [c.split()[1] for c in readme_commands() if c.startswith("make ")]
    assert {"build", "test"} <= set(targets), targets
    for target in targets:
        result = subprocess.run(["make", "-n", target], cwd=REPO, capture_output=True, text=True,
                                env={**os.environ, "CORVANE_BUILD": str(paths.BUILD)})
        assert result.returncode == 0, f"make -n {target}: {result.stderr}"


def test_readme_commands_run(tmp_path):
    """Every other README command, in order, in one shell, in a folder that looks
    like the repository's root after make build."""
    commands = [c for c in readme_commands() if not c.startswith("make ")]
    assert any("corvane build" in c for c in commands), commands
    paths.dist("corvane")
    (tmp_path / "build").symlink_to(paths.BUILD)
    shutil.copytree(REPO / "examples", tmp_path / "examples",
                    ignore=shutil.ignore_patterns("build"))
    script = "set -euo pipefail\n" + "\n".join(commands) + "\n"
    result = subprocess.run(["bash", "-c", script], cwd=tmp_path, capture_output=True, text=True, timeout=300,
                            env={k: v for k, v in os.environ.items() if k != "CORVANE"})
    assert result.returncode == 0, f"{script}\nstdout:\n{result.stdout}\nstderr:\n{result.stderr}"
    for exe in re.findall(r"-o (\S+\.exe)", script):
        assert (tmp_path / exe).is_file(), f"{exe} was not written"
    assert "com.example.hello.HelloSwing" in result.stdout, result.stdout


@pytest.mark.parametrize("command", ["--version", "--help"])
def test_generator_names_the_project_version(command):
    version = re.search(r"^project\(corvane VERSION ([0-9.]+)", (REPO / "CMakeLists.txt").read_text(), re.M)[1]
    result = subprocess.run([str(paths.dist("corvane")), command], capture_output=True, text=True)
    assert result.returncode == 0 and f"corvane {version}" in result.stdout, result.stdout


# Every ClassPath example of the documentation, run through a launcher whose folder
# holds lib\extra.jar and plugins\a.jar: (doc file, example, the java.class.path the
# runtime receives, {APP} standing for the launcher folder and {JAR} for the embedded
# archive extracted after the entries).
DOC_CLASS_PATHS = [
    ("docs/archives.md", "plugins", r"plugins;plugins\a.jar;{JAR}"),
    ("docs/archives.md", r"%APPDIR%\plugins", r"{APP}\plugins;{JAR}"),
    ("docs/settings.md", r"lib\extra.jar;plugins", r"lib\extra.jar;plugins;plugins\a.jar;{JAR}"),
    ("docs/troubleshooting.md", "lib", r"lib;lib\extra.jar;{JAR}"),
    ("docs/troubleshooting.md", r"%APPDIR%\lib", r"{APP}\lib;{JAR}"),
    ("docs/variables.md", r"%APPDIR%\lib", r"{APP}\lib;{JAR}"),
]


def documented_class_paths():
    """The ClassPath values the docs write out: ClassPath=VALUE anywhere, and the
    example column of the settings reference."""
    found = set()
    for doc in sorted((REPO / "docs").glob("*.md")):
        name = f"docs/{doc.name}"
        text = doc.read_text()
        found |= {(name, value) for value in re.findall(r'ClassPath=([^"`\s]+)', text)}
        for row in re.findall(r"^\| \d+ \| `ClassPath` \|.*\| `([^`]*)` \|$", text, re.M):
            found.add((name, row))
    return found


def test_every_class_path_example_is_run():
    listed = {(doc, example) for doc, example, _ in DOC_CLASS_PATHS}
    assert documented_class_paths() <= listed, documented_class_paths() - listed
    missing = [(doc, example) for doc, example in listed if f"`{example}`" not in (REPO / doc).read_text()
               and f"ClassPath={example}" not in (REPO / doc).read_text()]
    assert not missing, f"examples no longer in the docs: {missing}"


@pytest.mark.parametrize("doc,example,expected", DOC_CLASS_PATHS, ids=[f"{c[0]}: {c[1]}" for c in DOC_CLASS_PATHS])
def test_class_path_example_runs(wine, tmp_path, doc, example, expected):
    folder = tmp_path / "app"
    for jar in ("lib/extra.jar", "plugins/a.jar"):
        write_jar(folder / jar, {})
    source = write_jar(tmp_path / "source" / "app.jar", {MAIN: script("println out ${prop:java.class.path}")})
    settings = {"MainClass": "app.Main", "JvmPath": wine.win_path(install_runtime(tmp_path / "jre", "i686")),
                "ClassPath": example}
    launcher = build_launcher(folder / "app.exe", settings, archives=[source])
    result = run(wine, launcher)
    jar = f"C:\\users\\root\\Temp\\{scrambled('app.Main')}\\app.jar"
    class_path = expected.replace("{APP}", wine.win_path(folder)).replace("{JAR}", jar)
    assert (result.exit_code, texts(result), result.stdout) == (0, [], f"{class_path}\r\n".encode()), \
        f"{doc}: {example}\n{result!r}"
