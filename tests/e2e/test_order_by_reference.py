"""ORDER BY through row positions (RowPositions=1) against a reference sort:
random tables written with the project's VPF writer are queried through
pyodbc, and the same rows are sorted by SQLite (Python's sqlite3). Every
ORDER BY ends with the row id, so the order is total and ties cannot differ.

The driver sorts a NULL text as blanks and a NULL number as zero, and a text
padded with blanks to its column's width; the reference sorts the same keys,
which are made when the rows are loaded into SQLite. (A fixed-length text
column cannot hold NULL: the writer stores blanks for it.) One table has more than
65536 rows, so DISTINCT with ORDER BY must keep its order past a 16-bit
ordinal.

GROUP BY and DISTINCT are checked the same way over 70,000 random rows of
many keys (NULL keys among them, and keys that are all distinct), with
HAVING and with DISTINCT under ORDER BY."""
import os
import random
import sqlite3
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import odbcenv  # noqa: E402

CONFIG = odbcenv.OdbcConfig()
import pyodbc  # noqa: E402

SEED = int(os.environ.get("MERIDOLA_TEST_SEED", "20261224"))
ALPHABET = "abcXYZ019"


def text(rng, longest, nulls=0.1):
    if rng.random() < nulls:
        return None
    return "".join(rng.choice(ALPHABET) for _ in range(rng.randint(1, longest)))


def number(rng, low, high, nulls=0.1):
    return None if rng.random() < nulls else rng.randint(low, high)


def real(rng, nulls=0.1):
    if rng.random() < nulls:
        return None
    return rng.choice([0.0, 1.5, -2.25, rng.uniform(-1e6, 1e6), rng.uniform(-1, 1) * 1e-3])


class Table:
    """Rows of a table, its column types, and the writer's column list."""

    def __init__(self, name, columns, rows):
        self.name, self.columns, self.rows = name, columns, rows

    def write(self, folder):
        spec = ",".join("%s=%s%s" % (c, t, n) for c, t, n, _ in self.columns)
        tsv = "".join("\t".join("\\N" if v is None else repr(v) if isinstance(v, float) else str(v)
                                for v in row) + "\n" for row in self.rows)
        writer = os.path.join(os.environ["MERIDOLA_BUILD"], "tests", "e2e", "tsv_table")
        subprocess.run([writer, folder, self.name, spec], input=tsv, text=True, check=True)

    def load(self, db):
        """The rows into SQLite, each value as the driver returns it (a
        fixed text padded to its width) plus its sort key as k_<column>."""
        names = [c for c, _, _, _ in self.columns]
        db.execute("CREATE TABLE %s (%s, %s)" % (
            self.name, ", ".join(names), ", ".join("k_" + c for c in names)))
        widths = {c: (int(n) if n != "*" else max(len(r[i] or "") for r in self.rows))
                  for i, (c, t, n, _) in enumerate(self.columns) if t == "T"}
        for row in self.rows:
            values, keys = [], []
            for (c, t, n, _), v in zip(self.columns, row):
                if t == "T" and n != "*":
                    # Fixed-length rows always store the text: a NULL is
                    # written as blanks and read back as blanks.
                    values.append((v or "").ljust(widths[c]))
                    keys.append(values[-1])
                elif t == "T":
                    values.append(v)
                    keys.append((v or "").ljust(widths[c]))
                else:
                    values.append(v)
                    keys.append(0 if v is None else v)
            db.execute("INSERT INTO %s VALUES (%s)" % (self.name, ",".join("?" * len(names) * 2)),
                       values + keys)


def make_tables(rng):
    small = Table("rand", [("id", "I", "1", None), ("t", "T", "4", None), ("v", "T", "*", None),
                           ("n", "I", "1", None), ("f", "R", "1", None), ("s", "S", "1", None),
                           ("k", "I", "1", None)],
                  [[i, text(rng, 4), text(rng, 12), number(rng, -50, 50), real(rng),
                    rng.randint(-32768, 32767), number(rng, 1, 40)]
                   for i in rng.sample(range(1, 100000), 3000)])
    other = Table("rand2", [("id", "I", "1", None), ("k", "I", "1", None), ("x", "T", "3", None)],
                  [[i, number(rng, 1, 40), text(rng, 3)] for i in range(1, 301)])
    big = Table("big", [("id", "I", "1", None), ("t", "T", "2", None), ("n", "I", "1", None)],
                [[i, text(rng, 2, 0.0), rng.randint(-10**8, 10**8)] for i in range(1, 70001)])
    return [small, other, big]


# (driver SQL, reference SQL over the loaded keys)
QUERIES = [
    ("SELECT id, t, n FROM rand ORDER BY t, id",
     "SELECT id, t, n FROM rand ORDER BY k_t, id"),
    ("SELECT id, t, n FROM rand ORDER BY t DESC, n, id DESC",
     "SELECT id, t, n FROM rand ORDER BY k_t DESC, k_n, id DESC"),
    ("SELECT id, f FROM rand ORDER BY f DESC, id",
     "SELECT id, f FROM rand ORDER BY k_f DESC, id"),
    ("SELECT id, v, n FROM rand ORDER BY 3, 2 DESC, 1",
     "SELECT id, v, n FROM rand ORDER BY k_n, k_v DESC, id"),
    ("SELECT v, id FROM rand ORDER BY v, id",
     "SELECT v, id FROM rand ORDER BY k_v, id"),
    # Number keys over one table without WHERE: the rows are read a block
    # at a time; texts (NULLs among them) and a number that is no key are
    # carried in the record.
    ("SELECT id, v, t, n, s FROM rand ORDER BY f, id",
     "SELECT id, v, t, n, s FROM rand ORDER BY k_f, id"),
    ("SELECT id, s, f FROM rand WHERE n > 0 AND f IS NOT NULL ORDER BY s DESC, id",
     "SELECT id, s, f FROM rand WHERE n > 0 AND f IS NOT NULL ORDER BY k_s DESC, id"),
    ("SELECT id, v FROM rand WHERE v IS NULL OR n IS NULL ORDER BY v DESC, id",
     "SELECT id, v FROM rand WHERE v IS NULL OR n IS NULL ORDER BY k_v DESC, id"),
    # Joins: runs of one table each (the join is reordered), and interrupted.
    ("SELECT r.id, s.id, s.x FROM rand r, rand2 s WHERE r.k = s.k ORDER BY s.x DESC, s.id, r.id",
     "SELECT r.id, s.id, s.x FROM rand r, rand2 s WHERE r.k = s.k "
     "ORDER BY s.k_x DESC, s.id, r.id"),
    ("SELECT r.t, s.id, r.id FROM rand r, rand2 s WHERE r.k = s.k AND r.n < 0 "
     "ORDER BY r.t, s.id, r.id",
     "SELECT r.t, s.id, r.id FROM rand r, rand2 s WHERE r.k = s.k AND r.n < 0 "
     "ORDER BY r.k_t, s.id, r.id"),
    # DISTINCT with ORDER BY: distinct rows have distinct keys here (no text
    # of blanks, S values are never NULL).
    ("SELECT DISTINCT t, s FROM rand ORDER BY s DESC, t",
     "SELECT DISTINCT t, s FROM rand ORDER BY k_s DESC, k_t"),
    # More than 65536 rows.
    ("SELECT id, n FROM big ORDER BY n DESC, id",
     "SELECT id, n FROM big ORDER BY n DESC, id"),
    ("SELECT DISTINCT n FROM big ORDER BY n",
     "SELECT DISTINCT n FROM big ORDER BY n"),
    ("SELECT DISTINCT t, n FROM big ORDER BY t DESC, n",
     "SELECT DISTINCT t, n FROM big ORDER BY k_t DESC, n"),
]


def make_grouping_table(rng):
    """70,000 rows: a in 1..20000 (no 0, so a NULL key, sorted as zero, has
    no twin), t of one or two characters, f multiples of 0.25 (exact sums in
    any order)."""
    return Table("many", [("id", "I", "1", None), ("a", "I", "1", None), ("t", "T", "*", None),
                          ("f", "R", "1", None)],
                 [[i, number(rng, 1, 20000, 0.05), text(rng, 2, 0.05),
                   None if rng.random() < 0.05 else rng.randint(-400, 400) / 4]
                  for i in range(1, 70001)])


# (driver SQL, reference SQL, whether the order is compared): results of
# GROUP BY and of DISTINCT without ORDER BY are compared as sets of rows.
GROUPING_QUERIES = [
    ("SELECT a, COUNT(*), SUM(f), MIN(t), MAX(t), AVG(f) FROM many GROUP BY a",
     "SELECT a, COUNT(*), SUM(f), MIN(t), MAX(t), AVG(f) FROM many GROUP BY a", False),
    ("SELECT id, COUNT(*), MAX(f) FROM many GROUP BY id",
     "SELECT id, COUNT(*), MAX(f) FROM many GROUP BY id", False),
    ("SELECT t, a, COUNT(*), AVG(f) FROM many GROUP BY t, a HAVING COUNT(*) > 1",
     "SELECT t, a, COUNT(*), AVG(f) FROM many GROUP BY t, a HAVING COUNT(*) > 1", False),
    ("SELECT t, COUNT(*), MIN(a), MAX(a), SUM(f) FROM many GROUP BY t HAVING MIN(a) < 200",
     "SELECT t, COUNT(*), MIN(a), MAX(a), SUM(f) FROM many GROUP BY t HAVING MIN(a) < 200", False),
    ("SELECT t, COUNT(*), MIN(a), SUM(f), MIN(t) FROM many WHERE a > 100 GROUP BY t",
     "SELECT t, COUNT(*), MIN(a), SUM(f), MIN(t) FROM many WHERE a > 100 GROUP BY t", False),
    ("SELECT DISTINCT a FROM many", "SELECT DISTINCT a FROM many", False),
    ("SELECT DISTINCT t, a FROM many", "SELECT DISTINCT t, a FROM many", False),
    ("SELECT DISTINCT id, t FROM many", "SELECT DISTINCT id, t FROM many", False),
    ("SELECT DISTINCT a, t FROM many ORDER BY a DESC, t",
     "SELECT DISTINCT a, t FROM many ORDER BY k_a DESC, k_t", True),
    ("SELECT DISTINCT t FROM many WHERE f > 50 ORDER BY t",
     "SELECT DISTINCT t FROM many WHERE f > 50 ORDER BY k_t", True),
]


# Aggregates without GROUP BY: one row, over every row, over the rows a
# WHERE keeps, and over none (COUNT 0, the others NULL).
AGGREGATE_QUERIES = [
    "SELECT COUNT(*), SUM(f), AVG(f), MIN(f), MAX(f), MIN(t), MAX(t), MIN(a), MAX(a), SUM(a) FROM many",
    "SELECT COUNT(*) FROM many",
    "SELECT COUNT(*), SUM(a), AVG(f), MIN(t), MAX(t) FROM many WHERE a > 10000",
    "SELECT COUNT(*), SUM(f), MIN(t) FROM many WHERE a < 0",
]


# Joins without ORDER BY: the rows come in the nested loop's order, the
# first table's rows in table order and, for each, the second's rows that
# meet the WHERE in table order (SQLite's rowid is the order the rows were
# loaded in, the tables' own).
JOIN_QUERIES = [
    ("SELECT r.id, s.id, s.x FROM rand r, rand2 s WHERE s.k = r.k",
     "SELECT r.id, s.id, s.x FROM rand r, rand2 s WHERE s.k = r.k ORDER BY r.rowid, s.rowid"),
    ("SELECT r.id, s.id FROM rand r, rand2 s WHERE s.k = r.n",
     "SELECT r.id, s.id FROM rand r, rand2 s WHERE s.k = r.n ORDER BY r.rowid, s.rowid"),
    ("SELECT r.id, s.id, r.t FROM rand r, rand2 s WHERE (r.n > 0 OR r.n < r.s) AND s.k = r.k "
     "AND (s.id < 150 OR s.k > r.n)",
     "SELECT r.id, s.id, r.t FROM rand r, rand2 s WHERE (r.n > 0 OR r.n < r.s) AND s.k = r.k "
     "AND (s.id < 150 OR s.k > r.n) ORDER BY r.rowid, s.rowid"),
    ("SELECT s.id, r.id FROM rand2 s, rand r WHERE r.k = s.k AND r.s > 0",
     "SELECT s.id, r.id FROM rand2 s, rand r WHERE r.k = s.k AND r.s > 0 ORDER BY s.rowid, r.rowid"),
]


def comparable(row):
    """Numbers as floats (COUNT and AVG may come back as other types); texts
    without the blanks that pad a grouped or distinct text to its column's
    widest value (the random texts hold no blanks of their own)."""
    return tuple(float(v) if isinstance(v, (int, float)) and not isinstance(v, bool)
                 else v.rstrip(" ") if isinstance(v, str) else v for v in row)


def in_order(rows):
    return sorted(rows, key=lambda r: tuple((v is None, "" if v is None else str(v)) for v in r))


class OrderByReferenceTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = CONFIG.folder_for("reference")
        cls.reference = sqlite3.connect(":memory:")
        for table in make_tables(random.Random(SEED)):
            table.write(cls.folder)
            table.load(cls.reference)
        many = make_grouping_table(random.Random(SEED + 1))
        many.write(cls.folder)
        many.load(cls.reference)
        cls.tmp = tempfile.mkdtemp(prefix="meridola-tmp-", dir=CONFIG.folder)
        os.environ["TMPDIR"] = cls.tmp

    def connect(self, keywords):
        return odbcenv.connect(pyodbc, "DRIVER={%s};DBQ=%s%s" % (
            odbcenv.DRIVER_NAME, self.folder, keywords))

    def assertSameRows(self, got, want):
        """The same rows in the same order, the reference having more than one;
        the first row that differs is named."""
        self.assertGreater(len(want), 1)
        self.assertEqual(len(got), len(want))
        first = next((i for i, (a, b) in enumerate(zip(got, want)) if a != b), None)
        self.assertIsNone(first, "row %s: %r, reference %r" % (
            first, got[first] if first is not None else None,
            want[first] if first is not None else None))

    def test_order_by_equals_the_reference_sort(self):
        cn = self.connect(";RowPositions=1")
        for sql, reference in QUERIES:
            with self.subTest(sql=sql):
                got = [tuple(r) for r in cn.cursor().execute(sql).fetchall()]
                want = self.reference.execute(reference).fetchall()
                self.assertSameRows(got, want)
                self.assertEqual(os.listdir(self.tmp), [], "temporary files left behind")
        cn.close()

    def test_grouping_and_distinct_equal_the_reference(self):
        cn = self.connect(";RowPositions=1")
        for sql, reference, ordered in GROUPING_QUERIES:
            with self.subTest(sql=sql):
                got = [comparable(r) for r in cn.cursor().execute(sql).fetchall()]
                want = [comparable(r) for r in self.reference.execute(reference).fetchall()]
                if not ordered:
                    got, want = in_order(got), in_order(want)
                self.assertSameRows(got, want)
                self.assertEqual(os.listdir(self.tmp), [], "temporary files left behind")
        cn.close()

    def test_aggregates_without_group_by_equal_the_reference(self):
        cn = self.connect("")
        for sql in AGGREGATE_QUERIES:
            with self.subTest(sql=sql):
                got = [comparable(r) for r in cn.cursor().execute(sql).fetchall()]
                want = [comparable(r) for r in self.reference.execute(sql).fetchall()]
                self.assertEqual(len(want), 1)
                self.assertEqual(got, want)
        cn.close()

    def test_joins_equal_the_reference_in_nested_loop_order(self):
        cn = self.connect("")
        for sql, reference in JOIN_QUERIES:
            with self.subTest(sql=sql):
                got = [comparable(r) for r in cn.cursor().execute(sql).fetchall()]
                want = [comparable(r) for r in self.reference.execute(reference).fetchall()]
                self.assertSameRows(got, want)
        cn.close()

    def test_without_the_keyword_the_same_queries_are_not_supported(self):
        cn = self.connect("")
        for sql, _ in QUERIES:
            with self.subTest(sql=sql):
                with self.assertRaises(pyodbc.Error) as caught:
                    cn.cursor().execute(sql)
                self.assertIn("Not supported", str(caught.exception))
        cn.close()
        self.assertEqual(os.listdir(self.tmp), [])


if __name__ == "__main__":
    odbcenv.main()
