"""The prebuilt launchers' manifest: it survives `corvane build` and `corvane inspect`
shows it (asInvoker, system DPI aware, the supported Windows versions); a launcher
carrying it starts under Wine, whose loader reads it. `--uac admin` (or [Build]
Uac=admin) requests requireAdministrator in its place, `--uac invoker` asInvoker."""

import json

import pytest

from harness.display import write_bitmap
from harness.generator import build_launcher, run_corvane
from harness.paths import dist

SUPPORTED_OS = [
    "{e2011457-1546-43c5-a5fe-008deee3d3f0}",  # Vista
    "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}",  # 7
    "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}",  # 8
    "{1f676c76-80e1-4239-95bb-83d0f6d0da78}",  # 8.1
    "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}",  # 10 and 11
]


def manifest_bytes(exe):
    """Manifest resource 1 as pefile reads it from the resource directory."""
    import pefile

    pe = pefile.PE(str(exe), fast_load=True)
    pe.parse_data_directories(directories=[pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_RESOURCE"]])
    found = [lang.data.struct for kind in pe.DIRECTORY_ENTRY_RESOURCE.entries if kind.id == 24
             for name in kind.directory.entries if name.id == 1 for lang in name.directory.entries]
    assert len(found) == 1, f"{exe}: {len(found)} manifests 1"
    return pe.get_data(found[0].OffsetToData, found[0].Size)


def inspect(exe, *extra):
    result = run_corvane("inspect", exe, *extra)
    assert result.returncode == 0, result.stderr
    return result.stdout


@pytest.mark.parametrize("arch, stub", [("i686", "launcher.exe"), ("x86_64", "launcher64.exe")])
def test_manifest_kept_by_build_and_shown_by_inspect(wine, tmp_path, arch, stub):
    exe = build_launcher(tmp_path / "app.exe", settings={"MainClass": "app.Main"}, arch=arch,
                         splash=write_bitmap(tmp_path / "splash.bmp", 31, 17), allow_placeholder=True)
    before = json.loads(inspect(dist(stub), "--json"))["manifest"]
    after = json.loads(inspect(exe, "--json"))["manifest"]
    assert after == before
    assert after["present"] and after["size"] > 0, after
    assert after["executionLevel"] == "asInvoker"
    assert after["dpiAware"] == "true"
    assert after["supportedOS"] == SUPPORTED_OS
    assert ("Manifest 1: %d bytes, execution level asInvoker, DPI aware true, 5 supported Windows "
            "versions" % after["size"]) in inspect(exe)
    # The loader reads the manifest before the program runs: a broken one stops it.
    result = wine.run(exe, cwd=tmp_path, timeout=30)
    assert [box.caption for box in result.boxes] == ["Error"], result


UAC_CASES = [
    # (case, config file's [Build] lines, options, execution level, code page)
    ("--uac admin", "", ["--uac", "admin"], "requireAdministrator", ""),
    ("--uac=admin with --utf8", "", ["--uac=admin", "--utf8"], "requireAdministrator", "UTF-8"),
    ("Uac=admin, key in another case", "uAC=admin\n", [], "requireAdministrator", ""),
    ("--uac invoker undoes the file's admin", "Uac=admin\n", ["--uac", "invoker"], "asInvoker", ""),
    ("neither", "", [], "asInvoker", ""),
]


@pytest.mark.parametrize("arch, stub", [("i686", "launcher.exe"), ("x86_64", "launcher64.exe")])
@pytest.mark.parametrize("case,build,options,level,code_page", UAC_CASES, ids=[c[0] for c in UAC_CASES])
def test_uac_sets_the_requested_execution_level(wine, tmp_path, arch, stub, case, build, options, level,
                                                code_page):
    config = tmp_path / "cfg.ini"
    config.write_text(f"[Build]\n{build}[Settings]\nMainClass=app.Main\n")
    exe = tmp_path / "app.exe"
    result = run_corvane("build", "--config", config, "--launcher", dist(stub), "-o", exe, *options)
    assert result.returncode == 0, result.stderr
    before = json.loads(inspect(dist(stub), "--json"))["manifest"]
    after = json.loads(inspect(exe, "--json"))["manifest"]
    assert (after["executionLevel"], after["activeCodePage"]) == (level, code_page), case
    # Everything else of the manifest stays the stub's.
    assert {k: v for k, v in after.items() if k not in ("executionLevel", "activeCodePage", "size")} == \
        {k: v for k, v in before.items() if k not in ("executionLevel", "activeCodePage", "size")}, case
    assert f'<requestedExecutionLevel level="{level}"/>'.encode() in manifest_bytes(exe), case
    # Wine's loader reads the changed manifest (as root, nothing to elevate).
    started = wine.run(exe, cwd=tmp_path, timeout=30)
    assert [box.caption for box in started.boxes] == ["Error"], started


REFUSED_UAC = [
    ("--uac root", "", ["--uac", "root"], 2, "build: --uac root: expected admin or invoker"),
    ("--uac without a value", "", ["--uac"], 2, "build: --uac needs a value"),
    ("Uac=Admin", "Uac=Admin\n", [], 1, "cfg.ini:2: Uac=Admin: expected admin or invoker"),
    ("Uac given twice", "Uac=admin\nUac=admin\n", [], 1, "cfg.ini:3: Uac is given twice (first at cfg.ini:2)"),
]


@pytest.mark.parametrize("case,build,options,status,message", REFUSED_UAC, ids=[c[0] for c in REFUSED_UAC])
def test_uac_values_refused(tmp_path, case, build, options, status, message):
    config = tmp_path / "cfg.ini"
    config.write_text(f"[Build]\n{build}[Settings]\nMainClass=app.Main\n")
    result = run_corvane("build", "--config", config, "-o", tmp_path / "app.exe", *options)
    assert result.returncode == status, f"{case}: {result.stderr}"
    assert f"corvane: {message}" in result.stderr.replace(str(tmp_path) + "/", ""), result.stderr
    assert not (tmp_path / "app.exe").exists(), case


def test_uac_needs_a_manifest_to_change(tmp_path):
    plain = tmp_path / "plain.exe"
    assert run_corvane("build", "-o", plain, "--set", "MainClass=app.Main").returncode == 0
    # A stub whose manifest names no execution level: the level is refused, not added.
    data = bytearray(plain.read_bytes())
    at = data.rfind(b"<requestedExecutionLevel")  # in the resource section, the last one
    assert at > 0
    data[at:at + len(b"<requestedExecutionLevel")] = b"<requestedExecutionLevek"
    stub = tmp_path / "stub.exe"
    stub.write_bytes(bytes(data))
    result = run_corvane("build", "-o", tmp_path / "out.exe", "--launcher", stub, "--uac", "admin")
    assert result.returncode == 1, result.stderr
    assert "--uac: the launcher's manifest has no requestedExecutionLevel" in result.stderr, result.stderr
