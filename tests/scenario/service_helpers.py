"""Shared pieces of the service scenario tests (the logged session is the fixture
`service_session` of harness.service): a launcher around a scripted main class installed as a demand-start
service, the texts of the service's messages, and the checks every event-log
entry must pass."""

from harness.generator import build_launcher
from harness.java import install_runtime, read_trace, script, write_jar
from harness.service import ERROR_EVENT, INFORMATION_EVENT

ERROR_ID, INFORMATION_ID = 0xCFFF0002, 0x4FFF0001
NOT_FOUND = "Unable to locate suitable Java Runtime (min 1.6.0) on this machine."


def started(name):
    return (INFORMATION_EVENT, f"The {name} service has started.")


def stopped(name):
    return (INFORMATION_EVENT, f"The {name} service has stopped.")


def failed(name):
    return (ERROR_EVENT, f"The {name} service failed to start.")


def failed_with(name, report):
    """The one entry of a start that failed before the service dispatcher ran."""
    return (ERROR_EVENT, f"The {name} service failed to start.\n\n{report}")


def timed_out(name):
    return (ERROR_EVENT, f"The {name} service has timed out during a stop request and will be terminated.")


def install(session, folder, name, body, settings=None, runtime=True, main_class="app/Main", args=(),
            arch="i686", archives=()):
    """Builds a launcher around a main class running the script lines of body, with
    the stand-in runtime, and installs it as the demand-start service name (args:
    more arguments after the install switch; archives: embedded archives)."""
    wine = session.wine
    folder.mkdir(parents=True, exist_ok=True)
    all_settings = {"MainClass": "app.Main", "ServiceName": name, "ServiceManualStart": "1",
                    "ServiceStartArguments": "start", "ServiceStopArguments": "stop",
                    "ClassPath": wine.win_path(write_jar(folder / "app.jar", {main_class: script(*body)})),
                    "JvmPath": wine.win_path(install_runtime(folder / "jre", arch)) if runtime else ""}
    all_settings.update(settings or {})
    exe = build_launcher(folder / "app.exe", settings=all_settings, arch=arch, archives=archives,
                         allow_placeholder=True)
    result = wine.run(exe, ["-install", *args])
    assert [b.text for b in result.boxes] == [f"Service installed: {name}"], result
    return exe


def trace_of(session, kind):
    return [event.fields for event in read_trace(session.trace_path) if event.kind == kind]


def check_entries(session):
    """Every entry: one string, category 0, data size 0, the kind's identifier."""
    for event in session.events():
        expected_id = ERROR_ID if event.type == ERROR_EVENT else INFORMATION_ID
        assert (event.category, event.event_id, event.string_count, event.data_size, len(event.strings)) == \
            (0, expected_id, 1, 0, 1), event
