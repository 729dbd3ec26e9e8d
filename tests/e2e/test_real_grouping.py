"""GROUP BY, COUNT and DISTINCT over the real Killeen transportation coverage
(vmaplv2/texash/trans) through pyodbc, checked against an independent
reading of the files. The driver's temporary files go to a private folder
that must be empty after every query.

Needs MERIDOLA_REAL_VPF (a folder holding vmaplv2/); skips without it."""
import collections
import os
import shutil
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import odbcenv  # noqa: E402

REAL, COVERAGE, HAVE_DATA = odbcenv.real_folder("vmaplv2", "texash", "trans")
FEATURE_SUFFIXES = (".lft", ".aft", ".pft", ".tft")

if HAVE_DATA:
    CONFIG = odbcenv.OdbcConfig()
import pyodbc  # noqa: E402

independent = odbcenv.load_independent()


def read_column(name, column):
    """The values of one column of a table of the coverage, in row order."""
    path = os.path.join(COVERAGE, name)
    with open(path, "rb") as f:
        data = f.read()
    order, length, text = independent.header_of(data)
    columns = independent.columns_of(text)
    at = [c[0] for c in columns].index(column)
    values = []
    for raw in independent.read_table(path, data, order, length, columns):
        v = raw[at]
        values.append(None if v == "N" else bytes.fromhex(v[1:]).decode("latin-1"))
    return values


def feature_tables():
    """Feature tables of the coverage that have an f_code column."""
    for name in sorted(os.listdir(COVERAGE)):
        if not name.endswith(FEATURE_SUFFIXES):
            continue
        with open(os.path.join(COVERAGE, name), "rb") as f:
            header = independent.header_of(f.read())
        if header and "f_code" in [c[0] for c in independent.columns_of(header[2])]:
            yield name


@unittest.skipUnless(HAVE_DATA, "MERIDOLA_REAL_VPF is not set")
class RealGroupingTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.temp = tempfile.mkdtemp(prefix="meridola-tmp-")
        cls.saved = os.environ.get("TMPDIR")
        os.environ["TMPDIR"] = cls.temp
        cls.cn = odbcenv.connect(pyodbc, "DRIVER={%s};DBQ=%s" % (odbcenv.DRIVER_NAME, COVERAGE))

    @classmethod
    def tearDownClass(cls):
        cls.cn.close()
        if cls.saved is None:
            del os.environ["TMPDIR"]
        else:
            os.environ["TMPDIR"] = cls.saved
        shutil.rmtree(cls.temp, True)

    def query(self, sql):
        cursor = self.cn.cursor()
        rows = [tuple(r) for r in cursor.execute(sql).fetchall()]
        cursor.close()
        self.assertEqual(os.listdir(self.temp), [], "temporary files left by " + sql)
        return rows

    def test_road_counts_by_feature_code(self):
        codes = read_column("roadl.lft", "f_code")
        rows = self.query('SELECT f_code, COUNT(*) FROM "roadl.lft" GROUP BY f_code')
        self.assertEqual(sum(count for _code, count in rows), len(codes))
        self.assertEqual(len(codes), 5813)
        self.assertEqual(dict(rows), dict(collections.Counter(codes)))
        self.assertEqual([code for code, _count in rows], sorted(set(codes)))  # key order
        total = self.query('SELECT COUNT(*) FROM "roadl.lft"')
        self.assertEqual(total, [(len(codes),)])

    def test_distinct_feature_codes_of_every_feature_table(self):
        tables = list(feature_tables())
        self.assertGreaterEqual(len(tables), 5)
        for name in tables:
            expected = sorted(set(read_column(name, "f_code")))
            rows = self.query('SELECT DISTINCT f_code FROM "%s"' % name)
            self.assertEqual(sorted(code for (code,) in rows), expected, name)


if __name__ == "__main__":
    odbcenv.main()
