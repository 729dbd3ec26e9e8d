"""Queries through Debian's pyodbc over the SQL fixture database."""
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


class QueryTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        folder = os.path.join(CONFIG.folder, "db")
        writer = os.path.join(os.environ["MERIDOLA_BUILD"], "tests", "e2e", "sql_fixtures")
        subprocess.run([writer, folder], check=True)
        CONFIG.add_dsn("Fixtures", DBQ=folder)
        cls.cn = odbcenv.connect(pyodbc, "DSN=Fixtures")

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


if __name__ == "__main__":
    unittest.main(verbosity=2)
