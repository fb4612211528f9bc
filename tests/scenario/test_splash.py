"""The splash screen on a real (virtual) screen: Xvfb with Wine's virtual desktop,
screenshots of the display for the picture's pixels, and the window probe for the
window facts (rectangle, visibility, title, foreground) as they change over time.

The test bitmap (harness.display.write_bitmap) has four quadrants of colours found
nowhere else on the screen, so its corners and quadrant borders tell its exact place
and size."""

from pathlib import Path

import pytest

from harness.display import PASS_SLACK_MS, QUADRANTS, WindowProbe, screen_wine, screenshot, write_bitmap  # noqa: F401
from harness.generator import build_launcher
from harness.java import install_runtime, script, write_jar

SPLASH_TITLE = "Starting the demo"
EXE = "splashapp.exe"


def build(wine, folder, settings, body=("sleep 100",), splash=(301, 157), runtime=True, arch="i686"):
    """The launcher folder/EXE with the script body as its main class, the stand-in
    runtime beside it (unless runtime is False) and a splash bitmap of the given size
    (None: no bitmap)."""
    folder = Path(folder)
    folder.mkdir(parents=True, exist_ok=True)
    all_settings = {"MainClass": "app.Main", "SplashText": SPLASH_TITLE,
                    "ClassPath": wine.win_path(write_jar(folder / "app.jar", {"app/Main": script(*body)}))}
    if runtime:
        all_settings["JvmPath"] = wine.win_path(install_runtime(folder.parent / "jre", arch))
    else:
        all_settings["JvmPath"] = wine.win_path(folder / "missing" / "jvm.dll")
        all_settings["JvmSearchOrder"] = "0"
    all_settings.update(settings)
    bitmap = write_bitmap(folder / "splash.bmp", *splash) if splash else "none"
    return build_launcher(folder / EXE, settings=all_settings, splash=bitmap, arch=arch, allow_placeholder=True)


def splash_states(probe):
    """The states the splash window was seen in (the launcher's "Static" window)."""
    return [w for w in probe.windows() if w.cls.lower() == "static"]


def visible_splash(probe):
    return next((w for w in splash_states(probe) if w.visible), None)


def splash_gone_at(probe, shown):
    """When the probe first saw the splash hidden or gone after it was shown, else None."""
    for state in splash_states(probe):
        if state.handle == shown.handle and not state.visible and state.time_ms > shown.time_ms:
            return state.time_ms
    return probe.gone(shown.handle)


def check_picture(picture, origin, size):
    """The bitmap's quadrants where the screen shows them, for a bitmap of size placed
    at origin (which may be off the screen)."""
    (x0, y0), (width, height) = origin, size
    split_x, split_y = x0 + width // 2, y0 + height // 2
    probes = [(x0, y0), (x0 + width - 1, y0), (x0, y0 + height - 1), (x0 + width - 1, y0 + height - 1),
              (split_x - 1, split_y - 1), (split_x, split_y - 1), (split_x - 1, split_y), (split_x, split_y)]
    # Just outside each corner: not the picture.
    outside = [(x0 - 1, y0), (x0, y0 - 1), (x0 + width, y0 + height - 1), (x0 + width - 1, y0 + height)]
    failures = []
    for x, y in probes:
        # A corner off the screen is looked at where the screen ends.
        x, y = min(max(x, 0), picture.width - 1), min(max(y, 0), picture.height - 1)
        quadrant = (0 if y < split_y else 2) + (0 if x < split_x else 1)
        if picture.pixel(x, y) != QUADRANTS[quadrant]:
            failures.append(f"({x}, {y}): {picture.pixel(x, y)}, expected quadrant {quadrant} {QUADRANTS[quadrant]}")
    # Every pixel of the picture that the screen shows is its quadrant's colour: the
    # splash draws nothing over it (its text is only the window's title).
    stray = 0
    for y in range(max(y0, 0), min(y0 + height, picture.height)):
        for x in range(max(x0, 0), min(x0 + width, picture.width)):
            if picture.pixel(x, y) != QUADRANTS[(0 if y < split_y else 2) + (0 if x < split_x else 1)]:
                stray += 1
    if stray:
        failures.append(f"{stray} pixels of the picture are not its own colour")
    for x, y in outside:
        if 0 <= x < picture.width and 0 <= y < picture.height and picture.pixel(x, y) in QUADRANTS:
            failures.append(f"({x}, {y}) outside the picture shows {picture.pixel(x, y)}")
    assert not failures, "\n".join(failures)


def showing_picture(origin, size):
    """Whether a screenshot shows the picture's centre (it has been painted)."""
    x, y = origin[0] + size[0] // 2, origin[1] + size[1] // 2
    return lambda picture: picture.pixel(min(max(x, 0), picture.width - 1),
                                         min(max(y, 0), picture.height - 1)) in QUADRANTS


def start(wine, launcher, probe_folder, hold_ms=0, timeout=40):
    probe = WindowProbe(wine, EXE, probe_folder)
    running = wine.start(launcher, cwd=launcher.parent, timeout=timeout, hold_ms=hold_ms)
    return probe, running


# The frame of the centred case comes at once: with the time limit alone no window
# count runs, so it does not close the splash early. The larger picture covers the
# whole screen, where the frame (at 0, 0) would hide part of it: no frame there.
@pytest.mark.parametrize("size, origin, body", [
    ((301, 157), (361, 305), ("window Frame 5000",)),
    ((1100, 800), (-38, -16), ("sleep 4500",)),
], ids=["centred", "larger than the screen"])
def test_timeout_alone_shows_the_picture_centred_then_hides_it(screen_wine, tmp_path, size, origin, body):
    wine = screen_wine
    launcher = build(wine, tmp_path / "app", {"SplashWaitForWindow": "0", "SplashTimeout": "3"},
                     body=body, splash=size)
    probe, running = start(wine, launcher, tmp_path / "probe")
    try:
        probe.wait_for(visible_splash, "a visible splash window", 20)
        shown = visible_splash(probe)
        picture = screenshot(wine.screen, tmp_path / "splash.png", showing_picture(origin, size))
        probe.wait_for(lambda p: splash_gone_at(p, shown) is not None, "the splash's end", 15)
        result = running.wait()
    finally:
        probe.stop()
    assert result.exit_code == 0, result
    assert probe.screen == (wine.screen.width, wine.screen.height)
    left, top = origin
    assert shown.rect == (left, top, left + size[0], top + size[1]), shown
    assert shown.title == SPLASH_TITLE
    check_picture(picture, origin, size)
    up_for = splash_gone_at(probe, shown) - shown.time_ms
    assert 2500 <= up_for <= 6000, f"the splash was up {up_for} ms; time limit 3 s"
    if body[0].startswith("window"):
        frame = next((w for w in probe.windows() if w.title == "Frame" and w.visible), None)
        assert frame is not None, probe.windows()
        assert frame.time_ms < shown.time_ms + 2500, "the frame came late: the test shows nothing"


@pytest.mark.parametrize("arch", ["i686", "x86_64"])
def test_splash_closes_once_the_application_shows_its_window(screen_wine, tmp_path, arch):
    wine = screen_wine
    launcher = build(wine, tmp_path / "app", {"SplashWaitForWindow": "1", "SplashTimeout": "0"},
                     body=("sleep 2000", "window Frame 4000"), arch=arch)
    probe, running = start(wine, launcher, tmp_path / "probe")
    try:
        probe.wait_for(visible_splash, "a visible splash window", 20)
        shown = visible_splash(probe)
        picture = screenshot(wine.screen, tmp_path / "splash.png",
                             showing_picture((361, 305), (301, 157)))
        probe.wait_for(lambda p: splash_gone_at(p, shown) is not None, "the splash's end", 20)
        frame = next((w for w in probe.windows() if w.title == "Frame" and w.visible), None)
        assert frame is not None, probe.windows()
        # The frame is up for 4 s: the foreground must be it while it is.
        probe.wait_for(lambda p: p.foreground() == frame.handle, "the frame in the foreground", 3)
        result = running.wait()
    finally:
        probe.stop()
    assert result.exit_code == 0, result
    check_picture(picture, (361, 305), (301, 157))
    assert frame.time_ms - shown.time_ms >= 1500, "the frame came before the wait began"
    closed = splash_gone_at(probe, shown) - frame.time_ms
    # The next 500 ms tick, with room for a loaded machine.
    assert -PASS_SLACK_MS <= closed <= 1500, f"the splash closed {closed} ms after the frame appeared"


def test_start_failure_box_closes_the_splash_and_comes_to_the_front(screen_wine, tmp_path):
    wine = screen_wine
    launcher = build(wine, tmp_path / "app", {"SplashWaitForWindow": "1", "SplashTimeout": "0"},
                     runtime=False)
    probe, running = start(wine, launcher, tmp_path / "probe", hold_ms=3000)
    try:
        probe.wait_for(lambda p: any(w.cls == "#32770" and w.visible for w in p.windows()),
                       "the error box", 20)
        box = next(w for w in probe.windows() if w.cls == "#32770" and w.visible)
        shown = visible_splash(probe)
        assert shown is not None, f"no visible splash before the box: {probe.windows()}"
        probe.wait_for(lambda p: splash_gone_at(p, shown) is not None, "the splash's end", 10)
        closed = splash_gone_at(probe, shown) - box.time_ms
        probe.wait_for(lambda p: p.foreground() == box.handle, "the box in the foreground", 5)
        result = running.wait()
    finally:
        probe.stop()
    assert -PASS_SLACK_MS <= closed <= 1500, f"the splash closed {closed} ms after the box appeared"
    assert [b.caption for b in result.boxes] == ["Error"], result
    assert "Unable to locate" in result.boxes[0].text, result


# The generator stores an empty SplashText as "<null>": the title is then empty.
@pytest.mark.parametrize("settings, splash", [
    ({"SplashWaitForWindow": "0", "SplashTimeout": "0"}, (301, 157)),
    ({"SplashWaitForWindow": "1", "SplashTimeout": "0", "SplashText": ""}, None),
], ids=["both off", "no bitmap"])
def test_no_splash_shown(screen_wine, tmp_path, settings, splash):
    wine = screen_wine
    launcher = build(wine, tmp_path / "app", settings, body=("window Frame 1500",), splash=splash)
    probe, running = start(wine, launcher, tmp_path / "probe")
    try:
        result = running.wait()
        picture = screenshot(wine.screen, tmp_path / "after.png")
    finally:
        probe.stop()
    assert result.exit_code == 0, result
    assert any(w.title == "Frame" and w.visible for w in probe.windows()), probe.windows()
    assert not any(w.visible for w in splash_states(probe)), splash_states(probe)
    if settings["SplashWaitForWindow"] == "0":
        # No splash thread at all: no window of it ever existed.
        assert splash_states(probe) == []
    else:
        # The hidden splash counts neither itself nor, with only the frame, enough
        # windows to close: it stays (hidden) until the process ends.
        states = splash_states(probe)
        assert states and all(not s.visible and s.title == "" for s in states), states
    assert not any(picture.pixel(x, y) in QUADRANTS for x, y in ((361, 305), (511, 383), (661, 461)))
