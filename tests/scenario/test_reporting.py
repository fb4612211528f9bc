"""The report operations and message boxes on the screen, end to end: the probe
(testing/reportprobe) calls them as its arguments say and the watcher records what
appears. Each test runs one probe process per architecture with a table of steps."""

import pytest

from harness import paths

ARCHES = ["i686", "x86_64"]

MB_OK, MB_YESNO = 0x0, 0x4
MB_ICONERROR, MB_ICONQUESTION, MB_ICONWARNING, MB_ICONINFORMATION = 0x10, 0x20, 0x30, 0x40
MB_SETFOREGROUND = 0x10000
IDOK, IDYES, IDNO = 1, 6, 7
ERROR_STYLE = MB_ICONERROR | MB_SETFOREGROUND | MB_OK
INFORMATION_STYLE = MB_ICONINFORMATION | MB_SETFOREGROUND | MB_OK

# The system's texts for the codes used, as Wine 8 words them (FormatMessage keeps
# the closing line break). NO_TEXT_CODE has no text in the system table.
ERROR_FILE_NOT_FOUND, ERROR_ACCESS_DENIED, NO_TEXT_CODE = 2, 5, 0x12D687
SYSTEM_TEXT = {ERROR_FILE_NOT_FOUND: "File not found.\r\n", ERROR_ACCESS_DENIED: "Access denied.\r\n",
               NO_TEXT_CODE: ""}

SENTINEL = 0x0BADF00D
WS_VISIBLE, WS_HSCROLL, WS_VSCROLL = 0x10000000, 0x00100000, 0x00200000
ES_MULTILINE, ES_READONLY = 0x4, 0x800
DT_VCENTER, DT_SINGLELINE, DT_NOPREFIX, DT_PATH_ELLIPSIS = 0x4, 0x20, 0x800, 0x4000


def run_probe(wine, arch, steps, **options):
    return wine.run(paths.tool(arch, "reportprobe/reportprobe.exe"), steps, **options)


def step_results(result):
    """(step name, result, last error after the step) per line the probe printed."""
    rows = []
    for line in result.stdout.decode("cp1252").splitlines():
        name, value, last_error = line.split(" ")
        rows.append((name, int(value.split("=")[1]), int(last_error.split("=")[1])))
    return rows


def letters(count):
    return "".join(chr(ord("a") + i % 26) for i in range(count))


LONG_REASON_TEXT = "0123456789" * 500

# name, probe step, caption, icon, body text
REPORT_CASES = [
    ("error formats its text", "error|0|Cannot read %s|settings.ini",
     "Error", "error", "Cannot read settings.ini"),
    ("a percent sign in the formatted text stays", "error|0|%s|100% sure",
     "Error", "error", "100% sure"),
    ("information", "information|0|Service %s installed.|Demo",
     "Information", "information", "Service Demo installed."),
    ("reason with the system's text for the last error",
     "reason|2|Error accessing file/directory: %s|C:\\missing.jar", "Error", "error",
     "Error accessing file/directory: C:\\missing.jar\n\nReason: " + SYSTEM_TEXT[ERROR_FILE_NOT_FOUND]),
    ("reason keeps the caller's line breaks", "reason|5|First line\nsecond line",
     "Error", "error", "First line\nsecond line\n\nReason: " + SYSTEM_TEXT[ERROR_ACCESS_DENIED]),
    ("reason is empty when the system has no text", f"reason|{NO_TEXT_CODE}|Cannot start %s|x",
     "Error", "error", "Cannot start x\n\nReason: "),
    ("the caller's text of a reason report is cut to 4095 characters", f"reason|2|%s|{LONG_REASON_TEXT}",
     "Error", "error", LONG_REASON_TEXT[:4095] + "\n\nReason: " + SYSTEM_TEXT[ERROR_FILE_NOT_FOUND]),
    ("system error alone", "system|5", "Error", "error", SYSTEM_TEXT[ERROR_ACCESS_DENIED]),
    ("system error without a system text is empty", f"system|{NO_TEXT_CODE}", "Error", "error", ""),
    ("an error text is cut to its 8192-byte buffer", "long|9000", "Error", "error", letters(8191)),
]


@pytest.mark.parametrize("arch", ARCHES)
def test_report_operations_show_one_box_each(wine, arch):
    result = run_probe(wine, arch, [case[1] for case in REPORT_CASES])
    assert result.exit_code == 0, result
    assert len(result.boxes) == len(REPORT_CASES), result
    for (name, _, caption, icon, text), box in zip(REPORT_CASES, result.boxes):
        style = ERROR_STYLE if caption == "Error" else INFORMATION_STYLE
        expected = ("messagebox", caption, icon, text, style, [IDOK], None)
        actual = (box.kind, box.caption, box.icon, box.text, box.style, box.buttons, box.owner)
        assert actual == expected, f"{name}: {box!r}"


OWNER = "reportprobe owner"
# name, probe step, button to press, caption, icon, style, buttons, result
BOX_CASES = [
    ("error box", "box|error|plain|Error %s|one", IDOK,
     "Error", "error", MB_ICONERROR | MB_SETFOREGROUND, [IDOK], IDOK),
    ("error box with owner", "box|error|owned|Error %s|two", IDOK,
     "Error", "error", MB_ICONERROR | MB_SETFOREGROUND, [IDOK], IDOK),
    ("information box", "box|information|plain|Note %s|one", IDOK,
     "Information", "information", MB_ICONINFORMATION | MB_SETFOREGROUND, [IDOK], IDOK),
    ("information box with owner", "box|information|owned|Note %s|two", IDOK,
     "Information", "information", MB_ICONINFORMATION | MB_SETFOREGROUND, [IDOK], IDOK),
    ("warning box", "box|warning|plain|Disk %s low|C:", IDOK,
     "Warning", "warning", MB_ICONWARNING | MB_SETFOREGROUND, [IDOK], IDOK),
    ("warning box with owner", "box|warning|owned|Disk %s low|D:", IDOK,
     "Warning", "warning", MB_ICONWARNING | MB_SETFOREGROUND, [IDOK], IDOK),
    ("question box answered yes", "box|question|plain|Go on with %s?|yes", IDYES,
     "Question", "question", MB_ICONQUESTION | MB_YESNO | MB_SETFOREGROUND, [IDYES, IDNO], IDYES),
    ("question box with owner answered no", "box|question|owned|Go on with %s?|no", IDNO,
     "Question", "question", MB_ICONQUESTION | MB_YESNO | MB_SETFOREGROUND, [IDYES, IDNO], IDNO),
]


def box_text(step):
    fields = step.split("|")
    return fields[3].replace("%s", fields[4])


@pytest.mark.parametrize("arch", ARCHES)
def test_message_boxes_in_both_forms(wine, arch):
    answers = {box_text(case[1]): case[2] for case in BOX_CASES}
    result = run_probe(wine, arch, [case[1] for case in BOX_CASES], answer=answers)
    assert result.exit_code == 0, result
    assert len(result.boxes) == len(BOX_CASES), result
    printed = step_results(result)
    for (name, step, _, caption, icon, style, buttons, value), box, row in zip(
            BOX_CASES, result.boxes, printed):
        owner = OWNER if "|owned|" in step else None
        expected = ("messagebox", caption, icon, box_text(step), style, buttons, owner, value)
        actual = (box.kind, box.caption, box.icon, box.text, box.style, box.buttons, box.owner, row[1])
        assert actual == expected, f"{name}: {box!r}"


# The owned question box formats into 1024 bytes, every other box into 8192.
TEXT_LIMIT_CASES = [
    ("owned question box", "question|owned", 1023),
    ("question box without owner", "question|plain", 2000),
    ("owned error box", "error|owned", 2000),
]


@pytest.mark.parametrize("arch", ARCHES)
def test_box_text_buffers(wine, arch):
    text = letters(2000)
    result = run_probe(wine, arch, [f"box|{case[1]}|%s|{text}" for case in TEXT_LIMIT_CASES])
    assert len(result.boxes) == len(TEXT_LIMIT_CASES), result
    for (name, _, length), box in zip(TEXT_LIMIT_CASES, result.boxes):
        assert (len(box.text), box.text) == (length, text[:length]), f"{name}: {box!r}"


@pytest.mark.parametrize("arch", ARCHES)
def test_reporting_switch_off_silences_exactly_the_error_forms(wine, arch):
    steps = ["switch|off",
             f"error|{SENTINEL}|Silent error",
             f"reason|{SENTINEL}|Silent reason",
             f"system|{SENTINEL}",
             f"information|{SENTINEL}|Information still shown",
             f"details|{SENTINEL}|the details|Details still shown",
             "switch|on",
             "error|0|Error shown again"]
    result = run_probe(wine, arch, steps)
    shown = [(box.kind, box.caption, box.text) for box in result.boxes]
    assert shown == [("messagebox", "Information", "Information still shown"),
                     ("dialog", "Error", "Details still shown"),
                     ("messagebox", "Error", "Error shown again")], result
    # A silenced report does not touch the thread's last error.
    silenced = {row[0]: row[2] for row in step_results(result)[1:4]}
    assert silenced == {"error": SENTINEL, "reason": SENTINEL, "system": SENTINEL}, result


def details_step(details, message):
    return f"details|0|{details}|{message}"


@pytest.mark.parametrize("arch", ARCHES)
def test_details_dialog_shows_message_and_details(wine, arch):
    details = "\r\n".join(f"line {i}: " + letters(60) for i in range(80))
    message = "Java Runtime Environment could not be started"
    result = run_probe(wine, arch, [details_step(details, message)])
    assert [box.kind for box in result.boxes] == ["dialog"], result
    box = result.boxes[0]
    assert (box.caption, box.icon, box.buttons, box.drawn) == ("Error", "error", [IDOK], [message]), box
    assert box.controls == {1: "OK", 1000: "", 1001: "", 0xFFFF: "Details:", 1002: details}, box.controls
    assert box.classes == {1: "Button", 1000: "Static", 1001: "Static", 0xFFFF: "Static", 1002: "Edit"}
    # The message is drawn on one line, shortened in the middle, in place of the hidden
    # 1001, as plain text ('&' is no prefix).
    assert box.drawn_formats == [DT_PATH_ELLIPSIS | DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX], \
        box.drawn_formats
    assert not box.control_styles[1001] & WS_VISIBLE
    edit = ES_MULTILINE | ES_READONLY | WS_HSCROLL | WS_VSCROLL | WS_VISIBLE
    assert box.control_styles[1002] & edit == edit, hex(box.control_styles[1002])
    # Centred on the primary screen, in front.
    left, top, right, bottom = box.rect
    width, height = right - left, bottom - top
    assert (left, top) == ((box.screen[0] - width) // 2, (box.screen[1] - height) // 2), box.rect
    assert box.foreground, box


# name, how the dialog is closed, message, details
CLOSE_CASES = [
    ("OK button", IDOK, "Closed by OK", "one"),
    ("Enter", "enter", "Closed by Enter", "two"),
    ("Escape", "escape", "Closed by Escape", "three"),
    ("close box", "close", "Closed by the close box", "four"),
    ("empty details", IDOK, "Closed with no details", ""),
    ("a message with line breaks", IDOK, "First\nsecond", "five"),
]


@pytest.mark.parametrize("arch", ARCHES)
def test_details_dialog_closes_every_way(wine, arch):
    answers = {case[2]: case[1] for case in CLOSE_CASES}
    result = run_probe(wine, arch, [details_step(case[3], case[2]) for case in CLOSE_CASES],
                       answer=answers)
    assert len(result.boxes) == len(CLOSE_CASES), result
    # Every dialog closed (the watcher fails the run otherwise) and the call returned.
    assert [row[0] for row in step_results(result)] == ["details"] * len(CLOSE_CASES), result
    for (name, action, message, details), box in zip(CLOSE_CASES, result.boxes):
        actual = (box.kind, box.drawn, box.controls.get(1002), box.answer)
        assert actual == ("dialog", [message], details, str(action)), f"{name}: {box!r}"


@pytest.mark.parametrize("arch", ARCHES)
def test_reports_from_several_threads_at_once(wine, arch):
    result = run_probe(wine, arch, ["parallel|3|Worker report", "detailspair|First dialog|Second dialog"],
                       poll_ms=100)
    errors = sorted((box.caption, box.icon, box.text) for box in result.boxes if box.kind == "messagebox")
    assert errors == [("Error", "error", f"Worker report {i}") for i in (1, 2, 3)], result
    # Two details dialogs open at the same time each keep their own message.
    dialogs = sorted(box.drawn for box in result.boxes if box.kind == "dialog")
    assert dialogs == [["First dialog"], ["Second dialog"]], result
