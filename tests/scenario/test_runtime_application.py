"""Application start through the real launcher: the system properties in their
order, the argument array, messages 9 and 13, and the second instance that runs
main in its own VM on an attached "Corvane thread"."""

import pytest

from harness.java import (
    MAIN, STANDIN, launch, main_calls, prepare, properties, read_trace, run, script, texts, trace_environment,
    wait_for)

HELLO = ["println out hello"]


def test_properties_in_order(wine, tmp_path):
    result = launch(wine, tmp_path, HELLO, settings={"ExtractLocation": "0"})
    assert result.exit_code == 0, result
    folder = wine.win_path(tmp_path / "app")
    assert properties(result) == [
        ("user.dir", folder),
        ("corvane.exe.path", folder + "\\app.exe"),
        ("corvane.csidl.appdata", r"C:\users\root\AppData\Roaming"),
        ("corvane.csidl.local.appdata", r"C:\users\root\AppData\Local"),
        ("corvane.csidl.personal", r"C:\users\root\Documents"),
        ("corvane.extract.path", "."),
        ("corvane.appini.showconsole", "false"),
    ], result


ARGUMENT_CASES = [
    ("defaults, no arguments", {}, [], ["/t"]),
    ("AppOptions without command-line arguments", {"AppOptions": 'one "two words"'}, [], ["/t", "one", "two words"]),
    ("command-line arguments replace AppOptions", {"AppOptions": "one"}, ["x", "%TEMP%"], ["/t", "x", "%TEMP%"]),
    ("StaticOptions split", {"StaticOptions": '-a "b c"'}, ["d"], ["-a", "b c", "d"]),
    ("all empty", {"StaticOptions": ""}, [], []),
]


@pytest.mark.parametrize("name,settings,args,expected", ARGUMENT_CASES, ids=[c[0] for c in ARGUMENT_CASES])
def test_argument_array(wine, tmp_path, name, settings, args, expected):
    result = launch(wine, tmp_path, HELLO, settings=settings, args=args)
    assert result.exit_code == 0, result
    assert main_calls(result) == [("main", expected)], result


def test_main_class_missing(wine, tmp_path):
    result = launch(wine, tmp_path, HELLO, settings={"MainClass": "app.Missing"})
    assert (result.exit_code, texts(result)) == (-1, [("Error", "Error locating class: app/Missing")]), result
    assert b"NoClassDefFoundError: app/Missing" in result.stderr, result


def test_main_throws(wine, tmp_path):
    result = launch(wine, tmp_path, ["throw java.lang.IllegalStateException broken"])
    assert (result.exit_code, texts(result)) == (-1, [("Error", "Error invoking method: main(java/lang/String[])")]), result
    assert b"java.lang.IllegalStateException: broken" in result.stderr, result
    assert result.events("destroy") == [], "ShutdownRuntime ran after a failed start"


# The second instance runs main once more in a VM of its own, with
# SecondInstanceArguments and the command line split again, through an attach of its
# main thread (which created that VM, so the runtime hands back the existing
# environment, keeping the thread's name) and a detach; without SecondInstanceRun
# it is refused with message 1.
@pytest.mark.parametrize("second_run", [True, False])
def test_second_instance(wine, tmp_path, second_run):
    settings = {"SecondInstanceRun": "1" if second_run else "0", "SecondInstanceArguments": "-open"}
    launcher, _ = prepare(wine, tmp_path / "app", settings, main_class="app.Main", jvm_path=STANDIN,
                          class_path_jar={MAIN: script("println out call ${args}", "if-arg 1 first",
                                                                "  sleep 4000")})
    first_trace = tmp_path / "app" / "first.txt"
    first = wine.start(launcher, ["first"], env=trace_environment(wine, first_trace), cwd=tmp_path / "app")
    wait_for(lambda: any(e.kind == "main" for e in read_trace(first_trace)), "main of the first instance")
    second = run(wine, launcher, '"a b" c', trace_name="second.txt")
    if second_run:
        assert (second.exit_code, texts(second)) == (0, []), second
        assert main_calls(second) == [("main", ["/t", "-open", "a", "b", "c"])], second
        kinds = [(e.kind, e.fields) for e in second.trace if e.kind in ("attach", "main", "detach", "destroy")]
        assert [k for k, _ in kinds] == ["attach", "main", "detach", "attach", "destroy"], second
        assert kinds[0][1] == ["main", "existing"], second
    else:
        assert (second.exit_code, texts(second)) == (0, [("Error", "An instance of this program is already running.")]), second
        assert second.trace == [], second
    assert first.wait(30).exit_code == 0
