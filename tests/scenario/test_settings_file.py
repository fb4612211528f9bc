"""The settings file beside the real launcher under Wine: its name follows the
launcher's name through %APPNAME%, and an AppMutex shared by two launchers makes
the second refuse to start whatever their main classes."""

import shutil

from harness.java import MAIN, STANDIN, main_calls, prepare, run, script
from test_launch import ALREADY_RUNNING, SLEEPER, start_first

ARGS = {MAIN: script("println out ${args}")}


def test_each_launcher_name_reads_its_own_file(wine, tmp_path):
    folder = tmp_path / "app"
    settings = {"SettingsFile": "%APPNAME%.ini", "StaticOptions": ""}
    tool, _ = prepare(wine, folder, settings, main_class="app.Main", jvm_path=STANDIN, class_path_jar=ARGS,
                      name="tool.exe")
    shutil.copyfile(tool, folder / "other.exe")
    (folder / "tool.ini").write_text("[Application Configuration]\r\nAppOptions=from-tool\r\n")
    (folder / "other.ini").write_text("[Application Configuration]\r\nAppOptions=\"from-other\"\r\n")
    results = {name: run(wine, folder / name) for name in ("tool.exe", "other.exe")}
    for name, expected in (("tool.exe", b"from-tool\r\n"), ("other.exe", b"from-other\r\n")):
        result = results[name]
        assert (result.exit_code, result.boxes, result.stdout) == (0, [], expected), (name, result)


def test_app_mutex_shared_by_two_launchers(wine, tmp_path):
    ini = "[Application Configuration]\r\nAppMutex=CorvaneSharedLock\r\n"
    settings = {"SettingsFile": "shared.ini"}
    first, _ = prepare(wine, tmp_path / "first", settings, main_class="app.Main", jvm_path=STANDIN,
                       class_path_jar=SLEEPER)
    second, _ = prepare(wine, tmp_path / "second", settings, main_class="app.Other", jvm_path=STANDIN,
                        class_path_jar={"app/Other": script("println out second")})
    for launcher in (first, second):
        (launcher.parent / "shared.ini").write_text(ini)
    running = start_first(wine, first)
    try:
        result = run(wine, second, timeout=20)
    finally:
        running.kill()
    assert (result.exit_code, [b.text for b in result.boxes]) == (0, [ALREADY_RUNNING]), result
    assert main_calls(result) == [], result
