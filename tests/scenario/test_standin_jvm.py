"""The stand-in Java runtime (testing/jvm) driven through the baseline program, which
starts a VM the way a launcher does with the least work: VM options and their
refusal, class lookup from archives and folders, a PrintStream over a named pipe,
the exit and abort hooks, DestroyJavaVM waiting for a window, attach and detach."""

import pytest

from harness.java import events_of, run_baseline, script, write_class_folder, write_jar

MAIN = "app/Main"
# HotSpot's results: JNI_ERR for an unknown option, JNI_EINVAL for the others.
JNI_ERR, JNI_EINVAL = -1, -6
# Printed by the java command after a refusal, never by the runtime library.
LAUNCHER_LINES = ["Error: Could not create the Java Virtual Machine.",
                  "Error: A fatal exception has occurred. Program will exit."]


def lines(data):
    return data.decode("cp1252").replace("\r\n", "\n").split("\n")


def hooked_lines(run):
    """The texts the runtime printed through the baseline's vfprintf hook."""
    return [line[len("vfprintf: "):] for line in lines(run.stdout) if line.startswith("vfprintf: ")]


def class_path_option(wine, *entries):
    return "-Djava.class.path=" + ";".join(wine.win_path(e) for e in entries)


OPTION_CASES = [
    # (case, options, hooks, created (or the refusal's result), messages printed by the runtime)
    ("accepted sizes and properties", ["-Xmx384M", "-Xms16m", "-Xss512k", "-Dcase.value=a b",
                                       "-XX:+UseSerialGC", "-verbose:gc"], True, True, []),
    ("unknown -X option", ["-Xmx64m", "-Xfoo"], True, JNI_ERR, ["Unrecognized option: -Xfoo"]),
    ("unknown plain option", ["-foo"], True, JNI_ERR, ["Unrecognized option: -foo"]),
    ("unknown -XX flag", ["-XX:+NoSuchFlag"], True, JNI_EINVAL, ["Unrecognized VM option 'NoSuchFlag'"]),
    ("bad maximum heap", ["-Xmx12q"], True, JNI_EINVAL, ["Invalid maximum heap size: -Xmx12q"]),
    ("bad initial heap", ["-Xms"], True, JNI_EINVAL, ["Invalid initial heap size: -Xms"]),
    ("bad stack size", ["-Xss1.5m"], True, JNI_EINVAL, ["Invalid thread stack size: -Xss1.5m"]),
    ("obsolete flag warns", ["-XX:MaxPermSize=128m"], True, True,
     ["OpenJDK Server VM warning: Ignoring option MaxPermSize; support was removed in 8.0"]),
]


@pytest.mark.parametrize("case,options,hooks,created,messages", OPTION_CASES,
                         ids=[c[0] for c in OPTION_CASES])
def test_vm_options_and_refusal(wine, tmp_path, case, options, hooks, created, messages):
    classes = write_class_folder(tmp_path / "classes",
                                 {MAIN: script("println out value=${prop:case.value}")})
    # The hooks first, as the launcher gives them: the runtime takes options in order.
    args = (["-hooks"] if hooks else []) + ["-O", class_path_option(wine, classes)]
    for option in options:
        args += ["-O", option]
    run = run_baseline(wine, tmp_path, args + [MAIN])
    traced = events_of(run.trace, "option")
    expected_options = [[class_path_option(wine, classes), "-"]] + [[o, "-"] for o in options]
    if hooks:
        expected_options = [["vfprintf", "hook"], ["exit", "hook"], ["abort", "hook"]] + expected_options
    assert traced == expected_options, f"{case}: options traced {traced}\n{run!r}"
    if created is True:
        assert run.exit_code == 0, f"{case}\n{run!r}"
        assert hooked_lines(run) == messages, f"{case}\n{run!r}"
        expected_value = "a b" if "-Dcase.value=a b" in options else "null"
        assert f"value={expected_value}" in lines(run.stdout), f"{case}\n{run!r}"
    else:
        assert run.exit_code == 10, f"{case}: VM created although refused\n{run!r}"
        assert hooked_lines(run) == messages, f"{case}\n{run!r}"
        assert f"JNI_CreateJavaVM: {created}" in lines(run.stdout), f"{case}\n{run!r}"
        assert events_of(run.trace, "create") == [["refused", messages[0]]], f"{case}\n{run!r}"


def test_refusal_before_the_hook_goes_to_standard_error(wine, tmp_path):
    # As HotSpot 17: an option refused before the "vfprintf" option is reached is
    # printed on standard error, not through the hook that comes after it.
    run = run_baseline(wine, tmp_path, ["-O", "-Xfoo", "-hooks", MAIN])
    assert run.exit_code == 10, repr(run)
    assert hooked_lines(run) == [], repr(run)
    assert lines(run.stderr)[:1] == ["Unrecognized option: -Xfoo"], repr(run)


def test_refusal_without_hooks_goes_to_standard_error(wine, tmp_path):
    run = run_baseline(wine, tmp_path, ["-O", "-Xfoo", MAIN])
    assert run.exit_code == 10, repr(run)
    assert lines(run.stderr)[:2] == ["Unrecognized option: -Xfoo", ""], repr(run)
    assert not any(line in lines(run.stderr) + lines(run.stdout) for line in LAUNCHER_LINES), repr(run)


def test_heap_that_cannot_be_reserved_ends_through_the_abort_hook(wine, tmp_path):
    classes = write_class_folder(tmp_path / "classes", {MAIN: script("println out hello")})
    run = run_baseline(wine, tmp_path, ["-O", class_path_option(wine, classes), "-O", "-Xmx200000g",
                                        "-hooks", MAIN], arch="x86_64")
    assert run.exit_code == 3, repr(run)
    assert hooked_lines(run)[:2] == ["Error occurred during initialization of VM",
                                     "Could not reserve enough space for 209715200000KB object heapvfprintf: "], \
        repr(run)
    assert "abort hook" in lines(run.stdout) and "hello" not in lines(run.stdout), repr(run)
    assert events_of(run.trace, "abort") == [["hook"]], repr(run)


def test_properties_set_by_options_are_traced(wine, tmp_path):
    classes = write_class_folder(tmp_path / "classes", {MAIN: script("println out ${prop:java.class.path}")})
    run = run_baseline(wine, tmp_path, ["-O", class_path_option(wine, classes), "-O", "-Dempty",
                                        "-O", "-Dx=1=2", MAIN])
    assert run.exit_code == 0, repr(run)
    assert events_of(run.trace, "property") == [
        ["java.class.path", wine.win_path(classes)], ["empty", ""], ["x", "1=2"]], repr(run)
    assert lines(run.stdout)[0] == wine.win_path(classes), repr(run)


LOOKUP_CASES = [
    # (case, how the class path is made, class found)
    ("deflated archive", "deflated", True),
    ("stored archive", "stored", True),
    ("archive with data descriptors", "streamed", True),
    ("folder", "folder", True),
    ("second entry after an archive without the class", "second", True),
    ("class on no entry", "missing", False),
]


@pytest.mark.parametrize("case,kind,found", LOOKUP_CASES, ids=[c[0] for c in LOOKUP_CASES])
def test_class_lookup(wine, tmp_path, case, kind, found):
    main = {MAIN: script("println out hello from ${arg:0} (${argc} arguments)")}
    other = {"app/Other": script("println out other")}
    if kind == "folder":
        entries = [write_class_folder(tmp_path / "classes", main)]
    elif kind == "second":
        entries = [write_jar(tmp_path / "other.jar", other), write_jar(tmp_path / "app.jar", main)]
    elif kind == "missing":
        entries = [write_jar(tmp_path / "other.jar", other), tmp_path / "no-such-folder"]
    else:
        entries = [write_jar(tmp_path / "app.jar", main, compress=kind != "stored",
                             streamed=kind == "streamed")]
    run = run_baseline(wine, tmp_path, ["-O", class_path_option(wine, *entries), MAIN, "jar", "x"])
    lookups = [e for e in events_of(run.trace, "class") if e[0] == MAIN]
    if found:
        assert run.exit_code == 0, f"{case}\n{run!r}"
        assert lines(run.stdout)[0] == "hello from jar (2 arguments)", f"{case}\n{run!r}"
        assert lookups[0] == [MAIN, "found", wine.win_path(entries[-1])], f"{case}\n{run!r}"
    else:
        assert run.exit_code == 11, f"{case}\n{run!r}"
        assert lookups == [[MAIN, "missing"]], f"{case}\n{run!r}"
        assert lines(run.stderr)[:2] == [
            'Exception in thread "main" java.lang.NoClassDefFoundError: app/Main',
            "\tat java.lang.ClassLoader.loadClass(ClassLoader.java)"], f"{case}\n{run!r}"


def test_println_through_a_print_stream_over_a_named_pipe(wine, tmp_path):
    classes = write_class_folder(tmp_path / "classes", {MAIN: script(
        "println out to out",
        "println err to err ${thread}",
        "throw java.lang.IllegalStateException broken")})
    copy = tmp_path / "pipe-copy.txt"
    run = run_baseline(wine, tmp_path, ["-O", class_path_option(wine, classes),
                                        "-pipe", wine.win_path(copy), MAIN])
    assert run.exit_code == 12, repr(run)
    # The exception and its trace on System.err; the prefix naming the thread is the
    # runtime's own output, on the process's standard error without a hook.
    assert copy.read_bytes() == (b"to out\r\nto err main\r\n"
                                 b"java.lang.IllegalStateException: broken\r\n"
                                 b"\tat app.Main.main(Main.java)\r\n"), repr(run)
    # The head of the line goes through the "vfprintf" hook, as HotSpot prints it.
    assert b'Exception in thread "main" ' in run.stderr + run.stdout, repr(run)
    streams = events_of(run.trace, "stream")
    assert [s[0] for s in streams] == ["setOut", "setErr"], repr(run)
    assert streams[0][1].startswith("\\\\.\\pipe\\baseline-") and streams[0][1] == streams[1][1], repr(run)
    assert run.stdout.count(b"to out") == 0, f"text leaked to the standard output\n{run!r}"


END_CASES = [
    # (case, script lines, hooks, exit code, baseline lines, trace "exit" events)
    ("exit through the hook", ["exit 7"], True, 7, ["exit hook: 7"], [["7", "hook"]]),
    ("exit without a hook", ["exit 7"], False, 7, [], [["7", "process"]]),
    ("exit refused", ["deny-exit", "exit 5"], True, 12, [], []),
    ("abort through the hook", ["vmprint last words", "abort"], True, 3, ["abort hook"], []),
]


@pytest.mark.parametrize("case,body,hooks,code,printed,exits", END_CASES,
                         ids=[c[0] for c in END_CASES])
def test_exit_and_abort(wine, tmp_path, case, body, hooks, code, printed, exits):
    classes = write_class_folder(tmp_path / "classes", {MAIN: script(*body)})
    run = run_baseline(wine, tmp_path, ["-O", class_path_option(wine, classes)] +
                       (["-hooks"] if hooks else []) + [MAIN])
    assert run.exit_code == code, f"{case}\n{run!r}"
    out = [line for line in lines(run.stdout) if not line.startswith("vfprintf: ")]
    for line in printed:
        assert line in out, f"{case}: {line!r} not printed\n{run!r}"
    assert events_of(run.trace, "exit") == exits, f"{case}\n{run!r}"
    if "abort" in body:
        hooked = hooked_lines(run)
        assert hooked[0] == "last words", f"{case}\n{run!r}"
        assert b"\n# A fatal error has been detected by the Java Runtime Environment:\r\n" in run.stdout, \
            f"{case}: no fatal-error banner through the hook\n{run!r}"
        assert events_of(run.trace, "abort") == [["hook"]], f"{case}\n{run!r}"
    if "deny-exit" in body:
        # The head of the line through the hook, the exception on System.err.
        assert b'vfprintf: Exception vfprintf: in thread "main" ' in run.stdout, f"{case}\n{run!r}"
        assert lines(run.stderr)[0].startswith("java.lang.SecurityException: access denied"), \
            f"{case}\n{run!r}"


def test_destroy_waits_for_the_window_thread(wine, tmp_path):
    classes = write_class_folder(tmp_path / "classes", {MAIN: script(
        "window Stand-in window 600", "thread 300", "println out main returns")})
    run = run_baseline(wine, tmp_path, ["-O", class_path_option(wine, classes), MAIN])
    assert run.exit_code == 0, repr(run)
    order = [(e.kind, e.fields[:2]) for e in run.trace
             if e.kind in ("main-end", "window", "destroy", "thread")]
    kinds = [kind if kind != "window" and kind != "thread" else f"{kind} {fields[0]}"
             for kind, fields in order]
    assert "window shown" in kinds and kinds.index("window closed") < kinds.index("destroy"), \
        f"DestroyJavaVM returned before the window closed: {kinds}\n{run!r}"
    assert kinds.index("main-end") < kinds.index("window closed"), repr(run)
    assert kinds.count("thread end") == 2 and kinds[-1] == "destroy", repr(run)
    assert events_of(run.trace, "window")[0] == ["shown", "Stand-in window", "Thread-0"], repr(run)


def test_attach_and_detach_names(wine, tmp_path):
    classes = write_class_folder(tmp_path / "classes", {MAIN: script(
        "println out ${thread} call ${call}: ${args}")})
    run = run_baseline(wine, tmp_path, ["-O", class_path_option(wine, classes),
                                        "-attach", "Corvane thread", MAIN, "a", "b c"])
    assert run.exit_code == 0, repr(run)
    out = lines(run.stdout)
    for line in ("main call 1: a|b c", "attach: 0", "attach again, same environment: yes",
                 "Corvane thread call 2: attached", "attached main: 0", "detach: 0",
                 "DestroyJavaVM: 0"):
        assert line in out, f"{line!r} not printed\n{run!r}"
    assert events_of(run.trace, "attach") == [
        ["Corvane thread", "new"], ["Corvane thread", "existing"], ["DestroyJavaVM", "new"]], repr(run)
    assert events_of(run.trace, "detach") == [["Corvane thread"], ["main"]], repr(run)
    mains = events_of(run.trace, "main")
    assert mains == [[MAIN, "main", "1", "2", "a", "b c"],
                     [MAIN, "Corvane thread", "2", "1", "attached"]], repr(run)


@pytest.mark.parametrize("export", ["JNI_CreateJavaVM", "JNI_GetDefaultJavaVMInitArgs"])
def test_switch_leaves_one_export_out(wine, tmp_path, export):
    run = run_baseline(wine, tmp_path, [MAIN], omit_export=export)
    assert events_of(run.trace, "export-omitted") == [[export]], repr(run)
    if export == "JNI_CreateJavaVM":
        assert run.exit_code == 10 and b"no JNI_CreateJavaVM" in run.stderr, repr(run)
    else:
        # The baseline program needs only JNI_CreateJavaVM; it finds the class path
        # empty and the class missing.
        assert run.exit_code == 11, repr(run)


def test_both_architectures_run_a_class_from_an_archive(wine, tmp_path):
    for arch in ("i686", "x86_64"):
        jar = write_jar(tmp_path / f"app-{arch}.jar", {MAIN: script("println out ${prop:os.arch}")})
        run = run_baseline(wine, tmp_path, ["-O", class_path_option(wine, jar), MAIN], arch=arch)
        expected = {"i686": "x86", "x86_64": "amd64"}[arch]
        assert run.exit_code == 0 and lines(run.stdout)[0] == expected, f"{arch}\n{run!r}"


FILE_CASES = [
    # (case, what PATH is, -append, expected file content or the exception's reason)
    ("new file", "file", False, b"line one\r\nline two\r\n"),
    ("existing file truncated", "existing", False, b"line one\r\nline two\r\n"),
    ("existing file appended", "existing", True, b"old text\r\nline one\r\nline two\r\n"),
    ("a folder of that name", "folder", False, None),
]


@pytest.mark.parametrize("case,kind,append,content", FILE_CASES, ids=[c[0] for c in FILE_CASES])
def test_print_stream_over_a_file(wine, tmp_path, case, kind, append, content):
    classes = write_class_folder(tmp_path / "classes", {MAIN: script(
        "println out line one", "println err line two")})
    target = tmp_path / "logs" / "out.log"
    target.parent.mkdir()
    if kind == "existing":
        target.write_bytes(b"old text\r\n")
    if kind == "folder":
        target.mkdir()
    run = run_baseline(wine, tmp_path, ["-O", class_path_option(wine, classes), "-file",
                                        wine.win_path(target)] + (["-append"] if append else []) + [MAIN])
    opens = events_of(run.trace, "open")
    if content is not None:
        assert run.exit_code == 0, f"{case}\n{run!r}"
        assert target.read_bytes() == content, f"{case}\n{run!r}"
        assert opens == [[wine.win_path(target), "append" if append else "truncate", "ok"]], repr(run)
    else:
        assert run.exit_code == 11, f"{case}\n{run!r}"
        first = lines(run.stderr)[0]
        prefix = f'Exception in thread "main" java.io.FileNotFoundException: {wine.win_path(target)} ('
        assert first.startswith(prefix) and first.endswith(")") and not first.endswith(".)"), \
            f"{case}: {first!r}\n{run!r}"
        assert opens[0][2] == "failed", repr(run)


FAULT_CASES = [
    # (case, probe, the fault's text)
    ("unimplemented slot", "slot:55", "unimplemented JNI function 55 CallFloatMethod called"),
    ("reserved slot", "slot:0", "unimplemented JNI function 0 reserved0 called"),
    ("call from a thread that is not attached", "unattached",
     "FindClass called on thread {tid}, which is not attached to the VM"),
]


@pytest.mark.parametrize("case,probe,text", FAULT_CASES, ids=[c[0] for c in FAULT_CASES])
def test_faults_of_the_caller_end_the_process(wine, tmp_path, case, probe, text):
    classes = write_class_folder(tmp_path / "classes", {MAIN: script("println out main ran")})
    run = run_baseline(wine, tmp_path, ["-O", class_path_option(wine, classes), "-hooks",
                                        "-probe", probe, MAIN])
    assert run.exit_code == 3, f"{case}\n{run!r}"
    out = lines(run.stdout)
    assert "main ran" in out and "probe returned" not in out and "abort hook" not in out, \
        f"{case}\n{run!r}"
    faults = [event for event in run.trace if event.kind == "fault"]
    assert len(faults) == 1, f"{case}\n{run!r}"
    expected = text.format(tid=faults[0].tid)
    assert faults[0].fields == [expected], f"{case}\n{run!r}"
    assert lines(run.stderr)[0] == f"FATAL ERROR in stand-in JVM: {expected}", f"{case}\n{run!r}"
    assert f"FATAL ERROR in stand-in JVM: {expected}" in hooked_lines(run), f"{case}\n{run!r}"


def test_script_conditions_and_variables(wine, tmp_path):
    classes = write_class_folder(tmp_path / "classes", {MAIN: script(
        "# a comment",
        "if-arg 0 stop",
        "  println out stopping ${env:STANDIN_CASE} in ${cwd}",
        "  if-arg 1 now",
        "    println err right now",
        "println out call ${call} argc ${argc} [${arg:0}] [${arg:5}] ${env:STANDIN_NONE}")})
    run = run_baseline(wine, tmp_path, ["-O", class_path_option(wine, classes), "-attach",
                                        "second", MAIN, "stop", "now"],
                       env={"STANDIN_CASE": "case value"})
    assert run.exit_code == 0, repr(run)
    out = lines(run.stdout)
    assert out.index(f"stopping case value in {wine.win_path(tmp_path)}") == 0, repr(run)
    assert "call 1 argc 2 [stop] [] null" in out and "call 2 argc 1 [attached] [] null" in out, repr(run)
    assert lines(run.stderr) == ["right now", ""], repr(run)


def test_threads_tracing_at_once_keep_every_line(wine, tmp_path):
    # Sixteen threads start and end together, each writing its lines into the one
    # trace file: every line arrives whole (read_trace fails the test on a cut one).
    count = 16
    classes = write_class_folder(tmp_path / "classes", {MAIN: script(*["thread 0"] * count)})
    run = run_baseline(wine, tmp_path, ["-O", class_path_option(wine, classes), MAIN])
    assert run.exit_code == 0, repr(run)
    names = [f"Thread-{n}" for n in range(count)]
    for step in ("start", "end"):
        seen = sorted(fields[1] for fields in events_of(run.trace, "thread") if fields[0] == step)
        assert seen == sorted(names), f"thread {step}: {seen}\n{run!r}"
