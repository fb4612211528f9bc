#!/usr/bin/env python3
"""Writes docs/settings.md from the settings table, resources/settings.def (its
description column), the settings-file keys of launcher/settings/settings_file.cpp and the
project version of CMakeLists.txt, so the reference cannot drift from what the
launcher reads. `--check` compares
instead of writing and fails when the file is out of date."""

import ast
import re
import sys
from pathlib import Path

REPO = Path(__file__).resolve().parents[1]
TABLE = REPO / "resources" / "settings.def"
SETTINGS_FILE_SOURCE = REPO / "launcher" / "settings" / "settings_file.cpp"
OUTPUT = REPO / "docs" / "settings.md"
PROJECT = REPO / "CMakeLists.txt"

TYPES = {
    "TEXT": "text",
    "BOOLEAN": "boolean",
    "NUMBER": "number",
    "SCRAMBLED": "text (stored scrambled)",
    "MESSAGE": "text",
}

# One example per setting, as given to `corvane build --set`.
EXAMPLES = {
    "JvmVersion": "1.8.0",
    "JvmPath": r"C:\Java\jre8\bin\server\jvm.dll",
    "JvmOptions": "-Xmx1g -Dapp.home=%APPDIR%",
    "ClassPath": r"lib\extra.jar;plugins",
    "JvmSearchOrder": "071234568",
    "RemoveExtractedArchives": "1",
    "ExtractLocation": "1",
    "InstallSwitch": "/install",
    "UninstallSwitch": "/uninstall",
    "ServiceSwitch": "-runasservice",
    "WorkingDirectory": "data",
    "MainClass": "com.example.Main",
    "AppOptions": "--open last",
    "SettingsFile": "%APPNAME%.ini",
    "ChangeDirectoryBeforeJvm": "1",
    "RestoreStartDirectory": "1",
    "ServiceName": "MyAppService",
    "ServiceDescription": "Serves MyApp's clients",
    "ServiceStartArguments": "--service start",
    "ServiceStopArguments": "--service stop",
    "ServiceStopBySystemExit": "1",
    "ServiceManualStart": "1",
    "ServiceInteractive": "1",
    "ServiceDependencies": "Tcpip;EventLog",
    "StdOutRedirect": "1",
    "StdErrRedirect": "2",
    "StdOutFile": r"logs\out.log",
    "StdErrFile": r"logs\err.log",
    "AllowMultipleInstances": "1",
    "SplashText": "Starting MyApp...",
    "SplashWaitForWindow": "0",
    "SplashTimeout": "10",
    "ProcessPriority": "4",
    "ServiceOnly": "1",
    "StaticOptions": "<null>",
    "ServiceNameOnCommandLine": "1",
    "ServiceRestartOnFailure": "1",
    "ServiceDelayedStart": "1",
    "SecondInstanceRun": "1",
    "SecondInstanceArguments": "--second",
    "ShowJvmNotFoundMessage": "0",
    "JvmNotFoundDocument": "https://example.com/get-java",
    "JvmNotFoundCommand": r"C:\Setup\java-setup.exe",
    "StdOutFileAppend": "1",
    "StdErrFileAppend": "1",
}

# What each settings-file key does; the keys themselves come from the source.
KEY_EFFECTS = {
    "JvmVersion": "replaces `JvmVersion`",
    "JvmPath": "replaces `JvmPath`",
    "JvmOptions": "replaces `JvmOptions`",
    "JvmOptionsAppend": "appends one blank and the value to `JvmOptions` (after the file's own `JvmOptions`, if any)",
    "AppOptions": "replaces `AppOptions`",
    "AppMutex": "names the single-instance lock; launchers with the same name exclude each other",
    "StaticOptions": "replaces `StaticOptions`",
    "StdOutFile": "replaces `StdOutFile` and sends `System.out` there (`StdOutRedirect` 1)",
    "StdErrFile": "replaces `StdErrFile` and sends `System.err` there (`StdErrRedirect` 1)",
    "StdOutFileAppend": "`StdOutFileAppend`: exactly `1` appends, anything else replaces",
    "StdErrFileAppend": "`StdErrFileAppend`: exactly `1` appends, anything else replaces",
    "ShowConsole": "`1` gives the application a visible console and sends both streams there, over any log file of this file; `0` no console; other values change nothing",
}

KEY_EXAMPLES = {
    "JvmVersion": "1.8.0",
    "JvmPath": r"C:\Java\jdk-17\bin\server\jvm.dll",
    "JvmOptions": "-Xmx256m",
    "JvmOptionsAppend": "-Dmode=test",
    "AppOptions": "--verbose",
    "AppMutex": "MyAppLock",
    "StaticOptions": "--config site.conf",
    "StdOutFile": r"%APPDIR%\logs\out.log",
    "StdErrFile": r"%APPDIR%\logs\err.log",
    "StdOutFileAppend": "1",
    "StdErrFileAppend": "1",
    "ShowConsole": "1",
}


def read_settings():
    """(id, name, type, stored, description) for each entry of the table."""
    text = TABLE.read_text()
    pattern = re.compile(r'^SETTING\((\d+), (\w+), (\w+), ("(?:[^"\\]|\\.)*"|\w+),\s*("(?:[^"\\]|\\.)*")\)', re.M)
    rows = []
    for m in pattern.finditer(text):
        stored = ast.literal_eval(m.group(4)) if m.group(4).startswith('"') else None
        rows.append((int(m.group(1)), m.group(2), m.group(3), stored, ast.literal_eval(m.group(5))))
    if len(rows) != text.count("\nSETTING("):
        sys.exit(f"{TABLE}: {text.count(chr(10) + 'SETTING(')} entries, {len(rows)} understood")
    return rows


def read_ranges():
    """{name: (lowest, highest)} of the number settings, from the table's SETTING_RANGE lines."""
    text = TABLE.read_text()
    ranges = {m[1]: (int(m[2]), int(m[3]))
              for m in re.finditer(r"^SETTING_RANGE\((\w+), (-?\d+), (-?\d+)\)", text, re.M)}
    if len(ranges) != text.count("\nSETTING_RANGE("):
        sys.exit(f"{TABLE}: SETTING_RANGE lines not understood")
    return ranges


def type_text(name, kind, ranges):
    if kind == "NUMBER":
        return f"number, {ranges[name][0]} to {ranges[name][1]}"
    if kind == "BOOLEAN":
        return "boolean, `0` or `1`"
    return TYPES[kind]


def read_file_keys():
    """The settings-file keys in the order the launcher reads them."""
    return re.findall(r'^\s*\{"(\w+)", k\w+, \w+, \w+\},', SETTINGS_FILE_SOURCE.read_text(), re.M)


def cell(text):
    return text.replace("|", "\\|")


def stored_text(name, stored):
    if name == "MainClass":
        return "`corvane.Placeholder` (must be set)"
    if stored == "<null>":
        return "empty"
    return f"`{stored}`"


def project_version():
    """The version of CMakeLists.txt's project(), the one corvane --version reports."""
    found = re.search(r"^project\(corvane VERSION ([0-9.]+)", PROJECT.read_text(), re.M)
    if not found:
        sys.exit(f"{PROJECT}: no project(corvane VERSION ...)")
    return found[1]


def render():
    settings = read_settings()
    keys = read_file_keys()
    file_keys = set(keys)
    missing = [n for _, n, _, _, _ in settings if n not in EXAMPLES] + [k for k in keys if k not in KEY_EFFECTS]
    if missing:
        sys.exit(f"tools/gen-settings-doc.py: no example or effect for {', '.join(missing)}")
    out = [
        "<!-- Generated by tools/gen-settings-doc.py from resources/settings.def; do not edit. -->",
        "# Settings reference",
        "",
        f"For Corvane {project_version()} (`corvane --version`).",
        "",
        "Every launcher carries the settings below in its resources. `corvane build` writes",
        "them (`--set NAME=VALUE` or the `[Settings]` section of a `--config` file); a setting",
        "you do not give keeps the default shown here. An empty value is stored as `<null>`.",
        "`corvane inspect MyApp.exe` shows what a launcher carries.",
        "",
        "Types: a *boolean* is false when its text starts with `0` and true otherwise (so an",
        "empty boolean is true); a *number* is read as a decimal integer (an empty number is",
        "0). So `corvane build` takes for a boolean `0` or `1` (and `true`, `false`, `yes`,",
        "`no` in any case, stored as `1` and `0`), and for a number a whole number in the",
        "range the table gives; it refuses anything else, which the launcher would misread.",
        "`JvmOptions` (with the class path), `ClassPath`, `AppOptions`, `StaticOptions`,",
        "the log-file names and every value of the settings file may use",
        "[variables](variables.md) such as `%APPDIR%`.",
        "",
        "Settings marked *file* can also be changed after the build, by the settings file",
        "(see [the settings file](#the-settings-file) below).",
        "",
        "| Id | Setting | Type | Default | What it does | Example |",
        "|---|---|---|---|---|---|",
    ]
    ranges = read_ranges()
    for ident, name, kind, stored, description in settings:
        mark = " *file*" if name in file_keys or name in ("StdOutRedirect", "StdErrRedirect") else ""
        out.append(
            f"| {ident} | `{name}`{mark} | {type_text(name, kind, ranges)} | {cell(stored_text(name, stored))} "
            f"| {cell(description)} | `{cell(EXAMPLES[name])}` |"
        )
    out += [
        "",
        "Example: `corvane build -o MyApp.exe --set MainClass=com.example.Main --set JvmOptions=-Xmx1g --archive app.jar`.",
        "",
        "## The settings file",
        "",
        "When `SettingsFile` names a file (for example `%APPNAME%.ini`, where `%APPNAME%` is",
        "the launcher's file name without `.exe`), the launcher reads it from its own folder",
        "at every start, so whoever installs the application can change a few settings",
        "without rebuilding the launcher. It is an INI file with one section,",
        "`[Application Configuration]`; keys and the section name match in any case, values",
        "may be quoted, and every value may use [variables](variables.md). A key with an",
        "empty value is ignored. A missing file changes nothing and is not reported.",
        "",
        "The booleans of this file accept only `1` as true.",
        "",
        "| Key | Effect | Example |",
        "|---|---|---|",
    ]
    for key in keys:
        out.append(f"| `{key}` | {cell(KEY_EFFECTS[key])} | `{key}={cell(KEY_EXAMPLES[key])}` |")
    out += [
        "",
        "The keys are read in this order, so `JvmOptionsAppend` adds to the file's own",
        "`JvmOptions`, and `ShowConsole=1` overrides the log files that `StdOutFile` and",
        "`StdErrFile` switched on.",
        "",
        "```ini",
        "[Application Configuration]",
        "JvmOptions=-Xmx256m",
        "JvmOptionsAppend=-Dmode=test",
        r"StdOutFile=%APPDIR%\logs\out.log",
        "StdOutFileAppend=1",
        "```",
        "",
    ]
    return "\n".join(out)


def main():
    text = render()
    if sys.argv[1:] == ["--check"]:
        if not OUTPUT.exists() or OUTPUT.read_text() != text:
            sys.exit(f"{OUTPUT} is out of date: run /usr/bin/python3 tools/gen-settings-doc.py")
        return
    OUTPUT.write_text(text)


if __name__ == "__main__":
    main()
