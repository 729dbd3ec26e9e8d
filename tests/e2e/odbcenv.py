"""A private unixODBC configuration for the Python end-to-end tests.

Writes odbcinst.ini and odbc.ini into a temporary folder through the odbcinst
tool and points ODBCSYSINI/ODBCINI at it before pyodbc is first used (unixODBC
reads its configuration once per process). Also loads the independent
reading of VPF files that the tests over real data check against."""
import atexit
import importlib.util
import os
import shutil
import subprocess
import tempfile

DRIVER_NAME = "Meridola"


class OdbcConfig:
    def __init__(self, setup=False):
        """With setup, the driver's entry also names it as its own setup
        library, so that SQLConfigDataSource calls its ConfigDSN."""
        self.folder = tempfile.mkdtemp(prefix="meridola-py-")
        atexit.register(shutil.rmtree, self.folder, True)
        os.environ["ODBCSYSINI"] = self.folder
        os.environ["ODBCINI"] = os.path.join(self.folder, "odbc.ini")
        for name in ("odbcinst.ini", "odbc.ini"):
            open(os.path.join(self.folder, name), "w").close()
        driver = os.environ["MERIDOLA_DRIVER"]
        text = "[%s]\nDescription = Meridola VPF driver\nDriver = %s\n" % (DRIVER_NAME, driver)
        if setup:
            text += "Setup = %s\n" % driver
        self._install(["-i", "-d"], text)

    def _install(self, args, text):
        path = os.path.join(self.folder, "entry.tmpl")
        with open(path, "w") as f:
            f.write(text)
        subprocess.run(["odbcinst"] + args + ["-f", path], check=True,
                       stdout=subprocess.DEVNULL)

    def add_dsn(self, name, **keys):
        text = "[%s]\nDriver = %s\n" % (name, DRIVER_NAME)
        text += "".join("%s = %s\n" % kv for kv in keys.items())
        self._install(["-i", "-s", "-h"], text)

    def folder_for(self, name):
        path = os.path.join(self.folder, name)
        os.makedirs(path, exist_ok=True)
        return path


def real_folder(*parts):
    """(MERIDOLA_REAL_VPF, the folder of parts under it, whether that folder
    is there): the real-data suites run only when it is."""
    real = os.environ.get("MERIDOLA_REAL_VPF", "")
    folder = os.path.join(real, *parts)
    return real, folder, bool(real) and os.path.isdir(folder)


def connect(pyodbc, connection_string):
    """Connects as this driver needs: autocommit (there are no transactions)
    and text as SQL_C_CHAR in both directions."""
    cn = pyodbc.connect(connection_string, autocommit=True)
    cn.setdecoding(pyodbc.SQL_CHAR, encoding="latin-1")
    cn.setdecoding(pyodbc.SQL_WCHAR, encoding="latin-1")
    cn.setencoding(encoding="latin-1")
    return cn


def load_independent():
    """tests/isam/vpf_independent.py as a module: a reading of VPF files that
    shares no code with the driver."""
    here = os.path.dirname(os.path.abspath(__file__))
    found = importlib.util.spec_from_file_location(
        "vpf_independent", os.path.join(here, "..", "isam", "vpf_independent.py"))
    module = importlib.util.module_from_spec(found)
    found.loader.exec_module(module)
    return module


SKIPPED_EXIT = 77


def main():
    """unittest.main for the suites: exits 0 when every case ran and passed,
    1 on a failure, and SKIPPED_EXIT (which ctest reports as a skip) when
    every case was skipped, as the real-data suites are without
    MERIDOLA_REAL_VPF."""
    import sys
    import unittest
    program = unittest.main(module="__main__", verbosity=2, exit=False)
    result = program.result
    if not result.wasSuccessful():
        sys.exit(1)
    if result.testsRun > 0 and len(result.skipped) == result.testsRun:
        sys.exit(SKIPPED_EXIT)
    sys.exit(0)
