"""The main class a build finds: without MainClass, the Main-Class of the first
archive's manifest (the summary line names the archive, and the launcher runs that
class); refused when that archive names none. A main class that none of the archives
and class-path folders known at build time holds gives one warning line with the
closest names; none when it is there or the class path cannot all be known."""

import json
import shutil

import pytest

from harness import paths
from harness.generator import STUBS, run_corvane
from harness.java import install_runtime, loaded_runtimes, run, script, texts, write_jar

HELLO = script("println out hello from the manifest's class")
MANIFEST = "Manifest-Version: 1.0\r\nMain-Class: app.Main\r\nCreated-By: test\r\n\r\n"


def inspected(exe):
    return json.loads(run_corvane("inspect", "--json", exe).stdout)


def build(tmp_path, *args, arch="i686", name="app.exe"):
    exe = tmp_path / name
    return exe, run_corvane("build", "-o", exe, "--launcher", paths.dist(STUBS[arch]), *args)


@pytest.mark.parametrize("arch", ["i686", "x86_64"])
def test_without_main_class_the_manifest_names_it_and_the_launcher_runs_it(wine, tmp_path, arch):
    jar = write_jar(tmp_path / "app.jar", {"app.Main": HELLO}, manifest=MANIFEST)
    runtime = install_runtime(tmp_path / "jre", arch=arch, layout="bin/server")
    exe, result = build(tmp_path, "--archive", jar, "--set", f"JvmPath={wine.win_path(runtime)}", arch=arch)
    assert result.returncode == 0, result.stderr
    size = exe.stat().st_size
    assert (result.stdout, result.stderr) == (
        f"wrote {exe}: {size} bytes, {'x64' if arch == 'x86_64' else 'x86'}, main class app.Main "
        "(from app.jar's manifest), 1 archive\n", ""), result
    assert inspected(exe)["mainClass"] == "app.Main"
    ran = run(wine, exe)
    assert loaded_runtimes(ran) == [wine.win_path(runtime)], ran
    assert (ran.exit_code, texts(ran), ran.stdout) == (0, [], b"hello from the manifest's class\r\n"), ran


# (name, manifest text or None, a JAR at all, what the refusal says)
REFUSED = [
    ("manifest without Main-Class", "Manifest-Version: 1.0\r\n\r\n", True, "has no Main-Class in its manifest"),
    ("Main-Class only in a later section", "Manifest-Version: 1.0\r\n\r\nName: app/\r\nMain-Class: app.Main\r\n\r\n",
     True, "has no Main-Class in its manifest"),
    ("no manifest", None, True, "has no manifest"),
    ("not a JAR", None, False, "is no JAR to take one from"),
]


@pytest.mark.parametrize("name,manifest,is_jar,why", REFUSED, ids=[c[0] for c in REFUSED])
def test_refused_when_the_first_archive_names_no_main_class(tmp_path, name, manifest, is_jar, why):
    first = tmp_path / "first.jar"
    if is_jar:
        write_jar(first, {"app.Main": HELLO}, manifest=manifest)
    else:
        first.write_bytes(b"just some bytes, no ZIP archive")
    later = write_jar(tmp_path / "later.jar", {"app.Main": HELLO}, manifest=MANIFEST)
    exe, result = build(tmp_path, "--archive", first, "--archive", later)
    assert (result.returncode, result.stdout) == (1, ""), result
    assert result.stderr == (f"corvane: {first}: no main class given, and the archive {why} (give --set "
                             "MainClass=NAME, or --allow-placeholder)\n"), result.stderr
    assert not exe.exists()
    # With the placeholder allowed, the launcher is written with it.
    exe, result = build(tmp_path, "--archive", first, "--archive", later, "--allow-placeholder")
    assert (result.returncode, result.stderr) == (0, ""), result
    assert inspected(exe)["mainClass"] == "corvane.Placeholder"


def test_a_main_class_given_or_kept_from_the_stub_wins_over_the_manifest(tmp_path):
    jar = write_jar(tmp_path / "app.jar", {"app.Main": HELLO, "app.Other": HELLO}, manifest=MANIFEST)
    given, result = build(tmp_path, "--archive", jar, "--set", "MainClass=app.Other", name="given.exe")
    assert result.returncode == 0 and "manifest" not in result.stdout, result
    assert inspected(given)["mainClass"] == "app.Other"
    again = tmp_path / "again.exe"
    result = run_corvane("build", "-o", again, "--launcher", given, "--archive", jar)
    assert result.returncode == 0 and "manifest" not in result.stdout, result
    assert inspected(again)["mainClass"] == "app.Other"


def test_the_config_file_archives_give_the_manifest(tmp_path):
    write_jar(tmp_path / "lib" / "app.jar", {"app.Main": HELLO}, manifest=MANIFEST)
    config = tmp_path / "app.ini"
    config.write_text("[Archives]\nlib/app.jar\n")
    exe, result = build(tmp_path, "--config", config, "--check")
    assert result.returncode == 0, result.stderr
    assert "main class app.Main (from app.jar's manifest)" in result.stdout, result.stdout
    assert not exe.exists()


def layout_multi_release(tmp_path):
    return write_jar(tmp_path / "app.jar", {}, extra={"META-INF/versions/11/app/Main.class": HELLO})


# (name, main class, archives {file: classes}, ClassPath, files below the output's folder,
#  the warning's text after "main class ..." or None)
WARNED = [
    ("mistyped", "app.Mian", {"app.jar": ["app.Main", "app.Helper"]}, "", [],
     "app.Mian is not in app.jar; closest: app.Main, app.Helper"),
    ("wrong case", "app.main", {"app.jar": ["app.Main"]}, "", [], "app.main is not in app.jar; closest: app.Main"),
    ("present", "app.Main", {"app.jar": ["app.Main"]}, "", [], None),
    ("a nested class", "app.Outer$Main", {"app.jar": ["app.Outer$Main", "app.Outer"]}, "", [], None),
    ("in the second archive", "lib.Start", {"app.jar": ["app.Main"], "lib.jar": ["lib.Start"]}, "", [], None),
    ("three closest of several archives", "com.example.Mian",
     {"a.jar": ["com.example.Main", "com.example.Maid"], "b.jar": ["com.example.Man", "org.other.Thing"]}, "", [],
     "com.example.Mian is in none of a.jar, b.jar; closest: com.example.Man, com.example.Main, com.example.Maid"),
    ("in a class-path folder", "app.Main", {"lib.jar": ["lib.Util"]}, r"classes", ["classes/app/Main.class"], None),
    ("in a JAR below a class-path folder", "plug.Main", {"lib.jar": ["lib.Util"]}, r"plugins",
     ["plugins/more/plug.jar"], None),
    ("not in the class-path folder either", "app.Mian", {"lib.jar": ["lib.Util"]}, r"classes",
     ["classes/app/Main.class"], "app.Mian is in none of lib.jar, classes; closest: app.Main, lib.Util"),
    ("a class-path entry with a variable", "app.Main", {"lib.jar": ["lib.Util"]}, r"%APPDIR%\classes", [], None),
    ("a class-path entry missing here", "app.Main", {"lib.jar": ["lib.Util"]}, r"gone\classes", [], None),
    ("a class-path entry of a drive", "app.Main", {"lib.jar": ["lib.Util"]}, r"C:\apps\classes", [], None),
    ("no archive is a JAR", "app.Main", {"data.bin": None}, "", [], None),
    ("an archive without classes", "app.Main", {"empty.jar": []}, "", [],
     "app.Main is not in empty.jar (no class there at all)"),
]


@pytest.mark.parametrize("name,main_class,archives,class_path,files,warning", WARNED, ids=[c[0] for c in WARNED])
def test_a_main_class_in_no_archive_is_warned_about(tmp_path, name, main_class, archives, class_path, files,
                                                    warning):
    out = tmp_path / "out"
    args = ["--set", f"MainClass={main_class}", "--set", f"ClassPath={class_path}"]
    for file, classes in archives.items():
        if classes is None:
            (tmp_path / file).write_bytes(b"no ZIP archive")
        else:
            write_jar(tmp_path / file, {c: HELLO for c in classes})
        args += ["--archive", tmp_path / file]
    for relative in files:
        target = out / relative
        target.parent.mkdir(parents=True, exist_ok=True)
        if target.suffix == ".jar":
            write_jar(target, {"plug.Main": HELLO})
        else:
            target.write_text(HELLO)
    out.mkdir(exist_ok=True)
    exe, result = build(out, *args)
    assert result.returncode == 0, result.stderr
    expected = [f"corvane: warning: main class {warning}"] if warning else []
    assert result.stderr.splitlines() == expected, result.stderr
    assert exe.exists()


def test_a_versioned_class_of_a_multi_release_jar_counts(tmp_path):
    jar = layout_multi_release(tmp_path)
    exe, result = build(tmp_path, "--archive", jar, "--set", "MainClass=app.Main")
    assert (result.returncode, result.stderr) == (0, ""), result


# The Windows tool under Wine: the manifest's main class, the output's folders made,
# a class-path folder walked (a JAR two folders down), and the warning for a
# mistyped name, as the Linux tool gives them.
def test_the_windows_tool_finds_the_main_class_and_makes_the_folder(wine, tmp_path):
    tools = tmp_path / "tools"
    tools.mkdir()
    for name in ("corvane.exe", "launcher.exe", "launcher64.exe"):
        shutil.copy(paths.dist(name), tools / name)
    jar = write_jar(tmp_path / "app.jar", {"app.Main": HELLO}, manifest=MANIFEST)
    out = tmp_path / "dist" / "x64"
    write_jar(out / "plugins" / "more" / "plug.jar", {"plug.Start": HELLO})
    first = wine.run(tools / "corvane.exe", ["build", "--arch", "x64", "--archive", wine.win_path(jar),
                                             "-o", wine.win_path(out / "new" / "App.exe")])
    assert first.exit_code == 0, first
    assert first.stdout.decode().strip() == (
        f"wrote {wine.win_path(out / 'new' / 'App.exe')}: {(out / 'new' / 'App.exe').stat().st_size} bytes, x64, "
        f"main class app.Main (from app.jar's manifest), 1 archive; created the folder "
        f"{wine.win_path(out / 'new')}"), first
    for main_class, warning in (("plug.Start", ""), ("plug.Strat", "corvane: warning: main class plug.Strat is in "
                                                                   "none of app.jar, plugins; closest: plug.Start, "
                                                                   "app.Main")):
        run = wine.run(tools / "corvane.exe", ["build", "--archive", wine.win_path(jar), "--set",
                                               f"MainClass={main_class}", "--set", "ClassPath=plugins",
                                               "-o", wine.win_path(out / "App.exe")])
        assert run.exit_code == 0, run
        assert run.stderr.decode().strip() == warning, run
