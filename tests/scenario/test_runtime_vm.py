"""Loading the runtime and creating the VM through the real launcher: the folder the
companion awt.dll comes from (never a copy planted beside the launcher or in the
current directory), the option list as the stand-in received it, and messages 5,
6 and 7."""

import shutil

import pytest

from harness.java import MAIN, STANDIN, options, prepare, run, runtime_file, script, texts

HELLO = {MAIN: script("println out hello")}
HOOKS = [["vfprintf", "hook"], ["abort", "hook"], ["exit", "hook"]]


def awt_folders(result):
    return [fields[0] for fields in result.events("awt")]


@pytest.mark.parametrize("arch", ["i686", "x86_64"])
def test_default_option_list_and_awt_from_the_runtime(wine, tmp_path, arch):
    launcher, runtime = prepare(wine, tmp_path / "app", main_class="app.Main", jvm_path=STANDIN, class_path_jar=HELLO,
                                arch=arch)
    # Copies of awt.dll beside the launcher and in the current directory: never loaded.
    shutil.copyfile(runtime_file(arch, "awt.dll"), tmp_path / "app" / "awt.dll")
    (tmp_path / "cwd").mkdir()
    shutil.copyfile(runtime_file(arch, "awt.dll"), tmp_path / "cwd" / "awt.dll")
    result = run(wine, launcher, cwd=tmp_path / "cwd")
    assert (result.exit_code, texts(result), result.stdout) == (0, [], b"hello\r\n"), result
    class_path = wine.win_path(tmp_path / "app" / "app.jar")
    assert options(result) == HOOKS + [["-Xmx384M", "-"], [f"-Djava.class.path={class_path}", "-"]], result
    assert awt_folders(result) == [wine.win_path(runtime.parent.parent)], result


LIST_CASES = [
    ("no options, no class path", {"JvmOptions": "", "ClassPath": ""}, []),
    ("options split, quotes removed", {"JvmOptions": '-Xss1m "-Dwith blank=a b" -Dx=1'},
     ["-Xss1m", "-Dwith blank=a b", "-Dx=1", "-Djava.class.path={jar}"]),
    ("blanks in the class path", {"ClassPath": "{blank};{jar}"},
     ["-Xmx384M", "-Djava.class.path={blank};{jar}"]),
    # The options split as they do alone, whatever class path follows: a value ending
    # in a backslash (which the splitting drops there) no longer escapes its quote,
    # open quotes no longer take it in, and a trailing blank adds no empty option.
    ("option ending in a backslash before a class path with blanks",
     {"JvmOptions": "-Dx=C:\\dir\\", "ClassPath": "{blank};{jar}"},
     ["-Dx=C:\\dir", "-Djava.class.path={blank};{jar}"]),
    ("unclosed quote before the class path", {"JvmOptions": '-Xss1m -Dx="a b', "ClassPath": "{jar}"},
     ["-Xss1m", "-Dx=a b", "-Djava.class.path={jar}"]),
    ("trailing blank before the class path", {"JvmOptions": "-Xmx64m ", "ClassPath": "{jar}"},
     ["-Xmx64m", "-Djava.class.path={jar}"]),
    ("class path ending in a backslash", {"ClassPath": "{jar};{blank}\\"},
     ["-Xmx384M", "-Djava.class.path={jar};{blank}\\\\"]),
]


@pytest.mark.parametrize("name,settings,expected", LIST_CASES, ids=[c[0] for c in LIST_CASES])
def test_option_list(wine, tmp_path, name, settings, expected):
    jar = wine.win_path(tmp_path / "app" / "app.jar")
    blank = wine.win_path(tmp_path / "lib folder" / "x y")
    (tmp_path / "lib folder" / "x y").mkdir(parents=True)
    values = {k: v.format(jar=jar, blank=blank) for k, v in settings.items()}
    launcher, _ = prepare(wine, tmp_path / "app", values, main_class="app.Main", jvm_path=STANDIN, class_path_jar=HELLO)
    result = run(wine, launcher)
    wanted = HOOKS + [[e.format(jar=jar, blank=blank), "-"] for e in expected]
    assert options(result) == wanted, result
    if values.get("ClassPath") == "":
        assert texts(result) == [("Error", "Error locating class: app/Main")], result
    else:
        assert (result.exit_code, result.stdout) == (0, b"hello\r\n"), result


# The library folder is built with backslashes from a path written with slashes, and
# below the current directory from a relative path; awt.dll comes from there.
@pytest.mark.parametrize("form", ["slashes", "relative"])
def test_library_folder_from_the_selected_path(wine, tmp_path, form):
    launcher, runtime = prepare(wine, tmp_path / "app", main_class="app.Main", jvm_path=STANDIN, class_path_jar=HELLO,
                                runtime_home=tmp_path / "app" / "rt")
    path = wine.win_path(runtime).replace("\\", "/") if form == "slashes" else r"rt\bin\client\jvm.dll"
    launcher, _ = prepare(wine, tmp_path / "app", main_class="app.Main", jvm_path=path, class_path_jar=HELLO)
    result = run(wine, launcher)
    assert (result.exit_code, texts(result)) == (0, []), result
    assert awt_folders(result) == [wine.win_path(tmp_path / "app" / "rt" / "bin")], result


def test_library_that_does_not_load(wine, tmp_path):
    not_a_library = tmp_path / "jre" / "bin" / "client" / "jvm.dll"
    not_a_library.parent.mkdir(parents=True)
    not_a_library.write_text("not a library")
    path = wine.win_path(not_a_library)
    launcher, _ = prepare(wine, tmp_path / "app", main_class="app.Main", jvm_path=path, class_path_jar=HELLO)
    result = run(wine, launcher)
    assert (result.exit_code, texts(result)) == (-1, [("Error", f"Unable to load JVM: {path}")]), result


@pytest.mark.parametrize("missing", ["JNI_CreateJavaVM", "JNI_GetDefaultJavaVMInitArgs"])
def test_both_entry_points_required(wine, tmp_path, missing):
    launcher, runtime = prepare(wine, tmp_path / "app", main_class="app.Main", jvm_path=STANDIN, class_path_jar=HELLO)
    result = run(wine, launcher, omit_export=missing)
    expected = [("Error", f"Unable to locate JNI interfaces in {wine.win_path(runtime)}")]
    assert (result.exit_code, texts(result)) == (-1, expected), result
    assert result.events("option") == [], result


# ignoreUnrecognized is false: an unknown option refuses the VM, message 7 names the library.
def test_refused_option(wine, tmp_path):
    launcher, runtime = prepare(wine, tmp_path / "app", {"JvmOptions": "-Xmx64m -Xfoo"}, main_class="app.Main",
                                jvm_path=STANDIN, class_path_jar=HELLO)
    result = run(wine, launcher)
    assert result.exit_code == -1, result
    assert [t for c, t in texts(result)][:1] == [f"Unable to create JVM instance using {wine.win_path(runtime)}"], result
    assert result.events("create") == [["refused", "Unrecognized option: -Xfoo"]], result


DT_NOPREFIX = 0x800


# Message 7 with the runtime's captured reason goes to the details dialog, which draws
# the message itself: an '&' of the runtime's folder is shown as written, not taken as
# the prefix of an underlined letter.
@pytest.mark.parametrize("arch", ["i686", "x86_64"])
def test_refusal_names_a_folder_with_an_ampersand(wine, tmp_path, arch):
    launcher, runtime = prepare(wine, tmp_path / "app", {"JvmOptions": "-Xfoo", "StdErrRedirect": "2"},
                                main_class="app.Main", jvm_path=STANDIN, class_path_jar=HELLO, arch=arch,
                                runtime_home=tmp_path / "R&D" / "jre")
    result = run(wine, launcher)
    message = f"Unable to create JVM instance using {wine.win_path(runtime)}"
    assert "R&D" in message
    dialogs = [(box.drawn, [f & DT_NOPREFIX for f in box.drawn_formats])
               for box in result.boxes if box.kind == "dialog"]
    assert (result.exit_code, dialogs) == (-1, [([message], [DT_NOPREFIX])]), result
