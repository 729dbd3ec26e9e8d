#!/usr/bin/env python3
"""Runs each ODBC client library that Debian ships against the driver.

Every client connects by data source name to a fixture database, runs a
join, a parameterised query, and asks the table list and one table's
columns. Each prints one line per value row, "kind|value|value...", which is
checked here: the join and the query against the same SQL through isql (the
markers replaced by the literal values), the table list and the columns
against the fixture's tables. A client whose Debian package is not installed
is reported as skipped, never as passed.

usage: run_clients.py <libmeridola.so> <sql_fixtures program> [client...]
Without client names every client runs.
Ends with "clients: N passed, N failed, N skipped"; exits 1 on any failure.
"""
import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
DSN = "MeridolaClients"
JOIN = ("SELECT p.id, p.name, d.title FROM people p, depts d "
        "WHERE d.id = p.dept AND p.age > 30")
PARAM = "SELECT id, name, city FROM people WHERE city = ? AND age > ?"
PARAM_VALUES = ("Boston", "40")
PARAM_LITERAL = "SELECT id, name, city FROM people WHERE city = 'Boston' AND age > 40"
# luasql 2.6.0 on Debian 12 declares its parameter length indicators 32 bits
# wide (consecutive ones lie 16 bytes apart), so on 64-bit systems a text
# parameter's length arrives with garbage in its upper half and only a
# single number parameter passes intact: its query takes one number.
ONE_NUMBER = ("SELECT id, name, city FROM people WHERE age > ?", ("40",),
              "SELECT id, name, city FROM people WHERE age > 40")
# floors and notes.tab are VPF tables without a ".DBF" entry: they are
# listed and described only because the data source has Catalog=1.
TABLE = "floors"
TABLE_COLUMNS = ["dept", "floor"]
LISTED = {"people", "depts", "floors", "notes.tab"}

# name: (Debian packages, command, what it checks beyond the rows, extra env)
# "catalog" False: the client library has no call for the table list.
CLIENTS = {
    "perl-dbd-odbc": (["libdbd-odbc-perl"], ["perl", "perl_dbi.pl"], {"catalog": True}, {}),
    "php-odbc": (["php-cli", "php-odbc"], ["php", "php_odbc.php"], {"catalog": True}, {}),
    "php-pdo-odbc": (["php-cli", "php-odbc"], ["php", "php_pdo.php", "driver"],
                     {"catalog": False, "cursorlib": "none"}, {}),
    # PDO's default mode: the driver scrolls, so unixODBC loads no cursor
    # library for it.
    "php-pdo-odbc-default": (["php-cli", "php-odbc"], ["php", "php_pdo.php", "default"],
                             {"catalog": False, "cursorlib": "none"}, {}),
    "qt5-qodbc": (["python3-pyqt5.qtsql", "libqt5sql5-odbc"], ["/usr/bin/python3", "qt_qodbc.py"],
                  {"catalog": True, "model": True}, {"QT_QPA_PLATFORM": "offscreen"}),
    # ruby-odbc on Debian 12 cannot allocate an environment unless
    # libodbc.so.2 is preloaded: a fault of that package, not of the driver.
    "ruby-odbc": (["ruby-odbc"], ["ruby", "ruby_odbc.rb"], {"catalog": True},
                  {"LD_PRELOAD": "libodbc.so.2"}),
    "tcl-tdbc-odbc": (["tcl8.6-tdbc-odbc"], ["tclsh8.6", "tcl_tdbc.tcl"], {"catalog": True}, {}),
    "lua-sql-odbc": (["lua-sql-odbc", "lua5.4"], ["lua5.4", "lua_sql.lua"],
                     {"catalog": False, "query": ONE_NUMBER}, {}),
    # A headless office of its own; scripts/test does not install it (about
    # 110 packages), so it runs where it is installed and is skipped elsewhere.
    "libreoffice-base": (["libreoffice-base-drivers", "python3-uno"],
                         ["/usr/bin/python3", "libreoffice_base.py"], {"catalog": True}, {}),
}


def installed(package):
    return subprocess.run(["dpkg", "-s", package], stdout=subprocess.DEVNULL,
                          stderr=subprocess.DEVNULL).returncode == 0


def odbcinst(folder, args, text):
    path = os.path.join(folder, "entry.tmpl")
    with open(path, "w") as f:
        f.write(text)
    subprocess.run(["odbcinst"] + args + ["-f", path], check=True, stdout=subprocess.DEVNULL)


def isql_rows(sql, env):
    run = subprocess.run(["isql", DSN, "-b", "-d|"], input=sql + "\n", env=env,
                         capture_output=True, text=True, timeout=60)
    if run.returncode != 0 or "[ISQL]ERROR" in run.stdout:
        raise RuntimeError("isql failed on %s: %s%s" % (sql, run.stdout, run.stderr))
    return [line for line in run.stdout.split("\n") if line]


def check(name, expect, output, reference, param_rows):
    """The faults found in one client's output, as a list of texts."""
    lines = [line for line in output.split("\n") if line]
    rows = {}
    for line in lines:
        kind, _, rest = line.partition("|")
        rows.setdefault(kind, []).append(rest)
    faults = []
    if rows.get("join", []) != reference:
        faults.append("join rows %r, isql gives %r" % (rows.get("join"), reference))
    if expect.get("model") and rows.get("model", []) != reference:
        faults.append("model rows %r, isql gives %r" % (rows.get("model"), reference))
    if expect.get("param", True) and rows.get("param", []) != param_rows:
        faults.append("param rows %r, isql gives %r" % (rows.get("param"), param_rows))
    if expect.get("catalog"):
        tables = set(rows.get("table", []))
        if not LISTED <= tables:
            faults.append("table list %r lacks some of %r" % (sorted(tables), sorted(LISTED)))
        if rows.get("column", []) != TABLE_COLUMNS:
            faults.append("columns of %s %r, expected %r" % (TABLE, rows.get("column"),
                                                             TABLE_COLUMNS))
    if "cursorlib" in expect and rows.get("cursorlib") != [expect["cursorlib"]]:
        faults.append("cursor library %r, expected %r" % (rows.get("cursorlib"),
                                                          expect["cursorlib"]))
    return faults


def main():
    if len(sys.argv) < 3:
        print(__doc__)
        return 2
    driver, fixtures = os.path.abspath(sys.argv[1]), sys.argv[2]
    chosen = sys.argv[3:] or list(CLIENTS)
    folder = tempfile.mkdtemp(prefix="meridola-clients-")
    try:
        database = os.path.join(folder, "db")
        subprocess.run([fixtures, database], check=True)
        env = dict(os.environ)
        env["ODBCSYSINI"] = folder
        env["ODBCINI"] = os.path.join(folder, "odbc.ini")
        for name in ("odbcinst.ini", "odbc.ini"):
            open(os.path.join(folder, name), "w").close()
        os.environ.update(ODBCSYSINI=env["ODBCSYSINI"], ODBCINI=env["ODBCINI"])
        odbcinst(folder, ["-i", "-d"], "[Meridola]\nDriver = %s\n" % driver)
        odbcinst(folder, ["-i", "-s", "-h"],
                 "[%s]\nDriver = Meridola\nDBQ = %s\nCatalog = 1\n" % (DSN, database))
        reference = isql_rows(JOIN, env)
        env.update(MERIDOLA_DSN=DSN, MERIDOLA_JOIN_SQL=JOIN, MERIDOLA_TABLE=TABLE)
        counts = {"passed": 0, "failed": 0, "skipped": 0}
        for name in chosen:
            packages, command, expect, extra = CLIENTS[name]
            missing = [p for p in packages if not installed(p)]
            if missing:
                print("%s: SKIPPED (not installed: %s)" % (name, " ".join(missing)))
                counts["skipped"] += 1
                continue
            command = [command[0], os.path.join(HERE, command[1])] + command[2:]
            sql, values, literal = expect.get("query", (PARAM, PARAM_VALUES, PARAM_LITERAL))
            param_rows = isql_rows(literal, env)
            if not reference or not param_rows:
                raise RuntimeError("isql gives no rows for the join or %s" % literal)
            extra = dict(extra, MERIDOLA_PARAM_SQL=sql)
            for i, value in enumerate(values):
                extra["MERIDOLA_PARAM_%d" % (i + 1)] = value
            try:
                run = subprocess.run(command, env=dict(env, **extra), capture_output=True,
                                     text=True, timeout=120)
                faults = [] if run.returncode == 0 else [
                    "exit status %d: %s" % (run.returncode, run.stderr.strip()[-2000:])]
                faults += check(name, expect, run.stdout, reference, param_rows)
            except subprocess.TimeoutExpired:
                faults = ["no answer within 120 seconds"]
            if faults:
                print("%s: FAILED" % name)
                for fault in faults:
                    print("  " + fault)
                counts["failed"] += 1
            else:
                print("%s: passed" % name)
                counts["passed"] += 1
        print("clients: %(passed)d passed, %(failed)d failed, %(skipped)d skipped" % counts)
        return 1 if counts["failed"] else 0
    finally:
        shutil.rmtree(folder, True)


if __name__ == "__main__":
    sys.exit(main())
