#!/usr/bin/python3
"""A stub whose resource tree is wide: the launcher's own resources and, under four
extra types, 250,000 named entries that share their name strings and one language
directory, and the time and peak memory of `corvane build` on it.

Run by hand: /usr/bin/python3 bench/generator/wide_tree.py [--build BUILD] [--entries 250000]
             [--stub-only OUT.exe]
It prints the `/usr/bin/time -v` figures (elapsed time, maximum resident set) of one build."""

import argparse
import re
import struct
import subprocess
import sys
import tempfile
from pathlib import Path

import pefile

from dist_tools import add_build_option, dist_tools

EXTRA_TYPES = 4  # a directory holds at most 65,535 named entries


def launcher_resources(pe):
    """(type, name, language, code page, bytes) of every resource; keys are ints or strs."""
    def key(entry):
        return str(entry.name) if entry.name is not None else entry.id
    items = []
    for type_entry in pe.DIRECTORY_ENTRY_RESOURCE.entries:
        for name_entry in type_entry.directory.entries:
            for language in name_entry.directory.entries:
                data = language.data.struct
                items.append((key(type_entry), key(name_entry), language.id, data.CodePage,
                              pe.get_data(data.OffsetToData, data.Size)))
    return items


def wide_tree(items, entries):
    """The root directory as nested lists: [(key, child)], child a list or a data index.
    The extra entries all lead to one language directory over one data entry."""
    datas = [item[4] for item in items] + [b"wide"]
    shared = [(0, len(datas) - 1)]
    tree = {}
    for k, (type_key, name_key, language, _, _) in enumerate(items):
        tree.setdefault(type_key, {}).setdefault(name_key, []).append((language, k))
    per_type = -(-entries // EXTRA_TYPES)
    names = [f"E{k:06d}" for k in range(per_type)]
    for t in range(EXTRA_TYPES):
        count = min(per_type, entries - t * per_type)
        tree[300 + t] = {names[k]: shared for k in range(count)}
    root = [(type_key, [(name_key, languages if languages is shared else sorted(languages))
                        for name_key, languages in names_of.items()])
            for type_key, names_of in tree.items()]
    return root, datas, [item[3] for item in items] + [0]


def ordered(entries):
    named = sorted((e for e in entries if isinstance(e[0], str)), key=lambda e: e[0])
    return named + sorted((e for e in entries if not isinstance(e[0], str)), key=lambda e: e[0])


def section_bytes(root, datas, code_pages, rva):
    """The resource section: directories breadth first (a shared one once), strings,
    data entries, data."""
    offsets, queue, at = {}, [root], 0
    while queue:
        node = queue.pop(0)
        if id(node) in offsets:
            continue
        offsets[id(node)] = at
        at += 16 + 8 * len(node)
        queue += [child for _, child in node if isinstance(child, list)]
    strings = {}
    def walk(node, seen):
        if id(node) in seen:
            return
        seen.add(id(node))
        for key, child in node:
            if isinstance(key, str) and key not in strings:
                strings[key] = None
            if isinstance(child, list):
                walk(child, seen)
    walk(root, set())
    for key in strings:
        strings[key] = at
        at += 2 + 2 * len(key)
    at = (at + 3) & ~3
    entries_at = at
    at += 16 * len(datas)
    data_at = []
    for data in datas:
        at = (at + 7) & ~7
        data_at.append(at)
        at += len(data)
    out = bytearray(at)
    written = set()
    def emit(node):
        if id(node) in written:
            return
        written.add(id(node))
        node[:] = ordered(node)
        named = sum(isinstance(key, str) for key, _ in node)
        o = offsets[id(node)]
        struct.pack_into("<IIIHH", out, o, 0, 0, 0, named, len(node) - named)
        for k, (key, child) in enumerate(node):
            field = (0x80000000 | strings[key]) if isinstance(key, str) else key
            target = (0x80000000 | offsets[id(child)]) if isinstance(child, list) else entries_at + 16 * child
            struct.pack_into("<II", out, o + 16 + 8 * k, field, target)
        for _, child in node:
            if isinstance(child, list):
                emit(child)
    emit(root)
    for key, o in strings.items():
        struct.pack_into("<H", out, o, len(key))
        out[o + 2:o + 2 + 2 * len(key)] = key.encode("utf-16-le")
    for k, data in enumerate(datas):
        struct.pack_into("<IIII", out, entries_at + 16 * k, rva + data_at[k], len(data), code_pages[k], 0)
        out[data_at[k]:data_at[k] + len(data)] = data
    return bytes(out)


def make_stub(launcher, out_path, entries):
    """The launcher with one more section, which holds the wide tree and is the one the
    resource data directory names; the old resource section stays, unused."""
    pe = pefile.PE(str(launcher))
    file_align, section_align = pe.OPTIONAL_HEADER.FileAlignment, pe.OPTIONAL_HEADER.SectionAlignment
    rva = max(s.VirtualAddress + max(s.Misc_VirtualSize, s.SizeOfRawData) for s in pe.sections)
    rva = (rva + section_align - 1) // section_align * section_align
    root, datas, code_pages = wide_tree(launcher_resources(pe), entries)
    body = section_bytes(root, datas, code_pages, rva)
    data = bytearray(pe.__data__)
    data += b"\0" * (-len(data) % file_align)
    raw_at = len(data)
    data += body + b"\0" * (-len(body) % file_align)
    header_at = pe.sections[-1].get_file_offset() + 40
    if any(data[header_at:header_at + 40]) or header_at + 40 > pe.OPTIONAL_HEADER.SizeOfHeaders:
        sys.exit(f"{launcher}: no room for one more section header")
    struct.pack_into("<8sIIIIIIHHI", data, header_at, b".wide", len(body), rva, len(data) - raw_at, raw_at,
                     0, 0, 0, 0, 0x40000040)  # initialised data, readable
    file_header = pe.FILE_HEADER.get_file_offset()
    struct.pack_into("<H", data, file_header + 2, pe.FILE_HEADER.NumberOfSections + 1)
    optional = pe.OPTIONAL_HEADER.get_file_offset()
    image_size = rva + (len(body) + section_align - 1) // section_align * section_align
    struct.pack_into("<I", data, optional + 56, image_size)
    directory = pe.OPTIONAL_HEADER.DATA_DIRECTORY[2].get_file_offset()
    struct.pack_into("<II", data, directory, rva, len(body))
    Path(out_path).write_bytes(bytes(data))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    add_build_option(parser)
    parser.add_argument("--entries", type=int, default=250000)
    parser.add_argument("--stub-only", help="write the crafted stub here and stop")
    options = parser.parse_args()
    tool, launcher = dist_tools(options.build)
    if options.stub_only:
        make_stub(launcher, options.stub_only, options.entries)
        return
    with tempfile.TemporaryDirectory() as folder:
        stub = Path(folder) / "wide.exe"
        make_stub(launcher, stub, options.entries)
        command = ["/usr/bin/time", "-v", str(tool), "build", "-o", str(Path(folder) / "app.exe"),
                   "--launcher", str(stub), "--set", "MainClass=bench.Main"]
        result = subprocess.run(command, capture_output=True, text=True)
    figures = {}
    for line in result.stderr.splitlines():
        match = re.match(r"\s*(Elapsed \(wall clock\) time.*|Maximum resident set size.*): (.*)", line)
        if match:
            figures[match.group(1)] = match.group(2)
    print(f"stub: {options.entries} shared entries; corvane build exit {result.returncode}")
    if result.returncode != 0:
        print("\n".join(l for l in result.stderr.splitlines() if l.startswith("corvane:")))
    for name, value in figures.items():
        print(f"{name}: {value}")


if __name__ == "__main__":
    main()
