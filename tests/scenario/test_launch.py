"""The launch sequence through the real launcher under Wine: mode decision,
service-only refusal and the reports they show."""

import pytest

from harness.generator import build_launcher

NOT_FOUND = "Unable to locate suitable Java Runtime (min 1.6.0) on this machine."
SERVICE_ONLY = "This program can only be run as a service."


def boxes(result):
    return [(b.caption, b.icon, b.text) for b in result.boxes]


# Without any Java runtime on the machine a normal start ends with message 4 and -1,
# which shows that the start went on past the mode decision.
MODE_CASES = [
    ("cleanup mode", {}, ["-cvremovetemporaryjarfiles", "1234"], 0, []),
    ("cleanup switch alone is an argument", {}, ["-cvremovetemporaryjarfiles"], -1,
     [("Error", "error", NOT_FOUND)]),
    ("cleanup switch with two more is an argument", {}, ["-cvremovetemporaryjarfiles", "1", "2"], -1,
     [("Error", "error", NOT_FOUND)]),
    ("service only with a service name", {"ServiceName": "CorvaneTestSvc", "ServiceOnly": "1"}, [], 0,
     [("Information", "information", SERVICE_ONLY)]),
    ("service only without a service name", {"ServiceOnly": "1"}, [], -1,
     [("Error", "error", NOT_FOUND)]),
    ("install switch without a service name", {}, ["-install"], -1,
     [("Error", "error", NOT_FOUND)]),
    ("replaced message 21", {"ServiceName": "CorvaneTestSvc", "ServiceOnly": "1"}, [], 0,
     [("Information", "information", "Only as a service,\nplease.")]),
]


@pytest.mark.parametrize("name,settings,args,status,expected", MODE_CASES, ids=[c[0] for c in MODE_CASES])
@pytest.mark.parametrize("arch", ["i686", "x86_64"])
def test_mode_decision(wine, tmp_path, arch, name, settings, args, status, expected):
    messages = {21: "Only as a service,\\nplease."} if name == "replaced message 21" else None
    exe = build_launcher(tmp_path / "app.exe", settings=settings, messages=messages, arch=arch)
    result = wine.run(exe, args)
    assert (result.exit_code, boxes(result)) == (status, expected), result


# Seen from outside while the launcher shows its "no runtime" box, right after the
# setting was applied.
PRIORITY_CASES = [
    ("0", 0x100), ("1", 0x80), ("2", 0x8000), ("3", 0x20), ("4", 0x4000), ("5", 0x40),
    ("7", 0x20), ("-1", 0x20), ("", 0x100),
]


@pytest.mark.parametrize("value,expected", PRIORITY_CASES, ids=[f"[{v}]" for v, _ in PRIORITY_CASES])
def test_process_priority(wine, tmp_path, value, expected):
    exe = build_launcher(tmp_path / "app.exe", settings={"ProcessPriority": value})
    result = wine.run(exe)
    assert [b.text for b in result.boxes] == [NOT_FOUND], result
    assert result.boxes[0].priority_class == expected, f"priority class {result.boxes[0].priority_class:#x}"
