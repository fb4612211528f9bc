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


def dist(name):
    """A product of the dist folder: corvane, launcher.exe, launcher64.exe, corvane.exe."""
    return require(BUILD / "dist" / name)


def tool(arch, name):
    """A Windows test tool built under BUILD/<arch>/testing/, e.g. tool("i686", "watcher/watcher.exe")."""
    return require(BUILD / check_arch(arch) / "testing" / name, f"test tool {name} ({arch})")


def wine_template():
    """The template Wine prefix that `make build` (target prefix) makes."""
    template = BUILD / "wine" / "template"
    if not (template / ".corvane-ready").exists():
        fail(f"template Wine prefix missing or unfinished: {template} (run make build)")
    return template
