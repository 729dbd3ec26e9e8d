"""Primitive tables of the real VPF databases read with Geometry=1 through
pyodbc: the shapes agree with OGDI's ogrinfo and with an independent reading
of the files, and without the keyword every one of them is still refused.

Needs MERIDOLA_REAL_VPF (a folder holding vmaplv2/ and dnc13/); skips without
it, and the OGDI comparisons skip when ogrinfo is not installed."""
import math
import os
import re
import shutil
import struct
import subprocess
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import odbcenv  # noqa: E402

REAL, LIBRARY, HAVE_DATA = odbcenv.real_folder("vmaplv2", "texash")

if HAVE_DATA:
    CONFIG = odbcenv.OdbcConfig()
import pyodbc  # noqa: E402

independent = odbcenv.load_independent()

WKT = re.compile(r"^(POINT|LINESTRING)( Z)? \((.*)\)$")


def connect(folder, geometry):
    keyword = ";Geometry=1" if geometry else ""
    return odbcenv.connect(pyodbc, "DRIVER={%s};DBQ=%s%s" % (odbcenv.DRIVER_NAME, folder, keyword))


def parse_wkt(text):
    """(kind, has z, [tuples of floats]) of a POINT or LINESTRING text."""
    m = WKT.match(text)
    if not m:
        raise AssertionError("not WKT: %r" % text)
    points = [tuple(float(v) for v in p.split(" ")) for p in m.group(3).split(", ")]
    return m.group(1), bool(m.group(2)), points


def as_float32(value):
    return struct.unpack("<f", struct.pack("<f", value))[0]


def same(a, b):
    return (math.isnan(a) and math.isnan(b)) or a == b


def ogdi_shapes(layer):
    """[(feature id, [(x, y), ...])] of an OGDI layer, in OGDI's order."""
    run = subprocess.run(["ogrinfo", "-ro", "-al", "gltp:/vrf" + LIBRARY, layer],
                         capture_output=True, text=True, timeout=300)
    if run.returncode != 0:
        raise AssertionError(run.stderr)
    features, current = [], None
    for line in run.stdout.splitlines():
        m = re.match(r"\s+id \(Integer\) = (\d+)", line)
        if m:
            current = int(m.group(1))
        m = re.match(r"\s+(POINT|LINESTRING) \((.*)\)$", line)
        if m and current is not None:
            points = [tuple(float(v) for v in p.split(" ")) for p in m.group(2).split(",")]
            features.append((current, points))
            current = None
    return features


def primitive_tables():
    """(folder, name) of every file under REAL that is a table with a
    coordinate or triplet-id column and that the reader can find rows of."""
    for folder, _dirs, files in sorted(os.walk(REAL)):
        for name in sorted(files):
            path = os.path.join(folder, name)
            with open(path, "rb") as f:
                header = independent.header_of(f.read())
            if header is None or len(name) > 12:
                continue
            columns = independent.columns_of(header[2])
            if not any(c[1] in independent.COORDINATES or c[1] == "K" for c in columns):
                continue
            variable = any(c[2] < 0 or c[1] == "K" for c in columns)
            if variable and independent.index_path(path) is None:
                continue
            yield folder, name


@unittest.skipUnless(HAVE_DATA, "MERIDOLA_REAL_VPF is not set")
class RealGeometryTest(unittest.TestCase):
    def check_value(self, where, column, got, want):
        """One driver value against the independent reading of the file."""
        _name, type_letter, count = column
        if want is None:
            self.assertIsNone(got, where)
            return
        if type_letter == "K":
            self.assertEqual(got, "%d,%d,%d" % want, where)
            return
        if type_letter not in independent.COORDINATES:
            if want == "N":
                self.assertIsNone(got, where)
            elif want[0] == "T":
                self.assertEqual(got, bytes.fromhex(want[1:]).decode("latin-1"), where)
            else:
                self.assertAlmostEqual(float(got), float(want[1:]),
                                       delta=1e-6 * max(1.0, abs(float(want[1:]))), msg=where)
            return
        kind, has_z, points = parse_wkt(got)
        self.assertEqual(kind, "POINT" if count == 1 else "LINESTRING", where)
        self.assertEqual(len(points), len(want), where)
        three = independent.COORDINATES[type_letter][1] == 3
        self.assertEqual(has_z, three and not all(math.isnan(p[2]) for p in want), where)
        narrow = as_float32 if independent.COORDINATES[type_letter][0] == "f" else float
        for ours, theirs in zip(points, want):
            self.assertEqual(len(ours), 3 if has_z else 2, where)
            for o, t in zip(ours, theirs):
                self.assertTrue(same(narrow(o), t), "%s: %r for %r" % (where, o, t))

    def test_every_primitive_table_opens_with_the_keyword_and_only_with_it(self):
        checked = 0
        for folder, name in primitive_tables():
            path = os.path.join(folder, name)
            sql = 'SELECT * FROM "%s"' % name
            plain = connect(folder, False)
            with self.assertRaises(pyodbc.Error, msg=path) as caught:
                plain.cursor().execute(sql)
            self.assertIn("(302)", str(caught.exception), path)
            plain.close()

            columns, expected = independent.read_primitive_table(path)
            cn = connect(folder, True)
            if any(c[1] == "X" for c in columns):
                # A column that stores nothing keeps its own refusal.
                with self.assertRaises(pyodbc.Error, msg=path) as caught:
                    cn.cursor().execute(sql)
                self.assertIn("ISAM error (4)", str(caught.exception), path)
                cn.close()
                continue
            cursor = cn.cursor().execute(sql)
            described = {d[0]: d for d in cursor.description}
            rows = cursor.fetchall()
            self.assertEqual(len(rows), len(expected), path)
            self.assertGreater(len(rows), 0, path)
            for r, (got, want) in enumerate(zip(rows, expected)):
                for column, g, w in zip(columns, got, want):
                    self.check_value("%s row %d %s" % (path, r, column[0]), column, g, w)
            for column in columns:
                if column[1] in independent.COORDINATES or column[1] == "K":
                    self.assertIs(described[column[0]][1], str, path)
            cn.close()
            checked += 1
        self.assertEqual(checked, 37)

    def test_tileref_edges_name_faces_that_exist(self):
        cn = connect(os.path.join(LIBRARY, "tileref"), True)
        faces = {int(r[0]) for r in cn.cursor().execute('SELECT id FROM "fac."').fetchall()}
        rings = cn.cursor().execute('SELECT face_id FROM "rng."').fetchall()
        self.assertTrue(rings)
        self.assertTrue(all(int(r[0]) in faces for r in rings))
        edges = cn.cursor().execute('SELECT right_face, left_face, coordinates FROM "edg."').fetchall()
        self.assertTrue(edges)
        named = 0
        for right, left, coordinates in edges:
            for triplet in (right, left):
                self.assertRegex(triplet, r"^\d+,\d+,\d+$")
                self.assertIn(int(triplet.split(",")[0]), faces)
                named += 1
            self.assertTrue(coordinates.startswith("LINESTRING ("))
        # A face is found through its triplet text as well.
        joined = cn.cursor().execute(
            'SELECT e.id FROM "edg." e, "fac." f WHERE e.right_face = \'1,0,0\' AND f.id = 1').fetchall()
        self.assertEqual(len(joined), sum(1 for e in edges if e[0] == "1,0,0"))
        self.assertEqual(named, 2 * len(edges))
        cn.close()

    def test_the_longest_texts_read_whole_with_the_readme_settings(self):
        # texash's contour edges hold the longest WKT texts of the real data.
        # Under pyodbc's default decodings unixODBC's wide conversion writes
        # past pyodbc's buffer for every value of more than 2,047 characters
        # (docs/reliability.md); with the README's settings they come as
        # SQL_C_CHAR in pieces, whole and equal to the file.
        folder = os.path.join(LIBRARY, "elev", "f", "j", "hb", "1500")
        columns, expected = independent.read_primitive_table(os.path.join(folder, "edg."))
        at = [c[0] for c in columns].index("coordinates")
        cn = connect(folder, True)
        rows = cn.cursor().execute('SELECT * FROM "edg."').fetchall()
        self.assertEqual(len(rows), len(expected))
        lengths = sorted(len(r[at]) for r in rows)
        self.assertEqual(lengths[-1], 10478)
        self.assertGreater(sum(1 for n in lengths if n > 4096), 400)
        # Among them the lengths that crashed pyodbc under its defaults:
        # over 2,047 characters and 3 more than a multiple of 8.
        self.assertGreater(sum(1 for n in lengths if n > 2047 and n % 8 == 3), 50)
        for r, (got, want) in enumerate(zip(rows, expected)):
            self.check_value("row %d" % r, columns[at], got[at], want[at])
        # The longest once more, each alone, through a parameter.
        ids = [c[0] for c in columns].index("id")
        cursor = cn.cursor()
        for row in sorted(rows, key=lambda r: -len(r[at]))[:20]:
            alone = cursor.execute('SELECT coordinates FROM "edg." WHERE id = ?', row[ids]).fetchall()
            self.assertEqual([r[0] for r in alone], [row[at]])
        cn.close()

    @unittest.skipUnless(shutil.which("ogrinfo"), "OGDI (ogrinfo) is not installed")
    def test_libref_lines_and_text_agree_with_ogdi(self):
        cn = connect(os.path.join(LIBRARY, "libref"), True)
        rows = cn.cursor().execute(
            'SELECT l.id, e.coordinates FROM "libref.lft" l, "edg." e WHERE e.id = l.edg_id').fetchall()
        ogdi = ogdi_shapes("libref@libref(*)_line")
        self.assertGreater(len(ogdi), 0)
        # OGDI leaves out the features that lie wholly outside the library's
        # region, -97.75 to -97.5 by 31.0 to 31.25 (8 of the 23 here, on its
        # border); those it gives come in the same order.
        texts = {int(r[0]): r[1] for r in rows}
        order = [int(r[0]) for r in rows]
        self.assertEqual(len(order), len(texts))
        self.assertEqual([f for f in order if f in dict(ogdi)], [f[0] for f in ogdi])
        left_out = set(order) - set(dict(ogdi))
        self.assertLessEqual(len(left_out), 8)
        for feature in left_out:
            for x, y in parse_wkt(texts[feature])[2]:
                self.assertFalse(-97.75 <= x <= -97.5 and 31.0 <= y <= 31.25, feature)
        for feature, theirs in ogdi:
            kind, _z, ours = parse_wkt(texts[feature])
            self.assertEqual(kind, "LINESTRING")
            self.assertEqual(len(ours), len(theirs), feature)
            for o, t in zip(ours, theirs):
                self.assertEqual((as_float32(o[0]), as_float32(o[1])),
                                 (as_float32(t[0]), as_float32(t[1])), feature)

        rows = cn.cursor().execute(
            'SELECT t.id, x.shape_line FROM "libreft.tft" t, "txt." x WHERE x.id = t.txt_id').fetchall()
        ogdi = ogdi_shapes("libreft@libref(*)_text")
        self.assertGreater(len(ogdi), 0)
        self.assertEqual([int(r[0]) for r in rows], [f[0] for f in ogdi])
        for (feature, text), (_id, theirs) in zip(rows, ogdi):
            _kind, _z, ours = parse_wkt(text)
            self.assertEqual(len(theirs), 1)
            self.assertEqual((as_float32(ours[0][0]), as_float32(ours[0][1])),
                             (as_float32(theirs[0][0]), as_float32(theirs[0][1])), feature)
        cn.close()

    def test_ogr_odbc_reads_every_dnc_edge_whole(self):
        """GDAL's OGR ODBC driver reads each WKT value in pieces until
        SQL_NO_DATA_FOUND: over dnc13 browse/coa it finishes, with every edge
        of the same points as the driver's whole value."""
        coa = os.path.join(REAL, "dnc13", "browse", "coa")
        if not shutil.which("ogrinfo") or not os.path.isdir(coa):
            self.skipTest("ogrinfo or dnc13/browse/coa missing")
        CONFIG.add_dsn("MeridolaCoa", DBQ=coa, Catalog=1, Geometry=1)
        run = subprocess.run(["ogrinfo", "-ro", "ODBC:@MeridolaCoa,edg(coordinates)", "edg"],
                             capture_output=True, text=True, timeout=120)
        self.assertEqual(run.returncode, 0, run.stderr)
        shown = [line.strip() for line in run.stdout.split("\n")
                 if line.strip().startswith("LINESTRING")]
        cn = connect(coa, True)
        rows = cn.cursor().execute("SELECT coordinates FROM edg").fetchall()
        cn.close()
        self.assertEqual(len(shown), len(rows))
        self.assertGreater(max(len(r[0]) for r in rows), 4096)
        for (ours,), theirs in zip(rows, shown):
            self.assertEqual(len(parse_wkt(ours)[2]), theirs.count(",") + 1)


if __name__ == "__main__":
    odbcenv.main()
