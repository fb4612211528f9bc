"""Variable expansion in the VM options through the real launcher: %JAVA_HOME% is
the home of the runtime that discovery chose from the registry, a class path
whose expansion ends in a backslash still reaches the VM as one option, and the
memory variables are held at 1 GiB by the 32-bit launcher only."""

from pathlib import Path

import pytest

from harness.java import MAIN, STANDIN, install_runtime, options, prepare, run, script, texts, write_class_folder
from test_runtime_discovery import register


def test_java_home_and_a_class_path_ending_in_a_backslash(wine, tmp_path):
    home = tmp_path / "jre18"
    library = install_runtime(home, layout="bin/client")
    register(wine, 1, "1.8", home, library)
    classes = write_class_folder(tmp_path / "classes", {MAIN: script("println out ${prop:home}")})
    settings = {"JvmOptions": "-Dhome=%JAVA_HOME%\\lib", "ClassPath": "%CLASSES%"}
    launcher, _ = prepare(wine, tmp_path / "app", settings, main_class="app.Main", jvm_path="")
    result = run(wine, launcher, env={"CLASSES": wine.win_path(classes) + "\\"})
    assert (result.exit_code, texts(result)) == (0, []), result
    assert result.stdout == f"{wine.win_path(home)}\\lib\r\n".encode(), result
    assert options(result)[3:5] == [[f"-Dhome={wine.win_path(home)}\\lib", "-"],
                                   [f"-Djava.class.path={wine.win_path(classes)}\\\\", "-"]], result


def total_memory_mib():
    """The machine's total memory in MiB as Wine reads it: MemTotal of /proc/meminfo."""
    for line in Path("/proc/meminfo").read_text().splitlines():
        if line.startswith("MemTotal:"):
            return int(line.split()[1]) // 1024
    raise AssertionError("/proc/meminfo has no MemTotal line")


@pytest.mark.parametrize("arch", ["i686", "x86_64"])
def test_memory_variables_are_held_only_by_the_32_bit_launcher(wine, tmp_path, arch):
    total = total_memory_mib()
    assert total > 4096, f"this machine has {total} MiB: too little to tell a hold from none"
    # launcher.exe: 25 % of 1 GiB; launcher64.exe: 25 % of the machine's memory.
    expected = {"i686": "-Xmx256m", "x86_64": f"-Xmx{total // 4}m"}[arch]
    settings = {"JvmOptions": "-Xmx%TOTALRAM25%"}
    launcher, _ = prepare(wine, tmp_path / "app", settings, main_class="app.Main", jvm_path=STANDIN,
                          class_path_jar={MAIN: script("println out ok")}, arch=arch)
    result = run(wine, launcher)
    assert (result.exit_code, texts(result)) == (0, []), result
    heap = [option for option, _ in options(result) if option.startswith("-Xmx")]
    assert heap == [expected], options(result)
