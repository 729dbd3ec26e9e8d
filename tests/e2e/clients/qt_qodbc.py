"""Qt 5's QODBC plugin through PyQt5: the join, a prepared query with bound
values, QSqlDatabase.tables() and record() of a table."""
import os
import sys

from PyQt5.QtCore import QCoreApplication
from PyQt5.QtSql import QSql, QSqlDatabase, QSqlQuery

app = QCoreApplication(sys.argv)
db = QSqlDatabase.addDatabase("QODBC")
db.setDatabaseName(os.environ["MERIDOLA_DSN"])
if not db.open():
    sys.exit("open: " + db.lastError().text())


def out(kind, values):
    print("|".join([kind] + ["NULL" if v is None else str(v) for v in values]))


def rows(kind, query):
    while query.next():
        record = query.record()
        out(kind, [None if query.isNull(i) else query.value(i) for i in range(record.count())])


query = QSqlQuery(db)
query.setForwardOnly(True)
if not query.exec_(os.environ["MERIDOLA_JOIN_SQL"]):
    sys.exit("join: " + query.lastError().text())
rows("join", query)

query = QSqlQuery(db)
query.setForwardOnly(True)
if not query.prepare(os.environ["MERIDOLA_PARAM_SQL"]):
    sys.exit("prepare: " + query.lastError().text())
query.addBindValue(os.environ["MERIDOLA_PARAM_1"])
query.addBindValue(int(os.environ["MERIDOLA_PARAM_2"]))
if not query.exec_():
    sys.exit("execute: " + query.lastError().text())
rows("param", query)

for name in db.tables(QSql.Tables):
    out("table", [name])
record = db.record(os.environ["MERIDOLA_TABLE"])
for i in range(record.count()):
    out("column", [record.fieldName(i)])
db.close()
