"""The 64-bit launcher as a service on real HotSpot (the bridge runtime of
testing/realjvm) under Wine's service manager: the ends that the service manager
must see as failures, and the guide's own service sample (docs/services.md, its
build command and its Java class, taken from the guide itself) started and stopped.
The session's Wine processes carry the bridge's Linux environment, which
services.exe hands on to the service."""

import re
import shlex

import pytest

from harness import paths
from harness.generator import build_launcher
from harness.realjvm import compile_jar, loader_environment, runtime_library
from harness.service import CONTROL_STOP, ERROR_EVENT, RUNNING, STOPPED, LoggedSession
from service_helpers import check_entries, failed, started, stopped
from test_real_runtime import HUGE_HEAP, app_jar  # noqa: F401  (the compiled test application)

GUIDE = paths.REPO / "docs" / "services.md"
ARCH = "x86_64"
MAIN_FAILED = "Error invoking method: main(java/lang/String[])"


@pytest.fixture
def real_session(wine, tmp_path):
    """A logged session whose services run on the bridge."""
    return LoggedSession(wine, tmp_path / "session", loader_env=loader_environment()).start()


def install(session, folder, name, settings, archives=()):
    wine = session.wine
    folder.mkdir(parents=True, exist_ok=True)
    all_settings = {"ServiceName": name, "ServiceManualStart": "1", "JvmPath": wine.win_path(runtime_library())}
    all_settings.update(settings)
    exe = build_launcher(folder / "app.exe", settings=all_settings, archives=archives, arch=ARCH)
    result = wine.run(exe, ["-install"])
    assert [b.text for b in result.boxes] == [f"Service installed: {name}"], result
    return exe


# case, name, VM option, the service's exit codes, the process's, the reports between
# message 17 and the last entry (a text ending in "..." is a prefix), the last entry
END_CASES = [
    ("System.exit(7) from main", "CorvaneRealExit7", "-Dapp.mode=exit-main", (1066, 7), 7, [], stopped),
    ("main returns", "CorvaneRealReturns", "-Dapp.mode=report", (0, 0), 0, [], stopped),
    ("exception from main, its trace in the entry", "CorvaneRealThrows", "-Dapp.mode=throw", (1066, 1013), -1,
     [f'{MAIN_FAILED}\n\nDetails:\nException in thread "main" java.lang.IllegalStateException: broken\n'
      "\tat app.Main.main(Main.java..."], failed),
    ("heap that cannot be reserved: the runtime aborts", "CorvaneRealAborts", HUGE_HEAP[ARCH], (1066, 1013), 3,
     ["JVM has aborted due to an internal error.\n\nDetails:\n..."], failed),
]


@pytest.mark.parametrize("case", END_CASES, ids=[c[0] for c in END_CASES])
def test_service_ends_on_hotspot(real_session, tmp_path, app_jar, case):  # noqa: F811
    session = real_session
    _, name, option, codes, status, reports, last = case
    with session.removed_afterwards(name):
        install(session, tmp_path / "app", name,
                {"MainClass": "app.Main", "ClassPath": session.wine.win_path(app_jar), "JvmOptions": option,
                 "ServiceStartArguments": "start"})
        rows = session.probe(f"start|{name}", f"wait|{name}|{STOPPED}|60000", "exitcode|30000", timeout=150)
        assert rows[0]["error"] == 0, rows
        assert (rows[1]["reached"], rows[1]["win32"], rows[1]["specific"]) == (1, *codes), rows
        assert (rows[2]["ended"], rows[2]["code"]) == (1, status), rows
        texts = session.texts()
        assert len(texts) == len(reports) + 2 and texts[0] == started(name) and texts[-1] == last(name), texts
        for (kind, text), expected in zip(texts[1:-1], reports):
            assert kind == ERROR_EVENT, texts
            if expected.endswith("..."):
                assert text.startswith(expected[:-3]), texts
            else:
                assert text == expected, texts
        check_entries(session)


def guide_sample():
    """The guide's build command as settings and archive names, and its Java class
    (package, class name, source)."""
    command = re.search(r"^```\n(corvane build .*?)^```", GUIDE.read_text(), re.M | re.S).group(1)
    words = shlex.split(command.replace("\\\n", " "))
    settings = dict(words[i + 1].split("=", 1) for i, word in enumerate(words) if word == "--set")
    archives = [words[i + 1] for i, word in enumerate(words) if word == "--archive"]
    source = re.search(r"^```java\n(.*?)^```", GUIDE.read_text(), re.M | re.S).group(1)
    package = re.search(r"^package ([\w.]+);", source, re.M).group(1)
    cls = re.search(r"^public class (\w+)", source, re.M).group(1)
    return settings, archives, package, cls, source


def test_the_guides_sample_service_stops_on_request(real_session, tmp_path):
    session = real_session
    wine = session.wine
    settings, archives, package, cls, source = guide_sample()
    assert settings["MainClass"] == f"{package}.{cls}", settings
    sources = tmp_path / "src"
    (sources / package.replace(".", "/")).mkdir(parents=True)
    (sources / package.replace(".", "/") / f"{cls}.java").write_text(source)
    jar = compile_jar(sources, tmp_path / "jar" / archives[0])
    name = settings["ServiceName"]
    out = tmp_path / "app" / "out.log"
    with session.removed_afterwards(name):
        # The bridge's HotSpot finds no class in an archive extracted below the
        # temporary folder (the stand-in does): the archive goes beside the launcher.
        install(session, tmp_path / "app", name,
                dict(settings, StdOutRedirect="1", StdOutFile=wine.win_path(out), ExtractLocation="1"),
                archives=[jar])
        rows = session.probe(f"start|{name}", f"wait|{name}|{RUNNING}|30000",
                             f"await|{wine.win_path(out)}|server started|60000", f"control|{name}|{CONTROL_STOP}",
                             # Well before the 30 s after which the watchdog would end it.
                             f"wait|{name}|{STOPPED}|20000", "exitcode|20000", timeout=150)
        assert (rows[0]["error"], rows[2]["found"], rows[3]["error"]) == (0, 1, 0), (rows, session.texts())
        assert (rows[4]["reached"], rows[4]["win32"], rows[4]["specific"]) == (1, 0, 0), rows
        assert (rows[5]["ended"], rows[5]["code"]) == (1, 0), rows
        assert session.texts() == [started(name), stopped(name)]
        assert out.read_bytes().decode("ascii").split() == ["server", "started", "server", "stopped"]
