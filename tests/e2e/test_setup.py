"""Data source setup through unixODBC's SQLConfigDataSource, which calls the
driver's ConfigDSN because its odbcinst.ini entry names it with Setup=.

Every installer call and every connect runs in a fresh process
(setup_client): libodbcinst caches what it reads for 20 seconds and a removal
does not clear that cache, so one process would see stale entries. The setup
dialog and the overwrite question are answered on a pseudo-terminal."""
import os
import pty
import select
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import odbcenv  # noqa: E402

CONFIG = odbcenv.OdbcConfig(setup=True)
CLIENT = os.path.join(os.environ["MERIDOLA_BUILD"], "tests", "e2e", "setup_client")
ODBC_INI = os.path.join(CONFIG.folder, "odbc.ini")
ADD, CONFIGURE, REMOVE = 1, 2, 3
ADD_SYSTEM, CONFIGURE_SYSTEM, REMOVE_SYSTEM = 4, 5, 6
INVALID_REQUEST_TYPE, INVALID_NAME, INVALID_KEYWORD_VALUE = 5, 7, 8


def config_answer(request, *attributes, window=False, direct=False):
    """SQLConfigDataSource (or, direct, the driver's own ConfigDSN) without a
    controlling terminal: True or False, and the installer error code posted
    with a False (None when there is none)."""
    if direct:
        command = [CLIENT, "direct", str(request), os.environ["MERIDOLA_DRIVER"]]
    else:
        command = [CLIENT, "config", str(request), "1" if window else "0", odbcenv.DRIVER_NAME]
    done = subprocess.run(command + list(attributes),
                          stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True,
                          start_new_session=True, timeout=30)
    lines = done.stdout.split("\n")
    assert lines[0] in ("TRUE", "FALSE"), done.stdout
    codes = [int(line.split()[-1]) for line in lines[1:] if line.startswith("installer error ")]
    return done.returncode == 0, codes[0] if codes else None


def config(request, *attributes, window=False):
    """SQLConfigDataSource without a controlling terminal: True or False."""
    return config_answer(request, *attributes, window=window)[0]


def entry(name):
    """The entry as odbcinst reads it back through libodbcinst, or None."""
    done = subprocess.run(["odbcinst", "-q", "-s", "-n", name], stdout=subprocess.PIPE,
                          stderr=subprocess.DEVNULL, text=True)
    if done.returncode != 0:
        return None
    keys = {}
    for line in done.stdout.splitlines()[1:]:
        if "=" in line:
            key, value = line.split("=", 1)
            keys[key.strip()] = value.strip()
    return keys


def connected(name):
    """The completed connection string of a connect through the Driver
    Manager to the data source, as a dict; None when the connect fails."""
    done = subprocess.run([CLIENT, "connect", name], stdout=subprocess.PIPE,
                          stderr=subprocess.DEVNULL, text=True, timeout=30)
    if done.returncode != 0:
        return None
    return dict(pair.split("=", 1) for pair in done.stdout.strip().split(";"))


def ini_text():
    with open(ODBC_INI) as f:
        return f.read()


def written(dbq, uid="", host="", port=""):
    """The exact entry setup leaves: the driver and its four keys."""
    return {"Driver": odbcenv.DRIVER_NAME, "DBQ": dbq, "UID": uid, "RemoteHost": host,
            "RemotePort": port}


class Terminal:
    """setup_client on its own pseudo-terminal, answered line by line."""

    def __init__(self, request, *attributes):
        self.pid, self.fd = pty.fork()
        if self.pid == 0:
            os.execv(CLIENT, [CLIENT, "config", str(request), "1", odbcenv.DRIVER_NAME]
                     + list(attributes))
        self.seen = ""

    def expect(self, text, timeout=20):
        deadline = time.time() + timeout
        while text not in self.seen:
            left = deadline - time.time()
            if left <= 0 or not select.select([self.fd], [], [], left)[0]:
                raise AssertionError("no %r on the terminal; saw %r" % (text, self.seen))
            try:
                chunk = os.read(self.fd, 4096)
            except OSError:
                chunk = b""
            if not chunk:
                raise AssertionError("terminal closed before %r; saw %r" % (text, self.seen))
            self.seen += chunk.decode("latin-1")
        # What was matched is consumed, so the next prompt must be new output.
        self.seen = self.seen[self.seen.index(text) + len(text):]

    def answer(self, prompt, line):
        self.expect(prompt)
        os.write(self.fd, line.encode("latin-1") + b"\n")

    def result(self, timeout=20):
        """True or False as ConfigDSN answered; a client still waiting for an
        answer after the timeout is killed and fails the test."""
        output = ""
        deadline = time.time() + timeout
        while True:
            left = deadline - time.time()
            if left <= 0 or not select.select([self.fd], [], [], left)[0]:
                os.kill(self.pid, 9)
                os.waitpid(self.pid, 0)
                os.close(self.fd)
                raise AssertionError("client still waiting; saw %r" % (self.seen + output))
            try:
                chunk = os.read(self.fd, 4096)
            except OSError:
                chunk = b""
            if not chunk:
                break
            output += chunk.decode("latin-1")
        _, status = os.waitpid(self.pid, 0)
        os.close(self.fd)
        self.assert_printed(output, status)
        return os.WEXITSTATUS(status) == 0

    @staticmethod
    def assert_printed(output, status):
        word = "TRUE" if os.WEXITSTATUS(status) == 0 else "FALSE"
        assert os.WIFEXITED(status) and word in output, (status, output)


class AddTest(unittest.TestCase):
    def test_add_writes_the_keys_and_never_the_password(self):
        folder = CONFIG.folder_for("alpha")
        self.assertTrue(config(ADD, "DSN=Alpha", "DBQ=" + folder, "UID=bob", "PWD=secret",
                               "RemoteHost=maps.example", "RemotePort=8080"))
        self.assertEqual(entry("Alpha"), written(folder, "bob", "maps.example", "8080"))
        self.assertNotIn("secret", ini_text())
        self.assertEqual(connected("Alpha"),
                         {"DSN": "Alpha", "DBQ": folder, "UID": "bob", "SERVER": "NotTheServer"})

    def test_add_over_an_existing_name_without_window_replaces_it(self):
        CONFIG.add_dsn("Beta", DBQ="/old", UID="ann", PWD="kept-nowhere", Extra="1")
        self.assertEqual(connected("Beta")["PWD"], "kept-nowhere")
        self.assertTrue(config(ADD, "dsn=Beta", "DBQ=/new"))
        self.assertEqual(entry("Beta"), written("/new"))
        self.assertEqual(connected("Beta"),
                         {"DSN": "Beta", "DBQ": "/new", "SERVER": "NotTheServer"})

    def test_add_over_an_existing_name_asks_and_cancel_keeps_it(self):
        CONFIG.add_dsn("Eta", DBQ="/old", UID="ann")
        before = ini_text()
        for answer in ("n", ""):  # "n", and an end of input, are both Cancel
            term = Terminal(ADD, "DSN=Eta", "DBQ=/new")
            term.expect("Data Source: Eta")  # shown, not asked: the name came in
            term.answer("Database [/new]:", "")
            term.answer("Host []:", "")
            term.answer("Port []:", "")
            term.expect("Data source already exists.  OK to overwrite it? (y/n)")
            if answer:
                os.write(term.fd, b"n\n")
            else:
                os.write(term.fd, b"\x04")
            self.assertFalse(term.result())
            self.assertEqual(ini_text(), before)
        self.assertEqual(connected("Eta")["DBQ"], "/old")

        term = Terminal(ADD, "DSN=Eta", "DBQ=/new")
        term.answer("Database [/new]:", "")
        term.answer("Host []:", "h")
        term.answer("Port []:", "")
        term.answer("OK to overwrite it? (y/n)", "y")
        self.assertTrue(term.result())
        self.assertEqual(entry("Eta"), written("/new", host="h"))
        self.assertEqual(connected("Eta"), {"DSN": "Eta", "DBQ": "/new", "SERVER": "NotTheServer"})

    def test_dialog_fields_are_tidied_and_stored(self):
        # A directory typed as blanks is ".", blanks around host and port go,
        # and a trailing separator is dropped.
        cases = (("Zeta", "   ", "."), ("Zeta2", "  /data/maps/ ", "/data/maps"))
        for name, typed, stored in cases:
            term = Terminal(ADD)
            term.answer("Data Source []:", name)
            term.answer("Database []:", typed)
            term.answer("Host []:", "  gis.example  ")
            term.answer("Port []:", " 21 ")
            self.assertTrue(term.result())
            self.assertEqual(entry(name), written(stored, host="gis.example", port="21"))
            self.assertEqual(connected(name)["DBQ"], stored)

    def test_with_a_window_but_no_terminal_is_cancel(self):
        CONFIG.add_dsn("Theta", DBQ="/old")
        before = ini_text()
        self.assertFalse(config(ADD, "DSN=Theta", "DBQ=/new", window=True))
        self.assertFalse(config(CONFIGURE, "DSN=Theta", "DBQ=/new", window=True))
        self.assertFalse(config(ADD, "DSN=Iota", window=True))
        self.assertEqual(ini_text(), before)


class ConfigureTest(unittest.TestCase):
    def test_configure_keeps_what_is_not_given(self):
        self.assertTrue(config(ADD, "DSN=Gamma", "DBQ=/g", "UID=u", "RemoteHost=h",
                               "RemotePort=1"))
        self.assertTrue(config(CONFIGURE, "DSN=Gamma", "RemotePort=2"))
        self.assertEqual(entry("Gamma"), written("/g", "u", "h", "2"))
        self.assertEqual(connected("Gamma"),
                         {"DSN": "Gamma", "DBQ": "/g", "UID": "u", "SERVER": "NotTheServer"})

    def test_configure_with_a_new_name_moves_the_entry(self):
        self.assertTrue(config(ADD, "DSN=Kappa", "DBQ=/k", "UID=u", "RemoteHost=h",
                               "RemotePort=7"))
        term = Terminal(CONFIGURE, "DSN=Kappa")
        term.answer("Data Source [Kappa]:", "Lambda")
        term.answer("Database [/k]:", "")
        term.answer("Host [h]:", "")
        term.answer("Port [7]:", "")
        self.assertTrue(term.result())
        self.assertIsNone(entry("Kappa"))
        self.assertIsNone(connected("Kappa"))
        self.assertEqual(entry("Lambda"), written("/k", "u", "h", "7"))
        self.assertEqual(connected("Lambda"),
                         {"DSN": "Lambda", "DBQ": "/k", "UID": "u", "SERVER": "NotTheServer"})

    def test_moving_onto_an_existing_name_asks_first(self):
        CONFIG.add_dsn("Mu", DBQ="/mu")
        CONFIG.add_dsn("Nu", DBQ="/nu")
        before = ini_text()
        term = Terminal(CONFIGURE, "DSN=Mu")
        term.answer("Data Source [Mu]:", "Nu")
        term.answer("Database [/mu]:", "")
        term.answer("Host []:", "")
        term.answer("Port []:", "")
        term.answer("OK to overwrite it? (y/n)", "n")
        self.assertFalse(term.result())
        self.assertEqual(ini_text(), before)

    def test_configure_without_a_name_fails(self):
        before = ini_text()
        self.assertFalse(config(CONFIGURE, "DBQ=/x"))
        self.assertEqual(ini_text(), before)


class RemoveTest(unittest.TestCase):
    def test_remove(self):
        self.assertTrue(config(ADD, "DSN=Omicron", "DBQ=/o"))
        before = ini_text()
        for attributes in ([], ["DBQ=/o"], ["DSN="]):
            self.assertFalse(config(REMOVE, *attributes), attributes)
        self.assertEqual(ini_text(), before)
        self.assertTrue(config(REMOVE, "DSN=omicron"))
        self.assertIsNone(entry("Omicron"))
        self.assertIsNone(connected("Omicron"))


class MalformedTest(unittest.TestCase):
    def test_malformed_attributes_fail_and_touch_nothing(self):
        CONFIG.add_dsn("Sigma", DBQ="/s", UID="s")
        before = ini_text()
        cases = [
            (ADD, ["DSN=Tau", "=x"]),
            (ADD, ["=x", "DSN=Tau"]),
            (CONFIGURE, ["DSN=Sigma", "DBQ=/t", "=x"]),
            (REMOVE, ["DSN=Sigma", "=x"]),
            (ADD, ["DSN=" + "n" * 33]),            # longer than a name can be
            (CONFIGURE, ["DSN=Sigma", "DBQ=/" + "d" * 127]),
        ]
        for request, attributes in cases:
            self.assertFalse(config(request, *attributes), attributes)
            self.assertEqual(ini_text(), before, attributes)
        self.assertEqual(connected("Sigma"), {"DSN": "Sigma", "DBQ": "/s", "UID": "s",
                                              "SERVER": "NotTheServer"})

    def test_names_and_values_that_would_change_the_file_fail_and_touch_nothing(self):
        # A name that would close its section header and start another with
        # a Driver of its own, for every request; names against the
        # installer's rule; values with line breaks.
        CONFIG.add_dsn("Rho", DBQ="/r", UID="r")
        before = ini_text()
        forged = "x]\nDriver=/e.so\n[Good"
        cases = [(request, ["DSN=" + forged, "DBQ=/f"])
                 for request in (ADD, CONFIGURE, REMOVE, ADD_SYSTEM, CONFIGURE_SYSTEM, REMOVE_SYSTEM)]
        cases += [(ADD, ["DSN=" + name, "DBQ=/f"])
                  for name in ("a[b", "a]", "{a}", "a(b)", "a,b", "a;b", "a?", "a*", "a=b", "a!",
                               "a@b", "a\\b", "a\tb", "a\rb", "a\x7fb")]
        cases += [(CONFIGURE, ["DSN=Rho", "DBQ=/r\nDriver=/e.so"]),
                  (ADD, ["DSN=Chi", "RemoteHost=h\r\n[Good]"]),
                  (ADD, ["DSN=Chi", "Colour=red\nDriver=/e.so"])]
        for request, attributes in cases:
            self.assertFalse(config(request, *attributes), attributes)
            self.assertEqual(ini_text(), before, attributes)
        self.assertIsNone(entry("x"))
        self.assertIsNone(entry("Chi"))
        self.assertEqual(connected("Rho"), {"DSN": "Rho", "DBQ": "/r", "UID": "r",
                                            "SERVER": "NotTheServer"})
        # The driver posts which rule was broken (unixODBC's
        # SQLConfigDataSource reports a failed ConfigDSN as a general error
        # of its own, so the driver is called directly here).
        for request in (ADD, CONFIGURE, REMOVE):
            self.assertEqual(config_answer(request, "DSN=" + forged, direct=True),
                             (False, INVALID_NAME), request)
            self.assertEqual(config_answer(request, "DSN=Rho", "UID=a\nb", direct=True),
                             (False, INVALID_KEYWORD_VALUE), request)
        self.assertEqual(ini_text(), before)

    def test_unknown_request_codes_fail(self):
        CONFIG.add_dsn("Psi", DBQ="/p")
        before = ini_text()
        for request in (0, 7, 8, 99, 65535):
            self.assertEqual(config_answer(request, "DSN=Psi", "DBQ=/q", direct=True),
                             (False, INVALID_REQUEST_TYPE), request)
            self.assertEqual(ini_text(), before, request)
        self.assertFalse(config(99, "DSN=Psi", "DBQ=/q"))
        self.assertEqual(ini_text(), before)

    def test_strings_without_equals_and_unknown_keys_are_skipped(self):
        self.assertTrue(config(ADD, "noise", "DSN=Upsilon", "Colour=red", "DBQ=/u"))
        self.assertEqual(entry("Upsilon"), written("/u"))


if __name__ == "__main__":
    odbcenv.main()
