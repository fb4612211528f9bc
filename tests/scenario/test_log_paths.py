"""Log files through the real launcher: the folders on a StdOutFile path are made
before the file opens, and an empty StdOutFile is refused by the runtime like any
path that does not open, with message 11, without the launcher reading past it."""

import pytest

from harness.java import launch, texts

OPEN_FAILED = ("Error", "Error instantiating object: java/io/FileOutputStream")
ARCHES = ["i686", "x86_64"]

# case, StdOutFile, the log file below the launcher folder (None: none), reports
LOG_CASES = [
    ("empty path", "", None, [OPEN_FAILED]),
    ("file in the launcher folder", "out.log", "out.log", []),
    ("two folders made", r"logs\2024\out.log", "logs/2024/out.log", []),
    ("folder path ending in a backslash", "logs\\", None, [OPEN_FAILED]),
]


@pytest.mark.parametrize("arch", ARCHES)
@pytest.mark.parametrize("case,path,log,reports", LOG_CASES, ids=[c[0] for c in LOG_CASES])
def test_log_path(wine, tmp_path, arch, case, path, log, reports):
    settings = {"StdOutRedirect": "1", "StdOutFile": path}
    result = launch(wine, tmp_path, ["println out logged"], settings=settings, arch=arch)
    status = -1 if reports else 0
    assert (result.exit_code, texts(result)) == (status, reports), f"{case}\n{result!r}"
    if log is not None:
        assert (tmp_path / "app" / log).read_bytes() == b"logged\r\n", case
    if path.endswith("\\"):
        assert (tmp_path / "app" / path.rstrip("\\")).is_dir(), case
