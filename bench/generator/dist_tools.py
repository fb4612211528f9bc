"""What the generator scripts run: the build folder they are told (--build, or
CORVANE_BUILD, or build/ of the repository) and the corvane tool and launcher.exe
in its dist folder."""

import os
import sys
from pathlib import Path

REPO = Path(__file__).resolve().parents[2]


def add_build_option(parser):
    parser.add_argument("--build", default=os.environ.get("CORVANE_BUILD", REPO / "build"))


def dist_tools(build):
    """(corvane, launcher.exe) of the build's dist folder; ends the script naming
    the first one missing."""
    dist = Path(build).resolve() / "dist"
    tool, launcher = dist / "corvane", dist / "launcher.exe"
    for needed in (tool, launcher):
        if not needed.exists():
            sys.exit(f"missing {needed}: run make build BUILD={build}")
    return tool, launcher
