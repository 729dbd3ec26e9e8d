#!/usr/bin/env python3
"""Writes seeds for vpf_table_fuzz from the real VPF data named by
MERIDOLA_REAL_VPF: every file whose bytes start like a VPF table header,
packed with its variable-length index (the name with its last character
replaced by "x") in the target's input layout: a 2-byte little-endian index
length, the index, then the table. Files whose pair is larger than the
fuzzer's input limit are left out.

usage: real_vpf_seeds.py <real data folder> <seed folder> <max input bytes>
Prints how many seeds it wrote."""
import hashlib
import os
import struct
import sys


def looks_like_table(data):
    # A 4-byte header length that fits the file, then a byte-order mark or
    # the header text's first ';'.
    if len(data) < 6:
        return False
    for order in "<>":
        (length,) = struct.unpack(order + "i", data[:4])
        if 0 < length <= len(data) - 4:
            return data[4:5] in (b"L", b"l", b"M", b"m", b";")
    return False


def main():
    source, target, limit = sys.argv[1], sys.argv[2], int(sys.argv[3])
    os.makedirs(target, exist_ok=True)
    written = set()
    for folder, _, names in sorted(os.walk(source)):
        for name in sorted(names):
            path = os.path.join(folder, name)
            if not os.path.isfile(path) or os.path.getsize(path) > limit:
                continue
            with open(path, "rb") as f:
                table = f.read()
            if not looks_like_table(table):
                continue
            index = b""
            index_path = path[:-1] + "x"
            if index_path != path and os.path.isfile(index_path):
                with open(index_path, "rb") as f:
                    index = f.read()
            if 2 + len(index) + len(table) > limit or len(index) > 0xFFFF:
                continue
            seed = struct.pack("<H", len(index)) + index + table
            digest = hashlib.sha1(seed).hexdigest()[:16]
            with open(os.path.join(target, "real_" + digest), "wb") as f:
                f.write(seed)
            written.add(digest)
    print("real VPF seeds: %d" % len(written))


if __name__ == "__main__":
    main()
