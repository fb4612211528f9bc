"""Launchers for scenario tests, written by the real generator (dist/corvane) from the
prebuilt launcher of the wanted architecture. A failed build fails the test with the
generator's own error text."""

import subprocess
from pathlib import Path

from harness import paths

STUBS = {"i686": "launcher.exe", "x86_64": "launcher64.exe"}


def corvane():
    """The native generator of the dist folder."""
    return paths.dist("corvane")


def run_corvane(*args, timeout=120):
    """Runs corvane with args; returns the CompletedProcess (text output)."""
    return subprocess.run([str(corvane()), *[str(a) for a in args]], capture_output=True, text=True,
                          timeout=timeout)


def build_launcher(out_path, settings=None, messages=None, archives=(), splash=None, stub=None, arch="i686",
                   options=(), *, allow_placeholder):
    """Writes a launcher to out_path and returns its path.

    settings: {name: value} (values as stored; "" is stored as "<null>"), messages:
    {id: text} (escapes as the launcher reads them, e.g. "a\\nb"), archives: paths in
    table order, splash: a BMP path or "none", stub: the prebuilt launcher to start
    from (default: the dist launcher of arch), options: further build options as
    given (["--console"]). allow_placeholder: --allow-placeholder, which lets a
    launcher without MainClass start the placeholder, as tests of every other setting
    need."""
    paths.check_arch(arch)
    stub = Path(stub) if stub is not None else paths.dist(STUBS[arch])
    args = ["build", "-o", Path(out_path), "--launcher", stub]
    if allow_placeholder:
        args.append("--allow-placeholder")
    for name, value in (settings or {}).items():
        args += ["--set", f"{name}={value}"]
    for number, text in (messages or {}).items():
        args += ["--message", f"{number}={text}"]
    for archive in archives:
        args += ["--archive", archive]
    if splash is not None:
        args += ["--splash", splash]
    args += list(options)
    result = run_corvane(*args)
    if result.returncode != 0:
        paths.fail(f"corvane build failed (exit {result.returncode}): {result.stderr.strip()}")
    return Path(out_path)


def damage_resource(exe, type_id, name_id, damage):
    """Replaces the resource (type_id, name_id) of exe in place, as a broken generator
    or a damaged download would leave it: damage(stored bytes) gives the new bytes,
    which the resource's room must hold; the resource then has their length."""
    import pefile  # only the tests that damage a launcher need it

    pe = pefile.PE(str(exe), fast_load=True)
    pe.parse_data_directories(directories=[pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_RESOURCE"]])
    found = [lang.data.struct for kind in pe.DIRECTORY_ENTRY_RESOURCE.entries if kind.id == type_id
             for name in kind.directory.entries if name.id == name_id for lang in name.directory.entries]
    if len(found) != 1:
        paths.fail(f"{exe}: {len(found)} resources of type {type_id} and id {name_id}, expected one")
    entry = found[0]
    offset = pe.get_offset_from_rva(entry.OffsetToData)
    original = pe.get_data(entry.OffsetToData, entry.Size)
    size_field = entry.get_file_offset() + 4  # OffsetToData, then Size
    pe.close()
    data = damage(original)
    if len(data) > len(original):
        paths.fail(f"{exe}: {len(data)} bytes do not fit the {len(original)} of resource {type_id}/{name_id}")
    image = bytearray(Path(exe).read_bytes())
    image[offset:offset + len(original)] = bytes(data).ljust(len(original), b"\0")
    image[size_field:size_field + 4] = len(data).to_bytes(4, "little")
    Path(exe).write_bytes(bytes(image))


RT_STRING = 6


def scrambled_main_class(name):
    """A main class as the launcher stores it, scrambled with the key of resources/tables.h."""
    import re

    text = (paths.REPO / "resources" / "tables.h").read_text()
    key = re.search(r'#define CORVANE_SCRAMBLE_KEY "([^"]{16})"', text).group(1).encode() + b"\0"
    return "".join(f"{b ^ key[k % 17]:02X}" for k, b in enumerate(name.encode("cp1252")))


def store_settings(exe, texts):
    """Writes texts ({string-table id: text}) into a launcher's string table as stored
    texts, the way another tool may have stored them (the generator refuses what the
    launcher would misread, such as "<null>" for a number or a main class with '/').
    Each block is rewritten in place and must not grow: build with a longer text in
    the same block (ids n // 16 alike) to make room, and give that entry here too."""
    blocks = {}
    for ident, text in texts.items():
        blocks.setdefault(ident // 16 + 1, {})[ident % 16] = text

    def rewrite(data, entries):
        out, at = b"", 0
        for k in range(16):
            length = int.from_bytes(data[at:at + 2], "little")
            value = data[at + 2:at + 2 + 2 * length]
            at += 2 + 2 * length
            if k in entries:
                value = entries[k].encode("utf-16-le")
            out += (len(value) // 2).to_bytes(2, "little") + value
        return out

    for block, entries in blocks.items():
        damage_resource(exe, RT_STRING, block, lambda data, entries=entries: rewrite(data, entries))
    return Path(exe)
