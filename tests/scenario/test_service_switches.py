"""The launch sequence's service switches through the real launcher: which switch
wins (install, then uninstall, then the service switch; case-sensitive), ServiceOnly
yielding to a switch, the settings a command line replaces, and the service switch
outside the service manager, whose one report has no event source and so leaves
no trace at all."""

import pytest

from harness.generator import build_launcher
from harness.java import write_jar, script
from harness.service import LoggedSession

NOT_FOUND = "Unable to locate suitable Java Runtime (min 1.6.0) on this machine."
SERVICE_ONLY = "This program can only be run as a service."
NO_SUCH_SERVICE = "Service does not exist.\r\n"
SWITCH = "-startlauncherinservicemode"


def installed(name):
    return ("Information", "information", f"Service installed: {name}")


# name, settings (ServiceName added unless given), arguments, exit status, boxes,
# the command line after the launcher's quoted path when a service results
SWITCH_CASES = [
    ("install switch", {}, ["-install"], 0, [installed("CorvaneSw0")], SWITCH),
    ("install is compared before uninstall", {"UninstallSwitch": "-install"}, ["-install"], 0,
     [installed("CorvaneSw1")], SWITCH),
    ("uninstall is compared before the service switch", {"ServiceSwitch": "-uninstall"}, ["-uninstall"], 1,
     [("Error", "error", NO_SUCH_SERVICE)], None),
    ("switches are case-sensitive", {}, ["-INSTALL"], -1, [("Error", "error", NOT_FOUND)], None),
    ("a switch wins over ServiceOnly", {"ServiceOnly": "1"}, ["-install"], 0, [installed("CorvaneSw4")], SWITCH),
    ("ServiceOnly refuses any other first argument", {"ServiceOnly": "1"}, ["-other"], 0,
     [("Information", "information", SERVICE_ONLY)], None),
    ("service switch outside the service manager", {}, [SWITCH], 0, [], None),
    ("service switch with ServiceOnly", {"ServiceOnly": "1"}, [SWITCH], 0, [], None),
    ("missing arguments leave the settings as they are",
     {"ServiceNameOnCommandLine": "1", "ServiceManualStart": "1", "ServiceDescription": "kept"}, ["-install"], 0,
     [installed("CorvaneSw8")], f'{SWITCH} "CorvaneSw8" "kept" 0'),
    ("a start type of -1 is not 0: automatic start",
     {"ServiceNameOnCommandLine": "1", "ServiceManualStart": "1"}, ["-install", "CorvaneSw9", "d", "-1"], 0,
     [installed("CorvaneSw9")], f'{SWITCH} "CorvaneSw9" "d" 1'),
]


@pytest.mark.parametrize("index", range(len(SWITCH_CASES)), ids=[c[0] for c in SWITCH_CASES])
def test_service_switches(wine, tmp_path, index):
    name, settings, args, status, expected, command_tail = SWITCH_CASES[index]
    service = f"CorvaneSw{index}"
    session = LoggedSession(wine, tmp_path / "session")
    with session.removed_afterwards(service):
        # An embedded archive extracted into the launcher folder, where a test can see it.
        jar = write_jar(tmp_path / "src" / "app.jar", {"app/Main": script("println out x")})
        all_settings = {"ServiceName": service, "ExtractLocation": "0"}
        all_settings.update(settings)
        folder = tmp_path / "app"
        folder.mkdir()
        exe = build_launcher(folder / "app.exe", settings=all_settings, archives=[jar], allow_placeholder=True)
        result = wine.run(exe, args, winedebug="err+all,+eventlog")
        boxes = [(b.caption, b.icon, b.text) for b in result.boxes]
        assert (result.exit_code, boxes) == (status, expected), result
        # No event-log entry of any kind: outside the service manager no source exists.
        assert b"eventlog" not in result.stderr, result
        if args[0] in ("-install", "-uninstall") and status in (0, 1):
            assert sorted(p.name for p in folder.iterdir()) == ["app.exe"], "nothing extracted"
        config = session.probe(f"config|{service}")[0]
        if command_tail is None:
            assert config["error"] == 1060, config
        else:
            assert (config["error"], config["path"]) == (0, f'"{wine.win_path(exe)}" {command_tail}'), config


def test_service_mode_sends_the_c_librarys_messages_to_standard_error(wine, tmp_path):
    # A relay trace of the one C library call shows the error mode the launcher sets:
    # _OUT_TO_STDERR (1) in service mode, nothing otherwise. Wine's own abort never
    # shows a box for a launcher that set no application type, Windows's does.
    wine.reg_add(r"HKCU\Software\Wine\Debug", "RelayInclude", data="msvcrt._set_error_mode", view=64)
    exe = build_launcher(tmp_path / "app.exe", settings={"ServiceName": "CorvaneSwMode"}, allow_placeholder=True)
    for args, expected in (([SWITCH], ["Call msvcrt._set_error_mode(00000001)"]), (["-other"], [])):
        result = wine.run(exe, args, winedebug="-all,+relay")
        calls = [line.split(":", 1)[1].split(" ret=")[0]
                 for line in result.stderr.decode("cp1252", "replace").splitlines()
                 if ":Call msvcrt._set_error_mode" in line]
        assert calls == expected, (args, result)
