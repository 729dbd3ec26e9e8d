#!/usr/bin/env python3
"""An independent reading of VPF table files, for checking the driver's reader.

Walks every file under a root folder and prints, per file, one of
  FILE <relative path> NONTABLE
  FILE <relative path> PRIMITIVE
  FILE <relative path> NOINDEX
  FILE <relative path> TABLE <rows> <columns>
followed, for a TABLE, by one line per column
  COL <name> <type letter> <count, -1 for variable>
and one line per sampled row
  ROW <row index> <value> <value> ...
where a value is N (NULL), T<hex of the text bytes> or V<number in repr form>.

Written from the file format alone (header length word, byte-order character,
';'-separated header with ':'-ended column definitions, rows, and the
variable-length index beside the table); it shares no code with the driver.
"""
import os
import struct
import sys

SIZES = {"T": 1, "I": 4, "S": 2, "F": 4, "R": 8, "D": 20, "X": 0}
NUMBER_FORMAT = {"I": "i", "S": "h", "F": "f", "R": "d"}
FLOAT_MAX = struct.unpack("<f", b"\xff\xff\x7f\x7f")[0]
SAMPLE_ROWS = 150


def header_of(data):
    """(byte order prefix, header length, header text) or None if not a table."""
    if len(data) < 5:
        return None
    order = ">" if data[4:5] in (b"M", b"m") else "<"
    (length,) = struct.unpack(order + "i", data[:4])
    if length <= 0 or 4 + length > len(data) or data[4 + length - 1:4 + length] != b";":
        return None
    return order, length, data[4:4 + length - 1].decode("latin-1")


def split_fields(text, delimiter):
    """Splits a definition at the delimiter, leaving double-quoted parts whole."""
    parts, current, quoted = [], "", False
    for ch in text:
        if ch == '"':
            quoted = not quoted
        elif ch == delimiter and not quoted:
            parts.append(current)
            current = ""
        else:
            current += ch
    parts.append(current)
    return parts


def columns_of(text):
    if text[:1] in ("L", "l", "M", "m"):
        text = text[1:]
    if text.startswith(";"):
        text = text[1:]
    _description, _narrative, rest = text.split(";", 2)
    columns = []
    for definition in rest.split(":"):
        if not definition.strip():
            continue
        name, spec = definition.split("=", 1)
        fields = split_fields(spec, ",")
        type_letter = fields[0].strip().upper()
        count = -1 if "*" in fields[1] else int(fields[1])
        columns.append((name.rstrip(" "), type_letter, count))
    return columns


def text_value(raw):
    if len(raw) == 1:
        return raw if raw != b"\0" else b""
    end = len(raw)
    for i, b in enumerate(raw):
        if b in (0, 0x7F):
            end = i
            break
    return raw[:end]


def value_of(order, type_letter, n, raw):
    if type_letter == "T":
        return "N" if n == 0 else "T" + text_value(raw).hex()
    if type_letter == "D":
        if n == 0 or raw[:20] == b" " * 20:
            return "N"
        return "T" + raw[:20].split(b"\0", 1)[0].hex()
    if type_letter == "X" or n == 0:
        return "N"
    (v,) = struct.unpack(order + NUMBER_FORMAT[type_letter], raw[:SIZES[type_letter]])
    if type_letter == "I" and v == -2147483648:
        return "N"
    if type_letter in ("F", "R") and float(v) == float(FLOAT_MAX):
        return "N"
    return "V" + repr(float(v))


def index_path(path):
    folder, name = os.path.split(path)
    stem = name[:-1] if name.endswith(".") else name
    letter = "z" if stem.lower() == "fcs" else "x"
    if name.endswith(".") and len(name) > 1:
        index = name[:-2] + letter + "."
    else:
        index = name[:-1] + letter
    candidates = [index, index + "."]
    present = {entry.lower(): entry for entry in os.listdir(folder or ".")}
    for candidate in candidates:
        if candidate.lower() in present:
            return os.path.join(folder, present[candidate.lower()])
    return None


def read_table(path, data, order, length, columns):
    """Yields (row index, [values]) for every row, reading rows at the index offsets."""
    fixed = all(c[2] >= 0 for c in columns)
    if fixed:
        record = sum(c[2] * SIZES[c[1]] for c in columns)
        count = (len(data) - 4 - length) // record
        offsets = [4 + length + r * record for r in range(count)]
    else:
        ipath = index_path(path)
        with open(ipath, "rb") as f:
            index = f.read()
        (count,) = struct.unpack(order + "i", index[:4])
        offsets = [struct.unpack(order + "i", index[8 + 8 * r:12 + 8 * r])[0] for r in range(count)]
    rows = []
    for r, at in enumerate(offsets):
        values = []
        for _name, type_letter, n in columns:
            if n < 0:
                (n,) = struct.unpack(order + "i", data[at:at + 4])
                at += 4
            size = n * SIZES[type_letter]
            values.append(value_of(order, type_letter, n, data[at:at + size]))
            at += size
        rows.append(values)
    return rows


# Coordinate types: (struct letter of one number, numbers per coordinate).
COORDINATES = {"C": ("f", 2), "Z": ("f", 3), "B": ("d", 2), "Y": ("d", 3)}
TRIPLET_PART = {0: ("", 0), 1: ("B", 1), 2: ("H", 2), 3: ("i", 4)}


def read_primitive_table(path):
    """(columns, rows) of a table that may hold coordinate and triplet-id
    columns. A coordinate value is a list of tuples of floats (None when the
    row stores none), a triplet-id value the (id, tile, ext) of its first
    triplet with absent parts 0 (None when none is stored); other values are
    in the notation of value_of. Rows are read at the offsets of the index."""
    with open(path, "rb") as f:
        data = f.read()
    order, length, text = header_of(data)
    columns = columns_of(text)
    fixed = all(c[2] >= 0 for c in columns) and not any(c[1] == "K" for c in columns)
    if fixed:
        record = sum(c[2] * (SIZES.get(c[1]) if c[1] in SIZES else
                             struct.calcsize(COORDINATES[c[1]][0]) * COORDINATES[c[1]][1])
                     for c in columns)
        offsets = [4 + length + r * record for r in range((len(data) - 4 - length) // record)]
    else:
        with open(index_path(path), "rb") as f:
            index = f.read()
        (count,) = struct.unpack(order + "i", index[:4])
        offsets = [struct.unpack(order + "i", index[8 + 8 * r:12 + 8 * r])[0] for r in range(count)]
    rows = []
    for at in offsets:
        values = []
        for _name, type_letter, n in columns:
            if n < 0:
                (n,) = struct.unpack(order + "i", data[at:at + 4])
                at += 4
            if type_letter in COORDINATES:
                letter, per = COORDINATES[type_letter]
                size = struct.calcsize(letter) * per
                points = [struct.unpack(order + letter * per, data[at + i * size:at + (i + 1) * size])
                          for i in range(n)]
                values.append(points if n else None)
                at += n * size
            elif type_letter == "K":
                first = None
                for i in range(n):
                    type_byte = data[at]
                    at += 1
                    parts = []
                    for shift in (6, 4, 2):
                        letter, size = TRIPLET_PART[(type_byte >> shift) & 3]
                        parts.append(struct.unpack(order + letter, data[at:at + size])[0] if size else 0)
                        at += size
                    if first is None:
                        first = tuple(parts)
                values.append(first)
            else:
                size = n * SIZES[type_letter]
                values.append(value_of(order, type_letter, n, data[at:at + size]))
                at += size
        rows.append(values)
    return columns, rows


def describe(root, path):
    rel = os.path.relpath(path, root)
    with open(path, "rb") as f:
        data = f.read()
    header = header_of(data)
    if header is None:
        return ["FILE %s NONTABLE" % rel]
    order, length, text = header
    columns = columns_of(text)
    record = sum(c[2] * SIZES.get(c[1], 0) for c in columns if c[2] >= 0)
    if any(c[1] not in SIZES for c in columns) or (record == 0 and all(c[2] >= 0 for c in columns)):
        return ["FILE %s PRIMITIVE" % rel]
    if not all(c[2] >= 0 for c in columns) and index_path(path) is None:
        return ["FILE %s NOINDEX" % rel]
    rows = read_table(path, data, order, length, columns)
    out = ["FILE %s TABLE %d %d" % (rel, len(rows), len(columns))]
    out += ["COL %s %s %d" % c for c in columns]
    step = max(1, len(rows) // SAMPLE_ROWS)
    sample = sorted(set(list(range(0, len(rows), step)) + ([len(rows) - 1] if rows else [])))
    for r in sample:
        out.append("ROW %d %s" % (r, " ".join(rows[r])))
    return out


def main():
    root = sys.argv[1]
    for folder, _dirs, files in sorted(os.walk(root)):
        for name in sorted(files):
            print("\n".join(describe(root, os.path.join(folder, name))))


if __name__ == "__main__":
    main()
