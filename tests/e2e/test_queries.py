"""Queries through Debian's pyodbc over the SQL fixture database."""
import json
import os
import subprocess
import sys
import unittest
from datetime import date, datetime
from decimal import Decimal

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import odbcenv  # noqa: E402

CONFIG = odbcenv.OdbcConfig()
import pyodbc  # noqa: E402


def fixtures_dsn():
    """Writes the fixture database and its data source Fixtures, once."""
    folder = os.path.join(CONFIG.folder, "db")
    if not os.path.isdir(folder):
        writer = os.path.join(os.environ["MERIDOLA_BUILD"], "tests", "e2e", "sql_fixtures")
        subprocess.run([writer, folder], check=True)
        CONFIG.add_dsn("Fixtures", DBQ=folder)
    return "DSN=Fixtures"


class QueryTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.cn = odbcenv.connect(pyodbc, fixtures_dsn())

    @classmethod
    def tearDownClass(cls):
        cls.cn.close()

    def test_values_of_every_column_type(self):
        rows = self.cn.cursor().execute(
            "SELECT id, name, age, score FROM people WHERE id < 5").fetchall()
        self.assertEqual([tuple(r) for r in rows], [
            (1, "Ann       ", 34, 7.5),
            (2, "bob       ", 41, 0.3),
            (3, "Cleo      ", None, 9.25),
            (4, "Dan       ", 29, None),
        ])

    def test_expressions_and_dates(self):
        row = self.cn.cursor().execute(
            "SELECT id + 1, score * 2, {d '1999-12-31'} + 1, 7 / 2 FROM people WHERE id = 1"
        ).fetchone()
        self.assertEqual(row[0], 2)
        self.assertEqual(row[1], 15.0)
        self.assertEqual(str(row[2])[:10], "2000-01-01")
        self.assertEqual(row[3], 3)  # an INTEGER result is delivered truncated

    def test_join(self):
        rows = self.cn.cursor().execute(
            "SELECT p.id, d.title FROM people p, depts d WHERE p.dept = d.id AND d.id = 20"
        ).fetchall()
        self.assertEqual([tuple(r) for r in rows], [(2, "Research    ")])

    def test_variable_length_text_and_null(self):
        rows = self.cn.cursor().execute('SELECT id, txt FROM "notes.tab"').fetchall()
        self.assertEqual(rows[1][1], "a note that is longer than thirty characters in all")
        self.assertIsNone(rows[2][1])

    def test_errors_reach_python(self):
        cursor = self.cn.cursor()
        with self.assertRaises(pyodbc.Error) as caught:
            cursor.execute("SELECT nope FROM people")
        self.assertIn("Column not found: nope", str(caught.exception))
        with self.assertRaises(pyodbc.Error) as caught:
            cursor.execute("DELETE FROM people")
        self.assertIn("Read only support for VPF tables", str(caught.exception))

    def test_very_long_statements_are_refused_not_crashed(self):
        cursor = self.cn.cursor()
        for sql in ("SELECT id" + "+1" * 100000 + " FROM one",
                    "SELECT id FROM one WHERE " + " OR ".join(["id = 2"] * 100000)):
            with self.assertRaises(pyodbc.Error) as caught:
                cursor.execute(sql)
            self.assertIn("Memory allocation error", str(caught.exception))
        # A long AND chain is fine.
        sql = "SELECT id FROM one WHERE " + " AND ".join(["id = 1"] * 100000)
        self.assertEqual([tuple(r) for r in cursor.execute(sql).fetchall()], [(1,)])

    def test_parameters_give_the_rows_of_the_same_literals(self):
        # pyodbc prepares, asks SQLNumParams, binds each value by its Python
        # type and executes; the rows must be those of the literal query.
        cases = [
            ("age = ?", 34, "age = 34"),
            ("name = ?", "bob", "name = 'bob'"),
            ("name LIKE ?", "%e%", "name LIKE '%e%'"),
            ("score > ?", 6.5, "score > 6.5"),
            ("score < ?", Decimal("7.5"), "score < 7.5"),
            ("{d '1999-12-31'} = ?", date(1999, 12, 31), "{d '1999-12-31'} = {d '1999-12-31'}"),
            ("{d '1999-12-31'} > ?", date(2000, 1, 1), "{d '1999-12-31'} > {d '2000-01-01'}"),
            ("{ts '2000-01-01 10:00:00'} > ?", datetime(2000, 1, 1, 9, 59, 59),
             "{ts '2000-01-01 10:00:00'} > {ts '2000-01-01 09:59:59'}"),
            # A NULL compared with = selects the rows whose value is NULL.
            ("age = ?", None, "age IS NULL"),
            # Past 32 bits pyodbc binds a 64-bit integer (SQL_C_SBIGINT).
            ("age < ?", 3000000000, "age < 3000000000"),
            ("age * 100000000 > ?", -(2 ** 40), "age * 100000000 > -1099511627776"),
            ("age * 100000000 = ?", 3400000000, "age * 100000000 = 3400000000"),
        ]
        cursor = self.cn.cursor()
        for condition, value, literal in cases:
            with self.subTest(condition=condition, value=value):
                got = cursor.execute("SELECT id FROM people WHERE " + condition, value).fetchall()
                want = cursor.execute("SELECT id FROM people WHERE " + literal).fetchall()
                self.assertEqual([tuple(r) for r in got], [tuple(r) for r in want])
        # Several markers, and a statement run again with new values.
        sql = "SELECT id FROM people WHERE age IN (?, ?) AND city = ?"
        self.assertEqual([r[0] for r in cursor.execute(sql, 34, 41, "Boston").fetchall()], [2, 5])
        self.assertEqual([r[0] for r in cursor.execute(sql, 29, 41, "Denver").fetchall()], [4])

    def test_fetchmany_and_description(self):
        cursor = self.cn.cursor().execute("SELECT id, name, score FROM people")
        self.assertEqual([tuple(r) for r in cursor.fetchmany(2)],
                         [(1, "Ann       ", 7.5), (2, "bob       ", 0.3)])
        self.assertEqual([tuple(r)[0] for r in cursor.fetchmany(10)], [3, 4, 5])
        self.assertEqual(cursor.fetchmany(1), [])
        self.assertEqual([d[:2] for d in cursor.description],
                         [("id", int), ("name", str), ("score", float)])
        self.assertEqual([d[3] for d in cursor.description], [10, 10, 15])


    def test_catalog_functions(self):
        cursor = self.cn.cursor()
        # The ".DBF" entries of the folder, in the file system's order.
        tables = [tuple(r) for r in cursor.tables()]
        self.assertEqual(sorted(tables), [(None, None, name, "TABLE", None)
                                          for name in ("depts", "ghost", "people")])
        self.assertEqual([d[0].upper() for d in cursor.description],
                         ["QUALIFIERNAME", "OWNERNAME", "TABLENAME", "TYPENAME", "REMARKS"])
        self.assertEqual([tuple(r) for r in cursor.tables(table="p%")],
                         [(None, None, "people", "TABLE", None)])

        columns = [tuple(r) for r in cursor.columns(table="depts")]
        self.assertEqual(columns, [
            (None, None, "depts", "id", 4, "INTEGER", 10, 4, 0, 10, 1, None),
            (None, None, "depts", "title", 1, "CHAR", 12, 12, 0, None, 1, None),
        ])
        self.assertEqual([r[3] for r in cursor.columns(table="people", column="%e")],
                         ["name", "age", "score"])

        # A VPF table has no index: only the table's own row.
        self.assertEqual([tuple(r) for r in cursor.statistics("people")],
                         [("", "", "people", None, None, None, 0, None, None, None, None, None,
                           None)])
        self.assertEqual(cursor.statistics("no_such_table").fetchall(), [])

    def test_type_information(self):
        cursor = self.cn.cursor()
        types = [tuple(r) for r in cursor.getTypeInfo()]
        self.assertEqual([(t[0], t[1]) for t in types], [
            ("CHAR", 1), ("DECIMAL", 3), ("SMALLINT", 5), ("INTEGER", 4), ("REAL", 7),
            ("FLOAT", 6), ("BIT", -7), ("DATE", 9)])
        self.assertEqual(types[0], ("CHAR", 1, 254, "'", "'", "max length", 1, 1, 3, None, 0, None,
                                    "CHAR", None, None))
        self.assertEqual([tuple(r) for r in cursor.getTypeInfo(pyodbc.SQL_DECIMAL)],
                         [types[1]])
        # The ODBC 3 codes pyodbc asks for (DATE 91, TIMESTAMP 93, WVARCHAR -9)
        # reach the driver unmapped and name no type of its table.
        for code in (91, 93, -9):
            self.assertEqual(cursor.getTypeInfo(code).fetchall(), [], code)

    def test_driver_information(self):
        self.assertEqual(self.cn.getinfo(pyodbc.SQL_DRIVER_ODBC_VER), "02.10")
        self.assertEqual(self.cn.getinfo(pyodbc.SQL_NEED_LONG_DATA_LEN), False)
        # SQL_DESCRIBE_PARAMETER, an ODBC 3 type that pyodbc also asks at
        # connect time: out of range for this driver, and tolerated there.
        with self.assertRaises(pyodbc.Error) as caught:
            self.cn.getinfo(10002)
        self.assertIn("S1096", str(caught.exception).replace("HY096", "S1096"))

    def test_no_table_file_left_open(self):
        cursor = self.cn.cursor()
        for sql in ("SELECT * FROM people", JOIN_ALL):
            cursor.execute(sql).fetchall()
        cursor.columns(table="people").fetchall()
        cursor.close()
        folder = os.path.join(CONFIG.folder, "db")
        self.assertEqual([p for p in open_files() if p.startswith(folder)], [])


JOIN_ALL = "SELECT p.id, d.title FROM people p, depts d WHERE p.dept = d.id"

# Run by LocaleTest in a child process under the locale of its environment,
# which it takes on (setlocale(LC_ALL, "")) before loading pyodbc, as a
# localised application does. pyodbc reads decimal texts with the locale's
# point unless told otherwise; the driver's texts always carry ".". Prints
# the locale's point and every value as text.
LOCALE_CHILD = r"""
import json, locale, sys
from decimal import Decimal
locale.setlocale(locale.LC_ALL, "")
point = locale.localeconv()["decimal_point"]
import pyodbc
sys.path.insert(0, sys.argv[1])
import odbcenv
pyodbc.setDecimalSeparator(".")
cn = odbcenv.connect(pyodbc, "DSN=Fixtures")
cursor = cn.cursor()
out = []
for sql, params in [
        ("SELECT id, score, score * 2, id * 1.0 / 7, id + 0.25, age / 3.0 FROM people", []),
        ("SELECT id, AVG(score), SUM(id * 1.5) FROM people GROUP BY id", []),
        ("SELECT id FROM people WHERE score > ? AND score < ?", [6.5, Decimal("9.3")]),
        ("SELECT id FROM people WHERE score = ?", ["7.5"]),
        ("SELECT id, {d '1999-12-31'} + 1 FROM people WHERE id = 1", [])]:
    for row in cursor.execute(sql, *params).fetchall():
        out.append([repr(v) for v in row])
try:
    cursor.execute("SELECT id FROM people WHERE score > 1,5")
except pyodbc.Error as e:
    out.append([str(e)])
print(json.dumps({"point": point, "values": out}))
"""


class LocaleTest(unittest.TestCase):
    """An application running under a locale with a decimal comma gets the
    same values and message texts as one under C. scripts/test makes
    de_DE.UTF-8 in a private LOCPATH; without it this skips."""

    def run_child(self, locale_name):
        env = dict(os.environ, LC_ALL=locale_name)
        here = os.path.dirname(os.path.abspath(__file__))
        done = subprocess.run([sys.executable, "-c", LOCALE_CHILD, here], env=env,
                              capture_output=True, text=True)
        self.assertEqual(done.returncode, 0, done.stderr)
        return json.loads(done.stdout)

    def test_decimal_comma_locale_gets_the_same_texts(self):
        fixtures_dsn()
        plain = self.run_child("C.UTF-8")
        self.assertEqual(plain["point"], ".")
        comma = self.run_child("de_DE.UTF-8")
        if comma["point"] != ",":
            self.skipTest("no de_DE.UTF-8 locale (LOCPATH) on this machine")
        self.assertEqual(comma["values"], plain["values"])
        # The rows are those of the C locale and hold the decimals exactly.
        self.assertIn(["1", "7.5", "15.0", "Decimal('0.1')", "Decimal('1.25')",
                       "Decimal('11.3')"], plain["values"])


def open_files():
    paths = []
    for fd in os.listdir("/proc/self/fd"):
        try:
            paths.append(os.readlink("/proc/self/fd/" + fd))
        except OSError:
            pass  # the descriptor of the listing itself
    return paths


if __name__ == "__main__":
    odbcenv.main()
