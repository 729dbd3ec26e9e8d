"""LibreOffice Base's ODBC connectivity (sdbc:odbc) through Python UNO: the
join, a prepared query with two values, and the database metadata's table
list and columns. Starts its own headless office with a private profile and
ends it again."""
import os
import shutil
import subprocess
import sys
import tempfile
import time

import uno
from com.sun.star.beans import PropertyValue


def out(kind, values):
    print("|".join([kind] + ["NULL" if v is None else str(v) for v in values]))


def rows(kind, result, count):
    while result.next():
        values = []
        for i in range(1, count + 1):
            value = result.getString(i)
            values.append(None if result.wasNull() else value)
        out(kind, values)


profile = tempfile.mkdtemp(prefix="meridola-lo-")
pipe = "meridola_%d" % os.getpid()
office = subprocess.Popen(
    ["soffice", "--headless", "--invisible", "--norestore", "--nologo",
     "-env:UserInstallation=" + uno.systemPathToFileUrl(profile),
     "--accept=pipe,name=%s;urp;" % pipe],
    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
try:
    local = uno.getComponentContext()
    resolver = local.ServiceManager.createInstanceWithContext(
        "com.sun.star.bridge.UnoUrlResolver", local)
    context = None
    for _ in range(120):
        try:
            context = resolver.resolve(
                "uno:pipe,name=%s;urp;StarOffice.ComponentContext" % pipe)
            break
        except Exception:
            time.sleep(0.5)
    if context is None:
        sys.exit("no office answered")
    manager = context.ServiceManager.createInstanceWithContext(
        "com.sun.star.sdbc.DriverManager", context)
    connection = manager.getConnectionWithInfo("sdbc:odbc:" + os.environ["MERIDOLA_DSN"], ())

    statement = connection.createStatement()
    rows("join", statement.executeQuery(os.environ["MERIDOLA_JOIN_SQL"]), 3)

    prepared = connection.prepareStatement(os.environ["MERIDOLA_PARAM_SQL"])
    prepared.setString(1, os.environ["MERIDOLA_PARAM_1"])
    prepared.setInt(2, int(os.environ["MERIDOLA_PARAM_2"]))
    rows("param", prepared.executeQuery(), 3)

    meta = connection.getMetaData()
    tables = meta.getTables(None, "%", "%", ("TABLE",))
    while tables.next():
        out("table", [tables.getString(3)])
    columns = meta.getColumns(None, "%", os.environ["MERIDOLA_TABLE"], "%")
    while columns.next():
        out("column", [columns.getString(4)])
    connection.close()
    try:
        context.ServiceManager.createInstanceWithContext(
            "com.sun.star.frame.Desktop", context).terminate()
    except Exception:
        pass  # the bridge closes as the office ends
finally:
    try:
        office.wait(timeout=30)
    except subprocess.TimeoutExpired:
        office.kill()
        office.wait()
    shutil.rmtree(profile, True)
