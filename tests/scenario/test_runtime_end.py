"""The ways an application ends, through the real launcher: main returns and the
VM waits for a window, System.exit, an exception from main, a runtime abort; after
each, the next instance starts at once (the single-instance mutex is gone)."""

import pytest

from harness.java import MAIN, STANDIN, main_calls, prepare, run, script, texts

ABORTED = "JVM has aborted due to an internal error."

END_CASES = [
    # (case, script run with the argument "end", exit code, reports, destroyed)
    ("main returns while a window is open", ["window CorvaneEnd 800"], 0, [], True),
    ("System.exit(7) while a window is open", ["window CorvaneEnd 5000", "sleep 300", "exit 7"], 7, [], False),
    ("System.exit(7) from a window thread", ["window-exit CorvaneEnd 300 7"], 7, [], False),
    ("exception from main", ["throw java.lang.RuntimeException bad"], -1,
     [("Error", "Error invoking method: main(java/lang/String[])")], False),
    ("runtime abort", ["vmprint last words", "abort"], 3, [("Error", ABORTED)], False),
]


@pytest.mark.parametrize("case,body,code,reports,destroyed", END_CASES, ids=[c[0] for c in END_CASES])
def test_ends_and_the_next_instance(wine, tmp_path, case, body, code, reports, destroyed):
    lines = ["println out ${args}", "if-arg 0 end"] + ["  " + line for line in body]
    launcher, _ = prepare(wine, tmp_path / "app", {"StaticOptions": ""}, main_class="app.Main", jvm_path=STANDIN,
                          class_path_jar={MAIN: script(*lines)})
    ended = run(wine, launcher, ["end"])
    assert (ended.exit_code, texts(ended)) == (code, reports), ended
    assert bool(ended.events("destroy")) == destroyed, ended
    if case.startswith("main returns"):
        kinds = [e.kind for e in ended.trace]
        assert kinds.index("destroy") > kinds.index("window") and ["shown", "CorvaneEnd", "Thread-0"] in \
            ended.events("window"), ended
        assert ["closed", "CorvaneEnd", "Thread-0"] in ended.events("window"), ended
    if "exit" in case:
        assert ended.events("exit") == [["7", "hook"]], ended
    if case.endswith("from a window thread"):
        assert [fields[1] for fields in ended.events("shutdown")] == ["Thread-0"], ended
        assert ended.events("destroy-wait"), "main had returned and the VM was waiting for the window"
    next_run = run(wine, launcher, ["again"], trace_name="next.txt")
    assert (next_run.exit_code, texts(next_run)) == (0, []), next_run
    assert main_calls(next_run) == [("main", ["again"])], next_run
