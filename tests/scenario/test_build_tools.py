"""The build-tool snippets of examples/hello-swing (docs/build-tools.md shows them),
each run for real and building the launcher: Ant; Maven with Debian's Maven and
plugins, the repository those packages install (/usr/share/maven-repo) serving as
Maven's only repository, so nothing is fetched; Gradle with Debian's Gradle, offline.
The JAR each builds holds classes for Java 8 and names its main class. The corvane
command line each file holds is also run on its own."""

import json
import os
import re
import shutil
import subprocess
import xml.etree.ElementTree as ElementTree
import zipfile

import pytest

from harness import paths

EXAMPLE = paths.REPO / "examples" / "hello-swing"
GUIDE = paths.REPO / "docs" / "build-tools.md"
POM = "{http://maven.apache.org/POM/4.0.0}"
DEBIAN_MAVEN_REPOSITORY = "/usr/share/maven-repo"
JAVA_8_CLASS_VERSION = 52


@pytest.fixture
def example(tmp_path):
    copy = tmp_path / "hello-swing"
    shutil.copytree(EXAMPLE, copy, ignore=shutil.ignore_patterns("build"))
    return copy


def check_launcher(path):
    result = subprocess.run([str(paths.dist("corvane")), "inspect", "--json", str(path)], capture_output=True,
                            text=True)
    assert result.returncode == 0, result.stderr
    facts = json.loads(result.stdout)
    assert facts["mainClass"] == "com.example.hello.HelloSwing", facts["mainClass"]
    assert [a["name"] for a in facts["archives"]] == ["hello.jar"], facts["archives"]
    assert facts["bitmap"]["present"], facts["bitmap"]


def build_jar(example):
    (example / "build" / "classes").mkdir(parents=True)
    subprocess.run(["javac", "--release", "8", "-d", "build/classes", "src/com/example/hello/HelloSwing.java"],
                   cwd=example, check=True)
    subprocess.run(["jar", "--create", "--file", "build/hello.jar", "-C", "build/classes", "."], cwd=example,
                   check=True)


def check_jar(path):
    """The JAR a build tool made: classes for Java 8, and the main class in its manifest."""
    with zipfile.ZipFile(path) as jar:
        manifest = jar.read("META-INF/MANIFEST.MF").decode()
        header = jar.read("com/example/hello/HelloSwing.class")[:8]
    assert "Main-Class: com.example.hello.HelloSwing" in manifest.splitlines(), manifest
    assert header[:4] == b"\xca\xfe\xba\xbe", header
    assert int.from_bytes(header[6:8], "big") == JAVA_8_CLASS_VERSION, f"class file version {header[6:8]!r}"


def test_the_guide_shows_the_tested_files():
    guide = GUIDE.read_text()
    for name in ("build.xml", "pom.xml", "build.gradle", "settings.gradle"):
        assert (EXAMPLE / name).read_text().strip() in guide, f"docs/build-tools.md does not show {name} as it is"


def test_ant_snippet_builds_the_launcher(example):
    ant = shutil.which("ant")
    assert ant, "ant missing: install it (tools/setup.sh)"
    result = subprocess.run([ant, "-noinput", f"-Dcorvane={paths.dist('corvane')}", "launcher"], cwd=example,
                            capture_output=True, text=True, timeout=300)
    assert result.returncode == 0, result.stdout + result.stderr
    check_launcher(example / "build" / "HelloSwing.exe")


def test_maven_snippet_builds_the_launcher_offline(example, tmp_path):
    mvn = shutil.which("mvn")
    assert mvn, "mvn missing: install maven (tools/setup.sh)"
    assert os.path.isdir(f"{DEBIAN_MAVEN_REPOSITORY}/org/codehaus/mojo/exec-maven-plugin"), \
        "Debian's Maven plugins missing: install them (tools/setup.sh)"
    settings = tmp_path / "settings.xml"
    settings.write_text(f"""<settings>
  <localRepository>{tmp_path / "m2"}</localRepository>
  <mirrors>
    <mirror><id>debian</id><mirrorOf>*</mirrorOf><url>file://{DEBIAN_MAVEN_REPOSITORY}</url></mirror>
  </mirrors>
</settings>
""")
    result = subprocess.run([mvn, "-B", "-s", str(settings), f"-Dcorvane={paths.dist('corvane')}", "package"],
                            cwd=example, capture_output=True, text=True, timeout=300)
    assert result.returncode == 0, result.stdout + result.stderr
    check_jar(example / "build" / "hello.jar")
    check_launcher(example / "build" / "HelloSwing.exe")


def test_maven_snippet_pins_every_plugin_it_runs():
    plugins = ElementTree.parse(EXAMPLE / "pom.xml").findall(f".//{POM}plugin")
    versions = {p.findtext(f"{POM}artifactId"): p.findtext(f"{POM}version") for p in plugins}
    assert versions == {"maven-resources-plugin": "3.3.0", "maven-compiler-plugin": "3.10.1",
                        "maven-surefire-plugin": "2.22.3", "maven-jar-plugin": "3.3.0",
                        "exec-maven-plugin": "3.1.0"}, versions


def test_gradle_snippet_builds_the_launcher_offline(example, tmp_path):
    gradle = shutil.which("gradle")
    assert gradle, "gradle missing: install it (tools/setup.sh)"
    # No daemon: nothing of the build stays running after it.
    result = subprocess.run([gradle, "--offline", "--no-daemon", "-q", f"-Pcorvane={paths.dist('corvane')}",
                             "launcher"], cwd=example, capture_output=True, text=True, timeout=300,
                            env={**os.environ, "GRADLE_USER_HOME": str(tmp_path / "gradle-home")})
    assert result.returncode == 0, result.stdout + result.stderr
    check_jar(example / "build" / "libs" / "hello.jar")
    check_launcher(example / "build" / "HelloSwing.exe")


def test_maven_snippet_command_line(example):
    mvn = shutil.which("mvn")
    assert mvn, "mvn missing: install maven (tools/setup.sh)"
    valid = subprocess.run([mvn, "-o", "-q", "-B", "validate"], cwd=example, capture_output=True, text=True,
                           timeout=300, env={**os.environ, "MAVEN_OPTS": "-Dmaven.repo.local=" + str(example / "m2")})
    assert valid.returncode == 0, valid.stdout + valid.stderr
    execution = ElementTree.parse(example / "pom.xml").find(f".//{POM}execution")
    assert execution.findtext(f"{POM}phase") == "package"
    executable = execution.findtext(f".//{POM}executable")
    assert executable == "${corvane}", executable
    arguments = [a.text for a in execution.iter(f"{POM}argument")]
    build_jar(example)
    result = subprocess.run([str(paths.dist("corvane")), *arguments], cwd=example, capture_output=True, text=True)
    assert result.returncode == 0, (arguments, result.stderr)
    check_launcher(example / "build" / "HelloSwing.exe")


def test_gradle_snippet_command_line(example):
    text = (example / "build.gradle").read_text()
    line = re.search(r"commandLine\(findProperty\('corvane'\) \?: 'corvane',(.*?)\)\s*$", text, re.M | re.S)
    assert line, "build.gradle has no Exec commandLine of the expected form"
    arguments = re.findall(r"'([^']*)'", line[1])
    build_jar(example)
    (example / "build" / "libs").mkdir()
    shutil.copyfile(example / "build" / "hello.jar", example / "build" / "libs" / "hello.jar")
    result = subprocess.run([str(paths.dist("corvane")), *arguments], cwd=example, capture_output=True, text=True)
    assert result.returncode == 0, (arguments, result.stderr)
    check_launcher(example / "build" / "HelloSwing.exe")
