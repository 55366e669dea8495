#!/usr/bin/env python3
"""Fills the delay-import entry of a PE image's data directory.

GNU ld links dlltool's delay-import libraries (the thunks find their
descriptor themselves) but leaves the directory entry empty, so inspection
tools see no delay imports. This points the entry at the image's delay-import
descriptor; the descriptor must be followed by a zero one (the list's end).
Usage: pe_delay_directory.py IMAGE
"""
import struct
import sys

DESCRIPTOR_PREFIX = b"__DELAY_IMPORT_DESCRIPTOR_"
DESCRIPTOR_BYTES = 32
DELAY_IMPORT_ENTRY = 13


def main(path):
    with open(path, "rb") as f:
        image = bytearray(f.read())
    pe = struct.unpack_from("<I", image, 0x3C)[0]
    if image[pe:pe + 4] != b"PE\0\0":
        sys.exit(f"{path}: not a PE image")
    (sections, _, symbols_at, symbol_count, optional_size, _) = struct.unpack_from("<HIIIHH", image, pe + 6)
    optional = pe + 24
    if struct.unpack_from("<H", image, optional)[0] != 0x20B:
        sys.exit(f"{path}: not a PE32+ image")
    table = optional + optional_size
    section_list = []
    for i in range(sections):
        at = table + 40 * i
        virtual_size, virtual_address, raw_size, raw_at = struct.unpack_from("<IIII", image, at + 8)
        section_list.append((virtual_address, raw_at, raw_size))
    strings = symbols_at + 18 * symbol_count
    found = []
    i = 0
    while i < symbol_count:
        at = symbols_at + 18 * i
        name = bytes(image[at:at + 8])
        if name[:4] == b"\0\0\0\0":
            offset = struct.unpack_from("<I", name, 4)[0]
            end = image.index(b"\0", strings + offset)
            name = bytes(image[strings + offset:end])
        else:
            name = name.rstrip(b"\0")
        value, section = struct.unpack_from("<Ih", image, at + 8)
        if name.startswith(DESCRIPTOR_PREFIX) and section > 0:
            virtual_address, raw_at, _ = section_list[section - 1]
            found.append((virtual_address + value, raw_at + value))
        i += 1 + image[at + 17]
    if len(found) != 1:
        sys.exit(f"{path}: expected one delay-import descriptor, found {len(found)}")
    rva, file_at = found[0]
    after = image[file_at + DESCRIPTOR_BYTES:file_at + 2 * DESCRIPTOR_BYTES]
    if any(after):
        sys.exit(f"{path}: the delay-import descriptor is not followed by a zero one")
    struct.pack_into("<II", image, optional + 112 + 8 * DELAY_IMPORT_ENTRY, rva, 2 * DESCRIPTOR_BYTES)
    with open(path, "wb") as f:
        f.write(image)


if __name__ == "__main__":
    main(sys.argv[1])
