"""Connecting from Python (Debian's pyodbc) and from isql."""
import os
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import odbcenv  # noqa: E402

CONFIG = odbcenv.OdbcConfig()
import pyodbc  # noqa: E402  (after the configuration is in place)


class ConnectTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = CONFIG.folder_for("maps")
        CONFIG.add_dsn("PyMaps", DBQ=cls.folder)

    def test_pyodbc_connects_with_dsn(self):
        cn = odbcenv.connect(pyodbc, "DSN=PyMaps")
        self.assertEqual(cn.getinfo(pyodbc.SQL_DATABASE_NAME), self.folder)
        self.assertEqual(cn.getinfo(pyodbc.SQL_DBMS_NAME), "VPF")
        self.assertEqual(cn.getinfo(pyodbc.SQL_DRIVER_ODBC_VER), "02.10")
        cn.close()

    def test_pyodbc_connects_with_driver_keyword(self):
        cn = odbcenv.connect(pyodbc, "DRIVER={%s};DBQ=%s" % (odbcenv.DRIVER_NAME, self.folder))
        self.assertEqual(cn.getinfo(pyodbc.SQL_DATA_SOURCE_NAME), "")
        cn.close()

    def test_pyodbc_without_autocommit_is_refused(self):
        # There are no transactions: turning autocommit off fails.
        with self.assertRaises(pyodbc.Error) as caught:
            pyodbc.connect("DSN=PyMaps")
        message = str(caught.exception)
        # An ODBC 3 application sees S1C00 as HYC00.
        self.assertTrue("S1C00" in message or "HYC00" in message, message)

    def test_pyodbc_invalid_connection_string(self):
        with self.assertRaises(pyodbc.Error) as caught:
            pyodbc.connect("DRIVER={%s};DBQ" % odbcenv.DRIVER_NAME, autocommit=True)
        self.assertIn("Invalid connection string", str(caught.exception))

    def test_isql_connects(self):
        run = subprocess.run(["isql", "-b", "PyMaps"], input="", capture_output=True, text=True,
                             timeout=60)
        self.assertEqual(run.returncode, 0, run.stdout + run.stderr)
        bad = subprocess.run(["isql", "-b", "NoSuchDsn"], input="", capture_output=True,
                             text=True, timeout=60)
        self.assertNotEqual(bad.returncode, 0)


if __name__ == "__main__":
    odbcenv.main()
