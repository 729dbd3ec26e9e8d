"""Queries over a real VPF coverage (the Killeen hydrography of vmaplv2)
through pyodbc and isql, checked against an independent reading of the files
and, where installed, against OGDI's reading of the same feature table.

Needs MERIDOLA_REAL_VPF (a folder holding vmaplv2/); skips without it."""
import os
import re
import shutil
import subprocess
import sys
import unittest
from datetime import date, datetime
from decimal import Decimal

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import odbcenv  # noqa: E402

REAL = os.environ.get("MERIDOLA_REAL_VPF", "")
LIBRARY = os.path.join(REAL, "vmaplv2", "texash")
COVERAGE = os.path.join(LIBRARY, "hydro")
HAVE_DATA = bool(REAL) and os.path.isdir(COVERAGE)

if HAVE_DATA:
    CONFIG = odbcenv.OdbcConfig()
    CONFIG.add_dsn("Hydro", DBQ=COVERAGE)
import pyodbc  # noqa: E402

independent = odbcenv.load_independent()


def read_table(name):
    """Rows of a table as lists of Python values (str, float or None)."""
    path = os.path.join(COVERAGE, name)
    with open(path, "rb") as f:
        data = f.read()
    order, length, text = independent.header_of(data)
    columns = independent.columns_of(text)
    rows = []
    for raw in independent.read_table(path, data, order, length, columns):
        values = []
        for v in raw:
            if v == "N":
                values.append(None)
            elif v[0] == "T":
                values.append(bytes.fromhex(v[1:]).decode("latin-1"))
            else:
                values.append(float(v[1:]))
        rows.append(dict(zip([c[0] for c in columns], values)))
    return rows


LIKE_B = 'SELECT f_code, nam FROM "watrcrsl.lft" WHERE nam LIKE \'B%\''
JOIN = ('SELECT w.id, w.f_code, c.description FROM "watrcrsl.lft" w, "char.vdt" c '
        'WHERE c."table" = \'watrcrsl.lft\' AND c.attribute = \'f_code\' AND c.value = w.f_code')


def table_files(root):
    """(folder, file name) of every file under root that the rules serve:
    a table whose columns are all of the served types, with its index when
    its rows are variable, under a name of at most 12 characters."""
    for folder, _dirs, files in sorted(os.walk(root)):
        for name in sorted(files):
            with open(os.path.join(folder, name), "rb") as f:
                header = independent.header_of(f.read())
            if header is None or len(name) > 12:
                continue
            columns = independent.columns_of(header[2])
            if any(c[1] not in independent.SIZES for c in columns):
                continue
            if any(c[2] < 0 for c in columns) and independent.index_path(
                    os.path.join(folder, name)) is None:
                continue
            yield folder, name


def decoded(value):
    if value == "N":
        return None
    if value[0] == "T":
        return bytes.fromhex(value[1:]).decode("latin-1")
    return float(value[1:])


@unittest.skipUnless(HAVE_DATA, "MERIDOLA_REAL_VPF is not set")
class RealDatabaseTest(unittest.TestCase):
    def test_every_table_reads_as_the_independent_reading(self):
        """SELECT * of every table of vmaplv2 through the Driver Manager gives
        the rows and values an independent reading of the files gives."""
        connections = {}
        checked = 0
        for folder, name in table_files(os.path.join(REAL, "vmaplv2")):
            path = os.path.join(folder, name)
            with open(path, "rb") as f:
                data = f.read()
            order, length, text = independent.header_of(data)
            columns = independent.columns_of(text)
            expected = [[decoded(v) for v in row]
                        for row in independent.read_table(path, data, order, length, columns)]
            if folder not in connections:
                connections[folder] = odbcenv.connect(pyodbc, "DRIVER={%s};DBQ=%s"
                                                      % (odbcenv.DRIVER_NAME, folder))
            rows = connections[folder].cursor().execute('SELECT * FROM "%s"' % name).fetchall()
            self.assertEqual(len(rows), len(expected), path)
            for got, want in zip(rows, expected):
                for (column, _type, _count), g, w in zip(columns, got, want):
                    if isinstance(w, float):
                        self.assertIsNotNone(g, "%s %s" % (path, column))
                        self.assertAlmostEqual(float(g), w, delta=1e-6 * max(1.0, abs(w)),
                                               msg="%s %s" % (path, column))
                    else:
                        self.assertEqual(g, w, "%s %s" % (path, column))
            checked += 1
        for cn in connections.values():
            cn.close()
        self.assertEqual(checked, 172)


@unittest.skipUnless(HAVE_DATA, "MERIDOLA_REAL_VPF is not set")
class RealHydroTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.water = read_table("watrcrsl.lft")
        cls.chars = read_table("char.vdt")
        cls.cn = odbcenv.connect(pyodbc, "DSN=Hydro")

    @classmethod
    def tearDownClass(cls):
        cls.cn.close()

    def expected_like(self):
        return sorted((r["f_code"], r["nam"]) for r in self.water
                      if r["nam"] is not None and r["nam"].rstrip(" ").startswith("B"))

    def expected_join(self):
        out = []
        for w in self.water:
            for c in self.chars:
                if (c["table"].rstrip() == "watrcrsl.lft" and c["attribute"].rstrip() == "f_code"
                        and c["value"].rstrip() == w["f_code"].rstrip()):
                    out.append((int(w["id"]), w["f_code"], c["description"]))
        return out

    def test_like_through_pyodbc(self):
        rows = [tuple(r) for r in self.cn.cursor().execute(LIKE_B).fetchall()]
        self.assertGreater(len(rows), 0)
        self.assertEqual(sorted(rows), self.expected_like())

    def test_join_through_pyodbc(self):
        rows = [tuple(r) for r in self.cn.cursor().execute(JOIN).fetchall()]
        self.assertEqual(len(rows), len(self.water))  # every feature has its code described
        self.assertEqual(rows, self.expected_join())

    def test_parameters_give_the_rows_of_the_same_literals(self):
        cases = [
            ("hyc = ?", 8, "hyc = 8"),
            ("wid = ?", -32767, "wid = -32767"),  # the "no value" marker is a number
            ("nam = ?", "Stephenson Branch", "nam = 'Stephenson Branch'"),
            ("nam LIKE ?", "B%", "nam LIKE 'B%'"),
            ("id < ?", 10.5, "id < 10.5"),
            ("id <= ?", Decimal("20"), "id <= 20"),
            ("nam = ?", None, "nam IS NULL"),
            ("{d '2000-01-01'} > ? AND id < 4", date(1999, 12, 31),
             "{d '2000-01-01'} > {d '1999-12-31'} AND id < 4"),
            ("{ts '2000-01-01 00:00:00'} < ? AND id < 4", datetime(2000, 1, 1, 0, 0, 1),
             "{ts '2000-01-01 00:00:00'} < {ts '2000-01-01 00:00:01'} AND id < 4"),
        ]
        cursor = self.cn.cursor()
        base = 'SELECT id, f_code, hyc, nam FROM "watrcrsl.lft" WHERE '
        for condition, value, literal in cases:
            with self.subTest(condition=condition, value=value):
                got = [tuple(r) for r in cursor.execute(base + condition, value).fetchall()]
                want = [tuple(r) for r in cursor.execute(base + literal).fetchall()]
                self.assertEqual(got, want)
        self.assertEqual(len(cursor.execute(base + "hyc = ?", 8).fetchall()),
                         sum(1 for r in self.water if r["hyc"] == 8))

    def test_column_description_through_pyodbc(self):
        cursor = self.cn.cursor().execute('SELECT id, f_code, nam, hyc FROM "watrcrsl.lft"')
        described = [(d[0], d[1]) for d in cursor.description]
        self.assertEqual(described, [("id", int), ("f_code", str), ("nam", str), ("hyc", int)])
        first = cursor.fetchone()
        self.assertEqual(first[0], int(self.water[0]["id"]))
        self.assertEqual(first[3], int(self.water[0]["hyc"]))

    def isql(self, sql):
        run = subprocess.run(["isql", "-b", "-d|", "-x0x7c", "Hydro"], input=sql + "\n",
                             capture_output=True, text=True, timeout=120)
        self.assertEqual(run.returncode, 0, run.stdout + run.stderr)
        return [line.split("|") for line in run.stdout.splitlines() if line]

    def test_like_and_join_through_isql(self):
        rows = self.isql(LIKE_B)
        self.assertEqual(sorted((a.rstrip(), b) for a, b in rows),
                         sorted((a.rstrip(), b) for a, b in self.expected_like()))
        joined = self.isql(JOIN)
        self.assertEqual([(int(a), b.rstrip(), c.rstrip()) for a, b, c in joined],
                         [(a, b.rstrip(), c.rstrip()) for a, b, c in self.expected_join()])

    @unittest.skipUnless(shutil.which("ogrinfo"), "OGDI (ogrinfo) is not installed")
    def test_names_agree_with_ogdi(self):
        run = subprocess.run(
            ["ogrinfo", "-ro", "-al", "-geom=NO", "gltp:/vrf" + LIBRARY, "watrcrsl@hydro(*)_line"],
            capture_output=True, text=True, timeout=300)
        self.assertEqual(run.returncode, 0, run.stderr)
        ogdi = {}
        current = None
        for line in run.stdout.splitlines():
            m = re.match(r"\s+id \(Integer\) = (\d+)", line)
            if m:
                current = int(m.group(1))
            m = re.match(r"\s+nam \(String\) = (.*)$", line)
            if m and current is not None:
                ogdi[current] = m.group(1)
        self.assertGreater(len(ogdi), 0)
        rows = self.cn.cursor().execute(
            'SELECT id, nam FROM "watrcrsl.lft" WHERE nam IS NOT NULL').fetchall()
        ours = {int(r[0]): r[1] for r in rows}
        self.assertEqual(ours, ogdi)


if __name__ == "__main__":
    odbcenv.main()
