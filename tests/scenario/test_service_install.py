"""Service installation and removal through the real launcher under Wine's service
control manager: the service entry, the registry values, the reports and the exit
status of every path. Each test uses service names of its own and removes them."""

import pytest

from harness.generator import build_launcher
from harness.service import LoggedSession

SERVICES = r"HKLM\SYSTEM\CurrentControlSet\Services"
EVENT_SOURCES = r"HKLM\SYSTEM\CurrentControlSet\Services\EventLog\Application"
SWITCH = "-startlauncherinservicemode"
# The system's texts as Wine 8 words them.
NO_SUCH_SERVICE = "Service does not exist.\r\n"


def boxes(result):
    return [(b.caption, b.icon, b.text) for b in result.boxes]


def probe(wine, tmp_path):
    # Only the probe and the clean-up are needed here, not the event log.
    return LoggedSession(wine, tmp_path / "session")


# name, settings, arguments after -install, the service name that results,
# expected type, start type, the command line after the quoted launcher path,
# the Description value (None: no value)
INSTALL_CASES = [
    ("demand start with a description",
     {"ServiceManualStart": "1", "ServiceDescription": "Runs the demo"}, [],
     "CorvaneInstA", 0x10, 3, SWITCH, "Runs the demo"),
    ("interactive, automatic start, no description",
     {"ServiceInteractive": "1", "ServiceManualStart": "0"}, [],
     "CorvaneInstB", 0x110, 2, SWITCH, None),
    ("name, description and demand start from the command line",
     {"ServiceNameOnCommandLine": "1", "ServiceManualStart": "0"}, ["CorvaneInstC", "From the line", "0"],
     "CorvaneInstC", 0x10, 3, f'{SWITCH} "CorvaneInstC" "From the line" 0', "From the line"),
    ("automatic start from the command line",
     {"ServiceNameOnCommandLine": "1", "ServiceManualStart": "1"}, ["CorvaneInstD", "", "1"],
     "CorvaneInstD", 0x10, 2, f'{SWITCH} "CorvaneInstD" "" 1', None),
    ("a start type that is no number counts as 0",
     {"ServiceNameOnCommandLine": "1", "ServiceManualStart": "0"}, ["CorvaneInstE", "d", "auto"],
     "CorvaneInstE", 0x10, 3, f'{SWITCH} "CorvaneInstE" "d" 0', "d"),
]


@pytest.mark.parametrize("arch", ["i686", "x86_64"])
def test_install_then_remove(wine, tmp_path, arch):
    session = probe(wine, tmp_path)
    names = [case[3] for case in INSTALL_CASES]
    with session.removed_afterwards(*names):
        for name, settings, args, service, kind, start, tail, description in INSTALL_CASES:
            # A folder with a blank in its name: the launcher path is quoted.
            folder = tmp_path / f"my app {service}"
            folder.mkdir()
            # On the command line the name replaces the one of the settings.
            all_settings = {"ServiceName": "CorvaneSettingName" if args else service, "ServiceDescription": ""}
            all_settings.update(settings)
            exe = build_launcher(folder / "app.exe", settings=all_settings, arch=arch, allow_placeholder=True)
            result = wine.run(exe, ["-install", *args])
            expected = (0, [("Information", "information", f"Service installed: {service}")])
            assert (result.exit_code, boxes(result)) == expected, f"{name}: {result!r}"
            config = session.probe(f"config|{service}")[0]
            launcher = wine.win_path(exe)
            actual = (config["error"], config["type"], config["start"], config["errorcontrol"], config["path"])
            assert actual == (0, kind, start, 1, f'"{launcher}" {tail}'), f"{name}: {config}"
            assert wine.reg_query(f"{SERVICES}\\{service}", "Description", view=64) == description, name
            source = wine.reg_query(f"{EVENT_SOURCES}\\{service}", view=64)
            assert source == {"EventMessageFile": launcher, "TypesSupported": 7}, f"{name}: {source}"

        exe = tmp_path / f"my app {names[0]}" / "app.exe"
        again = wine.run(exe, ["-install"])
        # A failed installation or removal ends with 1, so that a script can tell.
        assert (again.exit_code, boxes(again)) == (
            1, [("Error", "error", f"Service is already installed: {names[0]}")]), again

        removed = wine.run(exe, ["-uninstall"])
        assert (removed.exit_code, boxes(removed)) == (
            0, [("Information", "information", f"Service uninstalled: {names[0]}")]), removed
        assert session.probe(f"query|{names[0]}")[0]["error"] == 1060
        assert wine.reg_query(f"{EVENT_SOURCES}\\{names[0]}", "TypesSupported", view=64) == 7, \
            "the event-log source stays after removal"

        missing = wine.run(exe, ["-uninstall"])
        assert (missing.exit_code, boxes(missing)) == (1, [("Error", "error", NO_SUCH_SERVICE)]), missing

        # Under ServiceNameOnCommandLine removal takes the name from the command line.
        exe_c = tmp_path / f"my app {names[2]}" / "app.exe"
        removed = wine.run(exe_c, ["-uninstall", names[3]])
        assert (removed.exit_code, boxes(removed)) == (
            0, [("Information", "information", f"Service uninstalled: {names[3]}")]), removed


LONG = "d" * 250
# name, settings, arguments, the refusal
REFUSAL_CASES = [
    ("command line too long", {"ServiceNameOnCommandLine": "1"}, ["CorvaneRefuseA", LONG, "0"],
     "The service CorvaneRefuseA is not installed: its command line would be longer than 259 characters."),
    ("a quote in the description", {"ServiceNameOnCommandLine": "1"}, ["CorvaneRefuseB", 'say "hi"', "0"],
     "The service CorvaneRefuseB is not installed: a name or description on its command line may not "
     "hold a double quote or end in a backslash."),
    ("registry key path too long", {"ServiceName": "R" * 220}, [],
     f"The service {'R' * 220} is not installed: its registry key path would be longer than 259 characters."),
]


@pytest.mark.parametrize("name,settings,args,refusal", REFUSAL_CASES, ids=[c[0] for c in REFUSAL_CASES])
def test_install_refuses_what_would_not_fit(wine, tmp_path, name, settings, args, refusal):
    session = probe(wine, tmp_path)
    service = args[0] if args else settings["ServiceName"]
    with session.removed_afterwards(service):
        exe = build_launcher(tmp_path / "app.exe", settings=dict({"ServiceName": "CorvaneRefused"}, **settings),
                             allow_placeholder=True)
        result = wine.run(exe, ["-install", *args])
        assert (result.exit_code, boxes(result)) == (1, [("Error", "error", refusal)]), result
        assert session.probe(f"query|{service}")[0]["error"] == 1060, "nothing was created"
        assert wine.reg_query(f"{EVENT_SOURCES}\\{service}", view=64) is None


# Restart on failure and delayed start. Wine accepts the failure actions but keeps
# nothing that can be read back (QueryServiceConfig2 knows none of the three
# levels) and refuses the other two levels, so what shows here is what the launcher
# asks for, in a relay trace of ChangeServiceConfig2A: the levels, in order (2 the
# failure actions, 4 their flag for stops with an error, 3 the delayed start). The
# contents are checked by the unit tests. case, settings, levels
OPTION_CASES = [
    ("neither, the defaults", {}, []),
    ("restart on failure", {"ServiceRestartOnFailure": "1"}, [2, 4]),
    ("delayed automatic start", {"ServiceDelayedStart": "1", "ServiceManualStart": "0"}, [3]),
    ("a demand start is not delayed", {"ServiceDelayedStart": "1", "ServiceManualStart": "1"}, []),
    ("both", {"ServiceRestartOnFailure": "1", "ServiceDelayedStart": "1", "ServiceManualStart": "0"},
     [2, 4, 3]),
]


@pytest.mark.parametrize("arch", ["i686", "x86_64"])
def test_restart_on_failure_and_delayed_start(wine, tmp_path, arch):
    session = probe(wine, tmp_path)
    wine.reg_add(r"HKCU\Software\Wine\Debug", "RelayInclude", data="advapi32.ChangeServiceConfig2A", view=64)
    names = [f"CorvaneOpt{arch}{i}" for i in range(len(OPTION_CASES))]
    with session.removed_afterwards(*names):
        for (case, settings, levels), name in zip(OPTION_CASES, names):
            exe = build_launcher(tmp_path / f"{name}.exe",
                                 settings=dict({"ServiceName": name, "ServiceManualStart": "1"}, **settings),
                                 arch=arch, allow_placeholder=True)
            result = wine.run(exe, ["-install"], winedebug="-all,+relay")
            assert (result.exit_code, boxes(result)) == (
                0, [("Information", "information", f"Service installed: {name}")]), f"{case}: {result!r}"
            calls = [int(line.split(",")[1], 16) for line in result.stderr.decode("cp1252", "replace").splitlines()
                     if ":Call advapi32.ChangeServiceConfig2A(" in line]
            assert calls == levels, f"{case}: {calls}"
            assert session.probe(f"config|{name}")[0]["error"] == 0, case


# The event ids the reports write (service_helpers.check_entries holds every entry
# of the service tests to them), each with a message in the launcher's own message
# table that gives back the inserted text whole, whatever it holds.
EVENT_IDS = [("information", 0x4FFF0001), ("error", 0xCFFF0002)]
INSERTED = ["The CorvaneX service has started.", "100% of %1 and %s stay as they are, !s! too",
            "long " * 1200]


@pytest.mark.parametrize("arch", ["i686", "x86_64"])
def test_event_message_table(wine, tmp_path, arch):
    session = probe(wine, tmp_path)
    exe = build_launcher(tmp_path / "app.exe", settings={"ServiceName": "CorvaneMessages"}, arch=arch,
                         allow_placeholder=True)
    steps = [f"message|{wine.win_path(exe)}|{event_id:x}|{text}" for _, event_id in EVENT_IDS for text in INSERTED]
    # An id the launcher never writes has no message.
    steps.append(f"message|{wine.win_path(exe)}|cfff0003|unused")
    rows = session.probe(*steps)
    for index, (kind, event_id, text) in enumerate((k, i, t) for k, i in EVENT_IDS for t in INSERTED):
        row = rows[index]
        shown = bytes.fromhex(row["hex"]).decode("cp1252") if row["hex"] else ""
        assert (row["error"], shown) == (0, text), f"{kind} {event_id:#x} with {text[:40]!r}: {row}"
    # ERROR_MR_MID_NOT_FOUND
    assert (rows[-1]["error"], rows[-1]["hex"]) == (317, ""), rows[-1]
