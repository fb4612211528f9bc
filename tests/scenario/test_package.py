"""The release package (tools/package.sh, run by make package): its name carries the
project version that corvane --version reports, it holds both launchers, both
generators, the docs, the example and the licence, and its SHA-256 sums hold. Its
README is the users' one: it names every file of the package, its links lead to files
of the package, and its quick start, run as written in the unpacked package, builds
both launchers; the developers' README stays in the repository."""

import json
import os
import re
import shutil
import subprocess

from harness import paths

REPO = paths.REPO


def make_package(tmp_path):
    version = re.search(r"^project\(corvane VERSION ([0-9.]+)", (REPO / "CMakeLists.txt").read_text(), re.M)[1]
    result = subprocess.run(["bash", str(REPO / "tools" / "package.sh"), str(paths.BUILD), version, str(tmp_path)],
                            capture_output=True, text=True, timeout=300)
    assert result.returncode == 0, result.stdout + result.stderr
    unpacked = tmp_path / "unpacked"
    unpacked.mkdir()
    subprocess.run(["tar", "-xzf", str(tmp_path / f"corvane-{version}.tar.gz"), "-C", str(unpacked)], check=True)
    return unpacked / f"corvane-{version}"


def test_the_package_readme_is_the_users(tmp_path):
    root = make_package(tmp_path)
    readme = (root / "README.md").read_text()
    assert readme == (REPO / "release" / "README.md").read_text()
    assert "make build" not in readme and "make test" not in readme, "the developers' README was packed"
    assert "make build" in (REPO / "README.md").read_text(), "the developers' README left the repository"
    table = re.search(r"## What is in this package\n\n(.*?)\n\n", readme, re.S)[1]
    named = {m.rstrip("/") for m in re.findall(r"^\| `([^`]+)` \|", table, re.M)}
    present = {p.name for p in root.iterdir()} | {"examples/hello-swing"}
    assert named - present == set(), f"named but not in the package: {named - present}"
    assert {p.name for p in root.iterdir()} - named - {"examples", "README.md"} == set(), "files the README does not name"
    for target in re.findall(r"\]\(([^)#]+)(?:#[^)]*)?\)", readme):
        assert (root / target).exists(), f"README link to {target} leads nowhere in the package"


def test_the_package_quick_start_builds_both_launchers(tmp_path):
    if not shutil.which("javac"):
        raise AssertionError("javac missing: install a JDK (tools/setup.sh)")
    root = make_package(tmp_path)
    block = re.search(r"## Quick start\n.*?```sh\n(.*?)```", (root / "README.md").read_text(), re.S)[1]
    lines = block.strip().splitlines()
    assert len(lines) == 5, lines
    env = dict(os.environ)
    env.pop("CORVANE", None)
    env["PATH"] = "/usr/bin:/bin"  # no corvane of the build: the package's own
    result = subprocess.run(["bash", "-euo", "pipefail", "-c", block], cwd=root, env=env, capture_output=True,
                            text=True, timeout=300)
    assert result.returncode == 0, result.stdout + result.stderr
    for exe, arch in (("MyApp.exe", "PE32+"), ("MyApp32.exe", "PE32")):
        facts = json.loads(subprocess.run([str(root / "corvane"), "inspect", "--json", str(root / exe)],
                                          capture_output=True, text=True, check=True).stdout)
        assert (facts["format"], facts["mainClass"], facts["settings"]["JvmSearchOrder"]) == (
            arch, "com.example.hello.HelloSwing", "071234568"), exe
    assert "main class com.example.hello.HelloSwing (from hello.jar's manifest)" in result.stdout, result.stdout


def test_package_is_versioned_complete_and_summed(tmp_path):
    version = re.search(r"^project\(corvane VERSION ([0-9.]+)", (REPO / "CMakeLists.txt").read_text(), re.M)[1]
    reported = subprocess.run([str(paths.dist("corvane")), "--version"], capture_output=True, text=True).stdout
    assert reported.strip() == f"corvane {version}", reported
    result = subprocess.run(["bash", str(REPO / "tools" / "package.sh"), str(paths.BUILD), version, str(tmp_path)],
                            capture_output=True, text=True, timeout=300)
    assert result.returncode == 0, result.stdout + result.stderr

    name = f"corvane-{version}"
    archive = tmp_path / f"{name}.tar.gz"
    check = subprocess.run(["sha256sum", "-c", f"{name}.tar.gz.sha256"], cwd=tmp_path, capture_output=True, text=True)
    assert check.returncode == 0, check.stdout + check.stderr

    unpacked = tmp_path / "unpacked"
    unpacked.mkdir()
    subprocess.run(["tar", "-xzf", str(archive), "-C", str(unpacked)], check=True)
    root = unpacked / name
    for member in ("launcher.exe", "launcher64.exe", "corvane", "corvane.exe", "LICENSE", "README.md",
                   "docs/settings.md", "docs/troubleshooting.md", "examples/hello-swing/build.sh"):
        assert (root / member).is_file(), f"{member} missing from {archive.name}"
    for member in ("launcher.exe", "launcher64.exe", "corvane", "corvane.exe"):
        assert (root / member).read_bytes() == paths.dist(member).read_bytes(), f"{member} is not the dist file"
    sums = subprocess.run(["sha256sum", "-c", "SHA256SUMS"], cwd=root, capture_output=True, text=True)
    assert sums.returncode == 0, sums.stdout + sums.stderr
    listed = {line.split("  ", 1)[1] for line in (root / "SHA256SUMS").read_text().splitlines()}
    present = {str(p.relative_to(root)) for p in root.rglob("*") if p.is_file() and p.name != "SHA256SUMS"}
    assert listed == present, (sorted(listed ^ present))
    assert "All rights reserved" in (root / "LICENSE").read_text()
    packaged = subprocess.run([str(root / "corvane"), "--version"], capture_output=True, text=True).stdout
    assert packaged.strip() == f"corvane {version}", packaged
