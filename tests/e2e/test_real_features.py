"""Feature tables of the real VPF databases read with Geometry=1 through
pyodbc: every feature class layer OGDI lists for texash has, row by row, the
shape OGDI gives (points at float precision, area rings compared as rings,
whatever vertex they start at), and the rows OGDI leaves out lie wholly
outside the library's extent. Also the tile unions against the tile
folders' own tables.

Needs MERIDOLA_REAL_VPF (a folder holding vmaplv2/); skips without it, and
the OGDI comparisons skip when ogr2ogr is not installed."""
import csv
import io
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, HERE)
import odbcenv  # noqa: E402

REAL, LIBRARY, HAVE_DATA = odbcenv.real_folder("vmaplv2", "texash")

if HAVE_DATA:
    CONFIG = odbcenv.OdbcConfig()
import pyodbc  # noqa: E402

csv.field_size_limit(1 << 30)

try:
    import matplotlib  # noqa: F401
    import shapely  # noqa: F401
    MAP_LIBRARIES = True
except ImportError:
    MAP_LIBRARIES = False

# texash's extent (lat.): OGDI leaves out what lies wholly outside it.
EXTENT = (-97.75, 31.0, -97.5, 31.25)
SUFFIX = {"point": ".pft", "line": ".lft", "area": ".aft", "text": ".tft"}


def connect(folder, extra=";Geometry=1"):
    return odbcenv.connect(pyodbc, "DRIVER={%s};DBQ=%s%s" % (odbcenv.DRIVER_NAME, folder, extra))


def f32(v):
    return struct.unpack("<f", struct.pack("<f", v))[0]


def parse_wkt(text):
    """(kind, nested lists of (x, y) tuples): POINT -> [pt], LINESTRING ->
    [pts], MULTILINESTRING -> [[pts]...], POLYGON -> [[ring]...],
    MULTIPOLYGON -> [[[ring]...]...]."""
    m = re.match(r"^([A-Z]+)( Z)? (.*)$", text)
    if not m:
        raise AssertionError("not WKT: %r" % text[:80])
    kind, body = m.group(1), m.group(3)

    def points(s):
        return [tuple(f32(float(v)) for v in p.split()[:2]) for p in s.split(",")]

    def nest(s):
        s = s.strip()
        assert s[0] == "(" and s[-1] == ")", s[:40]
        inner = s[1:-1].strip()
        if not inner.startswith("("):
            return points(inner)
        parts, depth, start = [], 0, 0
        for i, ch in enumerate(inner):
            if ch == "(":
                if depth == 0:
                    start = i
                depth += 1
            elif ch == ")":
                depth -= 1
                if depth == 0:
                    parts.append(nest(inner[start:i + 1]))
        return parts

    return kind, nest(body)


def clean(ring):
    """A ring's points without repeats in a row and without the closing one."""
    out = []
    for p in ring:
        if not out or out[-1] != p:
            out.append(p)
    if len(out) > 1 and out[0] == out[-1]:
        out.pop()
    return out


def ring_key(ring):
    """The same for a ring whatever vertex it starts at and which way it runs."""
    pts = clean(ring)
    if not pts:
        return ()
    best = None
    for seq in (pts, pts[::-1]):
        i = seq.index(min(seq))
        cand = tuple(seq[i:] + seq[:i])
        best = cand if best is None or cand < best else best
    return best


def shape_key(kind, body):
    if kind == "POINT":
        return ("point", body[0])
    if kind == "LINESTRING":
        return ("lines", (tuple(clean(body) if body[0] != body[-1] else body),))
    if kind == "MULTILINESTRING":
        return ("lines", tuple(tuple(line) for line in body))
    if kind == "POLYGON":
        return ("areas", (frozenset(ring_key(r) for r in body),))
    if kind == "MULTIPOLYGON":
        return ("areas", tuple(frozenset(ring_key(r) for r in poly) for poly in body))
    raise AssertionError(kind)


def same_shape(ours, theirs):
    a, b = shape_key(*parse_wkt(ours)), shape_key(*parse_wkt(theirs))
    if a[0] == "lines" and b[0] == "lines":
        # Repeated points in a row (OGDI keeps them) are the same line.
        return [clean(list(l)) for l in a[1]] == [clean(list(l)) for l in b[1]] or a == b
    if a[0] == "areas" and b[0] == "areas":
        return sorted(map(sorted, a[1])) == sorted(map(sorted, b[1]))
    return a == b


def outside(text):
    """True when a shape lies wholly outside the library's extent."""
    xs, ys = [], []

    def walk(v):
        if isinstance(v, tuple):
            xs.append(v[0])
            ys.append(v[1])
        else:
            for w in v:
                walk(w)
    walk(parse_wkt(text)[1])
    return max(xs) < EXTENT[0] or min(xs) > EXTENT[2] or max(ys) < EXTENT[1] or min(ys) > EXTENT[3]


def ogdi_layers():
    run = subprocess.run(["ogrinfo", "-ro", "gltp:/vrf" + LIBRARY], capture_output=True,
                         text=True, timeout=120)
    return re.findall(r"^\d+: (\w+)@(\w+)\(\*\)_(\w+) ", run.stdout, re.M)


def ogdi_features(layer):
    run = subprocess.run(["ogr2ogr", "-f", "CSV", "/vsistdout/", "gltp:/vrf" + LIBRARY, layer,
                          "-lco", "GEOMETRY=AS_WKT"], capture_output=True, text=True, timeout=300)
    if run.returncode != 0:
        raise AssertionError(run.stderr)
    return {int(r["id"]): r["WKT"] for r in csv.DictReader(io.StringIO(run.stdout))}


@unittest.skipUnless(HAVE_DATA, "MERIDOLA_REAL_VPF is not set")
class RealFeatureTest(unittest.TestCase):
    @unittest.skipUnless(shutil.which("ogr2ogr"), "OGDI (ogr2ogr) is not installed")
    def test_every_feature_layer_has_ogdis_shapes(self):
        layers = ogdi_layers()
        self.assertEqual(len(layers), 57)
        kinds = set()
        compared = 0
        connections = {}
        for name, coverage, kind in layers:
            layer = "%s@%s(*)_%s" % (name, coverage, kind)
            if coverage not in connections:
                connections[coverage] = connect(os.path.join(LIBRARY, coverage))
            table = name + SUFFIX[kind]
            rows = connections[coverage].cursor().execute(
                'SELECT id, geometry FROM "%s"' % table).fetchall()
            ours = {int(r[0]): r[1] for r in rows}
            theirs = ogdi_features(layer)
            self.assertEqual(len(ours), len(rows), table)
            # What OGDI gives, we give, with the same shape.
            for fid, wkt in theirs.items():
                self.assertIn(fid, ours, "%s id %d" % (layer, fid))
                self.assertIsNotNone(ours[fid], "%s id %d: NULL for %s" % (layer, fid, wkt[:80]))
                self.assertTrue(same_shape(ours[fid], wkt),
                                "%s id %d:\n ours   %s\n theirs %s" % (layer, fid, ours[fid][:300], wkt[:300]))
                compared += 1
                kinds.add(parse_wkt(ours[fid])[0])
            # What we give more lies wholly outside the library's extent.
            for fid in set(ours) - set(theirs):
                self.assertIsNotNone(ours[fid], "%s id %d" % (table, fid))
                self.assertTrue(outside(ours[fid]), "%s id %d: %s" % (table, fid, ours[fid][:200]))
        for c in connections.values():
            c.close()
        self.assertEqual(kinds, {"POINT", "LINESTRING", "POLYGON"} | (kinds & {"MULTIPOLYGON"}))
        self.assertGreater(compared, 10000)

    def test_tile_unions_serve_the_tile_folders_tables_with_tile_id(self):
        hydro = os.path.join(LIBRARY, "hydro")
        tile = os.path.join(hydro, "f", "j", "hb", "1500")
        cn = connect(hydro, ";Geometry=1;Catalog=1")
        listed = {t.table_name for t in cn.cursor().tables()}
        for name in ("edg.", "end.", "cnd.", "fac.", "rng.", "txt.", "ebr.", "fbr."):
            self.assertIn(name, listed)
        direct = connect(tile)
        for name in ("edg.", "fac.", "rng.", "txt.", "end."):
            union = cn.cursor().execute('SELECT * FROM "%s"' % name)
            self.assertEqual(union.description[0][0], "tile_id")
            got = union.fetchall()
            want = direct.cursor().execute('SELECT * FROM "%s"' % name).fetchall()
            self.assertEqual([tuple(r)[1:] for r in got], [tuple(r) for r in want], name)
            self.assertTrue(all(r[0] == 1 for r in got), name)
        # The join of a feature with its edge through (tile_id, id).
        joined = cn.cursor().execute(
            'SELECT w.id, e.coordinates, w.geometry FROM "watrcrsl.lft" w, "edg." e '
            'WHERE e.tile_id = w.tile_id AND e.id = w.edg_id').fetchall()
        self.assertEqual(len(joined), 1047)
        self.assertTrue(all(r[1] == r[2] for r in joined))
        # Without the keyword, neither the unions nor the column.
        plain = connect(hydro, ";Catalog=1")
        self.assertNotIn("edg.", {t.table_name for t in plain.cursor().tables()})
        names = [d[0] for d in plain.cursor().execute('SELECT * FROM "watrcrsl.lft"').description]
        self.assertNotIn("geometry", names)
        for c in (cn, direct, plain):
            c.close()

    def test_dnc13_has_no_feature_tables_and_stays_untiled(self):
        # Its one coverage holds primitives only: no table gains a geometry
        # column, and its edges are its own table, without tile_id.
        coverage = os.path.join(REAL, "dnc13", "browse", "coa")
        names = os.listdir(coverage)
        self.assertFalse([n for n in names if n.lower()[-4:] in (".pft", ".lft", ".aft", ".tft")])
        cn = connect(coverage)
        columns = [d[0] for d in cn.cursor().execute('SELECT * FROM "edg"').description]
        self.assertNotIn("tile_id", columns)
        self.assertNotIn("geometry", columns)
        cn.close()
        if shutil.which("ogrinfo"):
            run = subprocess.run(["ogrinfo", "-ro", "gltp:/vrf" + os.path.join(REAL, "dnc13")],
                                 capture_output=True, text=True, timeout=120)
            self.assertNotEqual(run.returncode, 0)  # OGDI does not read it (no library catalog)

    @unittest.skipUnless(MAP_LIBRARIES, "python3-shapely or python3-matplotlib is not installed")
    def test_the_map_example_draws_hydro(self):
        with tempfile.TemporaryDirectory() as folder:
            out = os.path.join(folder, "hydro.png")
            run = subprocess.run([sys.executable, os.path.join(ROOT, "examples", "map.py"), out,
                                  os.path.join(LIBRARY, "hydro")],
                                 capture_output=True, text=True, timeout=300)
            self.assertEqual(run.returncode, 0, run.stderr)
            # Every area, line and point of hydro that has a shape is drawn.
            hydro = os.path.join(LIBRARY, "hydro")
            cn = connect(hydro)
            counts = {}
            for name in os.listdir(hydro):
                kind = {".aft": "areas", ".lft": "lines", ".pft": "points"}.get(name[-4:])
                if kind:
                    row = cn.cursor().execute(
                        'SELECT COUNT(*) FROM "%s" WHERE geometry IS NOT NULL' % name).fetchone()
                    counts[kind] = counts.get(kind, 0) + row[0]
            cn.close()
            self.assertGreater(min(counts.values()), 0)
            self.assertIn("hydro.png: %(areas)d areas, %(lines)d lines, %(points)d points" % counts,
                          run.stdout)
            with open(out, "rb") as f:
                self.assertEqual(f.read(8), b"\x89PNG\r\n\x1a\n")


if __name__ == "__main__":
    odbcenv.main()
