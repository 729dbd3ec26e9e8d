"""The catalog of a real VPF library (Catalog=1) as tools show it: isql's
`help` and `help "<table>"`, pyodbc's tables() and columns(), over every
coverage of VMap Level 2's texash. Each lists exactly the tables that
`SELECT *` opens, and describes the columns that `SELECT *` returns.

Needs MERIDOLA_REAL_VPF (a folder holding vmaplv2/); skips without it."""
import os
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

# Python types pyodbc gives the result columns of each SQL type.
PYTHON_TYPE = {1: str, 4: int, 6: float}


def coverages():
    return sorted(d for d in os.listdir(LIBRARY) if os.path.isdir(os.path.join(LIBRARY, d)))


@unittest.skipUnless(HAVE_DATA, "MERIDOLA_REAL_VPF is not set")
class RealCatalogTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        for name in coverages():
            CONFIG.add_dsn("Cat_" + name, DBQ=os.path.join(LIBRARY, name), Catalog="1")
        CONFIG.add_dsn("NoCatalog", DBQ=os.path.join(LIBRARY, "hydro"))

    def opened(self, cn, folder):
        """{table: [(name, python type, column size, nullable)]} of the
        directory's files that SELECT * opens."""
        tables = {}
        for name in sorted(os.listdir(folder)):
            cur = cn.cursor()
            try:
                cur.execute('SELECT * FROM "%s"' % name)
            except pyodbc.Error:
                continue
            tables[name] = [(d[0], d[1], d[3], d[6]) for d in cur.description]
            cur.fetchall()
            cur.close()
        return tables

    def isql(self, dsn, script):
        run = subprocess.run(["isql", "-b", "-v", "-d|", dsn], input=script, capture_output=True,
                             text=True, timeout=300)
        self.assertEqual((run.returncode, run.stderr), (0, ""), script)
        return [line for line in run.stdout.splitlines() if line.strip()]

    def test_tools_list_and_describe_the_tables_that_open(self):
        seen = 0
        for name in coverages():
            with self.subTest(coverage=name):
                folder = os.path.join(LIBRARY, name)
                cn = odbcenv.connect(pyodbc, "DSN=Cat_" + name)
                expected = self.opened(cn, folder)
                self.assertTrue(expected)
                seen += len(expected)

                # pyodbc: tables(), then columns() of each table, by
                # position and, as an ODBC 3 tool looks them up, by name.
                listed = [(r[2], r[3]) for r in cn.cursor().tables()]
                self.assertEqual(sorted(listed), [(t, "TABLE") for t in sorted(expected)])
                for table, columns in expected.items():
                    cursor = cn.cursor().columns(table=table)
                    names = [d[0].upper() for d in cursor.description]
                    rows = [r for r in cursor if r[2] == table]
                    self.assertEqual(
                        [(r[3], PYTHON_TYPE[r[4]], r[6], bool(r[10])) for r in rows],
                        columns, table)
                    by_name = [dict(zip(names, r)) for r in rows]
                    self.assertEqual(
                        [(r["COLUMN_NAME"], r["COLUMN_SIZE"], r["ORDINAL_POSITION"],
                          r["IS_NULLABLE"]) for r in by_name],
                        [(c[0], c[2], i + 1, "YES" if c[3] else "NO")
                         for i, c in enumerate(columns)], table)
                cn.close()

                # isql: help, and help "<table>" for each, in one session.
                lines = self.isql("Cat_" + name, "help\n")
                self.assertEqual(sorted(lines), ["||%s|TABLE|" % t for t in sorted(expected)])
                script = "".join('help "%s"\n' % t for t in sorted(expected))
                described = {}
                for line in self.isql("Cat_" + name, script):
                    fields = line.split("|")
                    described.setdefault(fields[2], []).append(
                        (fields[3], PYTHON_TYPE[int(fields[4])], int(fields[6]), fields[10] == "1"))
                self.assertEqual(described, expected)
        self.assertGreater(seen, 100)

    def test_without_the_keyword_a_vpf_library_lists_nothing(self):
        self.assertEqual(self.isql("NoCatalog", "help\n"), [])
        cn = odbcenv.connect(pyodbc, "DSN=NoCatalog")
        self.assertEqual(list(cn.cursor().tables()), [])
        self.assertEqual(list(cn.cursor().columns(table="coastl.lft")), [])
        cn.close()


if __name__ == "__main__":
    odbcenv.main()
