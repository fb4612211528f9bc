"""The service runtime under Wine's service control manager: a launcher installed as
a service, started and stopped through the probe, its reports read from the event
log of a logged session, the stand-in runtime's trace showing what ran. Each test
uses service names of its own and removes them, whatever the outcome."""

import pytest

from harness.service import CONTROL_INTERROGATE, CONTROL_STOP, ERROR_EVENT, RUNNING, STOP_PENDING, STOPPED
from harness.java import script, write_jar
from service_helpers import NOT_FOUND, check_entries, failed, failed_with, install, started, stopped, trace_of


def test_main_returning_by_itself_stops_the_service(service_session, tmp_path):
    session = service_session
    name = "CorvaneRunReturns"
    with session.removed_afterwards(name):
        # RestoreStartDirectory is cleared: main runs in the launcher folder, not in the
        # folder the service manager started the service in. Name, description and
        # start type come from the service's command line, written at installation.
        settings = {"RestoreStartDirectory": "1", "ServiceNameOnCommandLine": "1",
                    "ServiceName": "CorvaneNotThisName", "ServiceDescription": "not this", "ServiceManualStart": "0"}
        exe = install(session, tmp_path / "app", name, ["println out ran"], settings,
                      args=[name, "Returns at once", "0"])
        rows = session.probe(f"start|{name}", f"wait|{name}|{STOPPED}|20000",
                             "exitcode|20000")
        assert rows[0]["error"] == 0, rows
        assert (rows[1]["reached"], rows[1]["win32"], rows[1]["specific"], rows[1]["hint"]) == (1, 0, 0, 0), rows
        assert (rows[2]["ended"], rows[2]["code"]) == (1, 0), rows
        assert session.texts() == [started(name), stopped(name)]
        check_entries(session)
        assert [call[1:] for call in trace_of(session, "main")] == [["main", "1", "2", "/t", "start"]]
        properties = dict(tuple(f) for f in trace_of(session, "property"))
        assert (properties["corvane.service.name"], properties["corvane.service.description"],
                properties["corvane.service.starttype"]) == (name, "Returns at once", "0"), properties
        assert properties["user.dir"].lower() == session.wine.win_path(exe.parent).lower(), properties


@pytest.mark.parametrize("arch", ["i686", "x86_64"])
def test_stop_request_calls_main_again_with_the_stop_arguments(service_session, tmp_path, arch):
    session = service_session
    name = f"CorvaneRunStopArgs{arch}"
    with session.removed_afterwards(name):
        # The first main waits for the second; the second takes a moment before it
        # returns, so the stop stays pending meanwhile.
        install(session, tmp_path / "app", name,
                ["if-arg 1 start", "  await-stop", "if-arg 1 stop", "  sleep 1500"], arch=arch)
        trace = session.wine.win_path(session.trace_path)
        rows = session.probe(f"start|{name}", f"wait|{name}|{RUNNING}|10000",
                             f"await|{trace}|await-stop|10000",
                             f"control|{name}|{CONTROL_INTERROGATE}",
                             f"control|{name}|{CONTROL_STOP}",
                             f"control|{name}|{CONTROL_INTERROGATE}",
                             f"wait|{name}|{STOPPED}|20000", "exitcode|20000")
        running, stop, pending = rows[3], rows[4], rows[5]
        assert (running["error"], running["state"], running["controls"], running["hint"]) == (0, RUNNING, 5, 0), rows
        assert (stop["error"], stop["state"], stop["controls"], stop["hint"]) == (0, STOP_PENDING, 5, 40000), rows
        assert (pending["state"], pending["hint"]) == (STOP_PENDING, 40000), rows
        assert (rows[6]["reached"], rows[6]["win32"], rows[6]["specific"]) == (1, 0, 0), rows
        assert (rows[7]["ended"], rows[7]["code"]) == (1, 0), rows
        assert session.texts() == [started(name), stopped(name)]
        calls = sorted(call for call in trace_of(session, "main"))
        assert calls == [["app/Main", "Corvane thread", "2", "2", "/t", "stop"],
                         ["app/Main", "main", "1", "2", "/t", "start"]], calls
        # The first main waited in await-stop, which returns only once main has been
        # called again: its end shows that the second call came while it still ran.
        assert ["app/Main", "main", "1", ""] in trace_of(session, "main-end")


def test_stop_request_before_main_waits_for_the_first_call(service_session, tmp_path):
    # The VM's creating thread takes 3 s to load the main class, so the stop request
    # comes while the start worker is still on its way to main: the stop call waits
    # for the first call and ends it, instead of coming first and being missed.
    session = service_session
    name = "CorvaneRunEarlyStop"
    with session.removed_afterwards(name):
        install(session, tmp_path / "app", name, ["if-arg 1 start", "  await-stop", "if-arg 1 stop", "  sleep 200"],
                {"JvmOptions": "-Dtestjvm.main-load-delay=3000"})
        trace = session.wine.win_path(session.trace_path)
        rows = session.probe(f"start|{name}", f"wait|{name}|{RUNNING}|10000",
                             f"await|{trace}|\tcreate\tok\t|10000", f"control|{name}|{CONTROL_STOP}",
                             f"wait|{name}|{STOPPED}|20000", "exitcode|20000")
        assert (rows[2]["found"], rows[3]["state"], rows[3]["hint"]) == (1, STOP_PENDING, 40000), rows
        assert (rows[4]["reached"], rows[4]["win32"], rows[4]["specific"]) == (1, 0, 0), rows
        assert (rows[5]["ended"], rows[5]["code"]) == (1, 0), rows
        assert session.texts() == [started(name), stopped(name)]
        # Thread and number of each main call, in the order they began.
        calls = [call[1:3] + call[4:] for call in trace_of(session, "main")]
        assert calls == [["main", "1", "/t", "start"], ["Corvane thread", "2", "/t", "stop"]], calls


def test_stop_by_system_exit(service_session, tmp_path):
    session = service_session
    name = "CorvaneRunSysExit"
    with session.removed_afterwards(name):
        install(session, tmp_path / "app", name, ["sleep 30000"], {"ServiceStopBySystemExit": "1"})
        trace = session.wine.win_path(session.trace_path)
        rows = session.probe(f"start|{name}", f"wait|{name}|{RUNNING}|10000",
                             f"await|{trace}|\tmain\t|10000", f"control|{name}|{CONTROL_STOP}",
                             f"wait|{name}|{STOPPED}|20000", "exitcode|20000")
        assert (rows[3]["state"], rows[3]["hint"]) == (STOP_PENDING, 40000), rows
        # Wine keeps a service whose process ended without reporting as it was: the
        # stopped state shows it was reported before the process ended.
        assert (rows[4]["reached"], rows[4]["win32"], rows[4]["specific"]) == (1, 0, 0), rows
        assert (rows[5]["ended"], rows[5]["code"]) == (1, 0), rows
        assert session.texts() == [started(name), stopped(name)]
        assert trace_of(session, "attach") == [["Corvane stopper thread", "new"]]
        assert [f[0] for f in trace_of(session, "shutdown")] == ["0"]
        assert trace_of(session, "exit") == [["0", "hook"]]


def test_runtime_not_found(service_session, tmp_path):
    session = service_session
    name = "CorvaneRunNoRuntime"
    with session.removed_afterwards(name):
        install(session, tmp_path / "app", name, ["println out never"], runtime=False)
        rows = session.probe(f"start|{name}", f"wait|{name}|{STOPPED}|20000", "exitcode|20000")
        assert (rows[1]["reached"], rows[1]["win32"], rows[1]["specific"]) == (1, 1066, 1013), rows
        assert (rows[2]["ended"], rows[2]["code"]) == (1, 0), rows
        assert session.texts() == [started(name), (ERROR_EVENT, NOT_FOUND), failed(name)]
        check_entries(session)


MAIN_FAILED = "Error invoking method: main(java/lang/String[])"
THROWN = 'Exception in thread "main" java.lang.IllegalStateException: broken\r\n\tat app.Main.main(Main.java)\r\n'

# A main that cannot be run: the failure, message 19 and the stopped state with the
# failed start's codes are reported before the process ends with -1. In service mode
# what the application wrote to System.err is in the report unless it was sent to a
# file. case, name, script, settings, the report's text (a prefix when it ends in
# "..."), what the file of StdErrFile holds afterwards (None: no file)
NO_MAIN_CASES = [
    ("missing working directory", "CorvaneRunNoDir", ["println out never"], {"WorkingDirectory": "missing"},
     "Error accessing file/directory: missing\n\nReason: ...", None),
    ("missing main class", "CorvaneRunNoClass", ["println out never"], {"MainClass": "app.Missing"},
     "Error locating class: app/Missing\n\nDetails:\n"
     'Exception in thread "main" java.lang.NoClassDefFoundError: app/Missing...', None),
    ("exception in main, its trace kept", "CorvaneRunThrows",
     ["println out to out", "println err to err", "throw java.lang.IllegalStateException broken"], {},
     f"{MAIN_FAILED}\n\nDetails:\nto err\r\n{THROWN}", None),
    ("exception in main, System.err sent to a file", "CorvaneRunThrowsToFile",
     ["println err to err", "throw java.lang.IllegalStateException broken"], {"StdErrRedirect": "1"},
     f'{MAIN_FAILED}\n\nDetails:\nException in thread "main" java.lang.IllegalStateException: broken\r\n',
     "to err\r\n" + THROWN[len('Exception in thread "main" '):]),
]


@pytest.mark.parametrize("case", NO_MAIN_CASES, ids=[c[0] for c in NO_MAIN_CASES])
def test_application_that_cannot_run_stops_the_service_then_ends_the_process(service_session, tmp_path,
                                                                              case):
    session = service_session
    _, name, body, settings, report, err_file = case
    with session.removed_afterwards(name):
        exe = install(session, tmp_path / "app", name, body, settings)
        rows = session.probe(f"start|{name}", f"wait|{name}|{STOPPED}|20000", "exitcode|20000",
                             f"control|{name}|{CONTROL_STOP}")
        assert (rows[1]["reached"], rows[1]["win32"], rows[1]["specific"]) == (1, 1066, 1013), rows
        assert (rows[2]["ended"], rows[2]["code"]) == (1, -1), rows
        # A stopped service refuses a stop: ERROR_SERVICE_NOT_ACTIVE.
        assert rows[3]["error"] == 1062, rows
        texts = session.texts()
        assert len(texts) == 3 and texts[0] == started(name) and texts[2] == failed(name), texts
        kind, text = texts[1]
        if report.endswith("..."):
            assert kind == ERROR_EVENT and text.startswith(report[:-3]), texts
        else:
            assert (kind, text) == (ERROR_EVENT, report), texts
        assert [c for c in trace_of(session, "main") if c[1] == "main"] == \
            ([] if "Error locating" in report or "missing" in report else
             [["app/Main", "main", "1", "2", "/t", "start"]])
        log = exe.parent / "stderr.log"
        if err_file is None:
            assert not log.exists(), "no file without StdErrRedirect 1"
        else:
            assert log.read_bytes().decode("cp1252") == err_file
        check_entries(session)


# The application ends the process itself: the hook waits for the stopped state,
# then the process ends with the hook's status. A non-zero status is the service's
# own exit code; an abort is a failed run.
PROCESS_END_CASES = [
    ("System.exit(0) of the application", "CorvaneRunExits0", "exit 0", 0, (0, 0), [], stopped,
     [["0", "hook"]]),
    ("System.exit(7) of the application", "CorvaneRunExits", "exit 7", 7, (1066, 7), [], stopped,
     [["7", "hook"]]),
    ("System.exit(-2) of the application", "CorvaneRunExitsNeg", "exit -2", -2, (1066, 4294967294), [],
     stopped, [["-2", "hook"]]),
    ("runtime abort", "CorvaneRunAborts", "abort", 3, (1066, 1013),
     [(ERROR_EVENT, "JVM has aborted due to an internal error.\n\nDetails:\n#\r\n"
                    "# A fatal error has been detected by the Java Runtime Environment:\r\n#\r\n"
                    "#  Internal Error (application abort), pid=...")], failed, []),
]


@pytest.mark.parametrize("case", PROCESS_END_CASES, ids=[c[0] for c in PROCESS_END_CASES])
def test_application_ending_the_process_after_the_stopped_state(service_session, tmp_path, case):
    session = service_session
    _, name, command, status, codes, reports, last, exits = case
    with session.removed_afterwards(name):
        install(session, tmp_path / "app", name, ["sleep 300", command])
        rows = session.probe(f"start|{name}", f"wait|{name}|{STOPPED}|20000", "exitcode|20000")
        assert (rows[1]["reached"], rows[1]["win32"], rows[1]["specific"]) == (1, *codes), rows
        assert (rows[2]["ended"], rows[2]["code"]) == (1, status), rows
        texts = session.texts()
        # A report ending in "..." is a prefix: the runtime's words name the process.
        shown = [(kind, text[:len(r[1]) - 3] + "..." if r[1].endswith("...") else text)
                 for (kind, text), r in zip(texts[1:-1], reports)]
        assert [texts[0], *shown, texts[-1]] == [started(name), *reports, last(name)], texts
        assert len(texts) == len(reports) + 2, texts
        assert trace_of(session, "exit") == exits
        check_entries(session)


# A failure before the service dispatcher runs (here a folder where an archive is to
# be extracted) is one entry, message 19 with the failure's text, and the service
# stops with the failed start's codes; no box waits for an answer, no main runs.
def test_extraction_failure_is_one_entry_and_a_failed_start(service_session, tmp_path):
    session = service_session
    name = "CorvaneRunNoExtract"
    with session.removed_afterwards(name):
        jar = write_jar(tmp_path / "src" / "embedded.jar", {"app/Main": script("println out never")})
        exe = install(session, tmp_path / "app", name, ["println out never"],
                      {"ExtractLocation": "0", "ClassPath": "embedded.jar"}, archives=[jar])
        (exe.parent / "embedded.jar").mkdir()
        rows = session.probe(f"start|{name}", f"wait|{name}|{STOPPED}|20000", "exitcode|20000")
        # The start itself succeeded; the process may end before the probe can open it
        # (1062, no pid). Wine's service manager reads the state only once the service's
        # first report has arrived and answers 1053 unless it is still START_PENDING or
        # RUNNING, so on a loaded machine a service that stops at once can already read
        # STOPPED there (Windows counts that start as made). No box is behind either: a
        # box would hold the process before it could register a handler, so it could
        # never report the stopped state with the failed start's codes checked next.
        assert (rows[0]["error"], rows[0]["pid"] != 0) in ((0, True), (1062, False), (1053, False)), rows
        assert (rows[1]["reached"], rows[1]["win32"], rows[1]["specific"]) == (1, 1066, 1013), rows
        if rows[0]["pid"]:
            assert (rows[2]["ended"], rows[2]["code"]) == (1, 0), rows
        texts = session.texts()
        assert len(texts) == 1, texts
        kind, text = texts[0]
        expected = failed_with(name, "Error writing to file/directory: .\\embedded.jar\n\nReason: ")
        assert kind == expected[0] and text.startswith(expected[1]), texts
        assert trace_of(session, "main") == []
        check_entries(session)
