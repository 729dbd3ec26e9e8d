#!/usr/bin/python3
"""A long run through the Driver Manager: connects, runs every statement of
the SQL test files (tests/e2e/sql/*.test) and disconnects, thousands of times,
and watches the process in /proc for growth of memory, open files and
mappings. Never run by the tests; run it by hand:

    MERIDOLA_DRIVER=build/test/src/libmeridola.so MERIDOLA_BUILD=build/test \\
        bench/long_run/long_run.py [rounds]

Prints the figures after a warm-up and exits non-zero on growth of open
files or of resident memory beyond 4 MB."""
import glob
import os
import subprocess
import sys

here = os.path.dirname(os.path.abspath(__file__))
root = os.path.dirname(os.path.dirname(here))
sys.path.insert(0, os.path.join(root, "tests", "e2e"))
import odbcenv  # noqa: E402
import pyodbc  # noqa: E402


def statements():
    out = []
    for path in sorted(glob.glob(os.path.join(root, "tests", "e2e", "sql", "*.test"))):
        lines = open(path).read().split("\n")
        for i, line in enumerate(lines):
            if (line.startswith("statement") or line.startswith("query")) and i + 1 < len(lines):
                if lines[i + 1].strip():
                    out.append(lines[i + 1])
    return out


def sample():
    status = {}
    for line in open("/proc/self/status"):
        key, _, value = line.partition(":")
        status[key] = value.strip()
    return {
        "rss_kb": int(status["VmRSS"].split()[0]),
        "fds": len(os.listdir("/proc/self/fd")),
        "maps": sum(1 for _ in open("/proc/self/maps")),
    }


def main():
    rounds = int(sys.argv[1]) if len(sys.argv) > 1 else 2000
    config = odbcenv.OdbcConfig()
    folder = config.folder_for("db")
    subprocess.run([os.path.join(os.environ["MERIDOLA_BUILD"], "tests", "e2e", "sql_fixtures"), folder],
                   check=True)
    config.add_dsn("LongRun", DBQ=folder)
    sqls = statements()
    warm = max(1, rounds // 10)
    first = None
    errors = rows = 0
    for r in range(rounds):
        conn = pyodbc.connect("DSN=LongRun", autocommit=True)
        for sql in sqls:
            cursor = conn.cursor()
            try:
                cursor.execute(sql)
                if cursor.description:
                    rows += len(cursor.fetchall())
            except pyodbc.Error:
                errors += 1
            cursor.close()
        conn.close()
        if r + 1 == warm:
            first = sample()
    last = sample()
    print("rounds %d, statements per round %d, rows fetched %d, errors answered %d"
          % (rounds, len(sqls), rows, errors))
    for key in ("rss_kb", "fds", "maps"):
        print("%s: after warm-up %d, at the end %d, growth %d" % (key, first[key], last[key], last[key] - first[key]))
    grew = last["fds"] > first["fds"] or last["rss_kb"] - first["rss_kb"] > 4096
    return 1 if grew else 0


if __name__ == "__main__":
    sys.exit(main())
