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
            exe = build_launcher(folder / "app.exe", settings=all_settings, arch=arch)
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
        exe = build_launcher(tmp_path / "app.exe", settings=dict({"ServiceName": "CorvaneRefused"}, **settings))
        result = wine.run(exe, ["-install", *args])
        assert (result.exit_code, boxes(result)) == (1, [("Error", "error", refusal)]), result
        assert session.probe(f"query|{service}")[0]["error"] == 1060, "nothing was created"
        assert wine.reg_query(f"{EVENT_SOURCES}\\{service}", view=64) is None
