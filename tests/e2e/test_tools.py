"""Real ODBC tools over the SQL fixture database: unixODBC's isql (queries,
`help` and `help <table>`), iODBC's iodbctest with a connection string, and
scripted runs that must leave no temporary file, no open table file and (isql
under valgrind) no leak behind."""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import odbcenv  # noqa: E402

CONFIG = odbcenv.OdbcConfig()

QUERY = "SELECT id, name FROM people WHERE id < 3"
JOIN = "SELECT p.id, d.title FROM people p, depts d WHERE p.dept = d.id AND p.id > 2"


class ToolsTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.db = os.path.join(CONFIG.folder, "db")
        writer = os.path.join(os.environ["MERIDOLA_BUILD"], "tests", "e2e", "sql_fixtures")
        subprocess.run([writer, cls.db], check=True)
        CONFIG.add_dsn("Fixtures", DBQ=cls.db)

    def setUp(self):
        # Temporary result files go to TMPDIR; each run gets an empty one.
        self.tmp = tempfile.mkdtemp(prefix="meridola-tmp-", dir=CONFIG.folder)
        self.env = dict(os.environ, TMPDIR=self.tmp)

    def tearDown(self):
        self.assertEqual(os.listdir(self.tmp), [], "temporary files left behind")

    def isql(self, script, wrapper=()):
        run = subprocess.run(list(wrapper) + ["isql", "-b", "-v", "-d|", "Fixtures"], input=script,
                             capture_output=True, text=True, timeout=300, env=self.env)
        return run

    def test_isql_queries_and_errors(self):
        run = self.isql(QUERY + "\n" + JOIN + "\nSELECT nope FROM people\n")
        self.assertEqual(run.stdout.splitlines(), [
            "1|Ann       ", "2|bob       ", "3|Sales       ", "4|Support     ",
            "[S0000][QUILLAN, Inc.][Tabrix ODBC Driver]Column not found: nope"])

    def test_isql_help_lists_tables_and_columns(self):
        # help is SQLTables over the ".DBF" entries; help <table> SQLColumns.
        run = self.isql("help\n")
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertEqual(sorted(run.stdout.splitlines()),
                         ["||depts|TABLE|", "||ghost|TABLE|", "||people|TABLE|"])
        run = self.isql("help people\n")
        self.assertEqual(run.stdout.splitlines(), [
            "||people|id|4|INTEGER|10|4|0|10|1|",
            "||people|name|1|CHAR|10|10|0||1|",
            "||people|city|1|CHAR|8|8|0||1|",
            "||people|age|4|INTEGER|10|4|0|10|1|",
            "||people|score|6|FLOAT|15|8|4|10|1|",
            "||people|dept|4|INTEGER|10|4|0|10|1|",
        ])
        # ghost is listed but has no table: no columns, no error.
        run = self.isql("help ghost\n")
        self.assertEqual((run.returncode, run.stdout, run.stderr), (0, "", ""))

    def under_valgrind(self, run_tool):
        """Runs run_tool(wrapper) under valgrind and checks its report: no
        memory error, no leak, no descriptor opened and left open."""
        log = os.path.join(self.tmp, "..", "valgrind-%d.log" % os.getpid())
        run = run_tool(("valgrind", "-q", "--leak-check=full", "--errors-for-leak-kinds=definite",
                        "--error-exitcode=99", "--track-fds=yes", "--log-file=" + log))
        with open(log) as f:
            report = f.read()
        os.remove(log)
        self.assertNotEqual(run.returncode, 99, report)
        # Descriptors still open at exit, other than those the tool inherited.
        opened = re.findall(r"Open (?:file )?descriptor \d+: (.*)\n==\d+==    (?!<inherited)",
                            report)
        self.assertEqual(opened, [], report)
        self.assertNotIn(self.db, report)
        return run

    @unittest.skipUnless(shutil.which("valgrind"), "valgrind is not installed")
    def test_scripted_isql_run_leaves_no_leak_and_no_open_file(self):
        script = "help\nhelp people\n" + QUERY + "\n" + JOIN + "\nSELECT nope FROM one\n"
        run = self.under_valgrind(lambda wrapper: self.isql(script, wrapper))
        self.assertEqual(run.returncode, 0, run.stdout + run.stderr)
        self.assertIn("2|bob       ", run.stdout)

    @unittest.skipUnless(shutil.which("iodbctest"), "iODBC's iodbctest is not installed")
    def test_iodbctest_with_a_connection_string(self):
        # iODBC reads its own files; empty ones keep the user's away. The
        # driver is named by its path in the connection string.
        ini = os.path.join(self.tmp, "..", "iodbc")
        os.makedirs(ini, exist_ok=True)
        for name in ("odbc.ini", "odbcinst.ini"):
            open(os.path.join(ini, name), "w").close()
        env = dict(self.env, ODBCINI=os.path.join(ini, "odbc.ini"),
                   ODBCINSTINI=os.path.join(ini, "odbcinst.ini"))
        connection = "DRIVER=%s;DBQ=%s" % (os.environ["MERIDOLA_DRIVER"], self.db)

        def iodbctest(wrapper=()):
            return subprocess.run(list(wrapper) + ["iodbctest", connection],
                                  input=QUERY + "\n" + JOIN + "\nquit\n", capture_output=True,
                                  text=True, timeout=300, env=env)
        # The whole run, connect (where iODBC asks for the ODBC 3 function
        # bitmap) to disconnect, free of memory errors and open descriptors.
        run = self.under_valgrind(iodbctest) if shutil.which("valgrind") else iodbctest()
        self.assertEqual(run.returncode, 0, run.stdout + run.stderr)
        self.assertIn("Driver: 02.10.0000 (MERIDOLA.DLL)", run.stdout)
        rows = [line for line in run.stdout.splitlines() if re.match(r"^\d+ +\|", line)]
        self.assertEqual([re.sub(r" +\|", "|", r) for r in rows],
                         ["1|Ann       ", "2|bob       ", "3|Sales       ", "4|Support     "])
        self.assertEqual(run.stdout.count("returned 2 rows"), 2, run.stdout)


if __name__ == "__main__":
    odbcenv.main()
