"""Where the build products are. BUILD is the build folder (CORVANE_BUILD, else
<repo>/build); every helper fails the test with a message naming the missing file."""

import os
from pathlib import Path

REPO = Path(__file__).resolve().parents[2]
BUILD = Path(os.environ.get("CORVANE_BUILD", REPO / "build")).resolve()
ARCHES = ("i686", "x86_64")


def fail(message):
    """Fails the current test (or raises outside pytest) with message."""
    try:
        import pytest
    except ImportError:  # pragma: no cover - the harness is used under pytest
        raise RuntimeError(message)
    pytest.fail(message, pytrace=False)


def require(path, what="build product"):
    path = Path(path)
    if not path.exists():
        fail(f"{what} missing: {path} (run make build, or set CORVANE_BUILD to the build folder)")
    return path


def check_arch(arch):
    if arch not in ARCHES:
        fail(f"unknown architecture {arch!r}: expected one of {ARCHES}")
    return arch


# Where `make dist` copies each product of the dist folder from. The native build's
# generator is of the same sources as the release one: newer, it shows that the
# generator changed since the copy was made.
DIST_SOURCES = {
    "corvane": ("release/generator/corvane", "native/generator/corvane"),
    "launcher.exe": ("i686/launcher/launch/launcher.exe",),
    "launcher64.exe": ("x86_64/launcher/launch/launcher64.exe",),
    "corvane.exe": ("i686/generator/corvane.exe",),
}


def dist(name, build=None):
    """A product of the dist folder: corvane, launcher.exe, launcher64.exe, corvane.exe.
    Fails when a build output it is made from is newer than the copy, so that no test
    runs yesterday's launcher after a build without `make dist`."""
    build = Path(build) if build is not None else BUILD
    product = require(build / "dist" / name)
    if name not in DIST_SOURCES:
        fail(f"{name} is no product of the dist folder: expected one of {sorted(DIST_SOURCES)}")
    copied = product.stat().st_mtime_ns
    for source in DIST_SOURCES[name]:
        built = build / source
        if built.exists() and built.stat().st_mtime_ns > copied:
            fail(f"{product} is older than {built}: run make dist")
    return product


def tool(arch, name):
    """A Windows test tool built under BUILD/<arch>/testing/, e.g. tool("i686", "watcher/watcher.exe")."""
    return require(BUILD / check_arch(arch) / "testing" / name, f"test tool {name} ({arch})")


def wine_template():
    """The template Wine prefix that `make build` (target prefix) makes."""
    template = BUILD / "wine" / "template"
    if not (template / ".corvane-ready").exists():
        fail(f"template Wine prefix missing or unfinished: {template} (run make build)")
    return template
