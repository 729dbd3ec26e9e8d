"""Qt 5's QODBC plugin through PyQt5: the join, a prepared query with bound
values, QSqlDatabase.tables() and record() of a table. The queries are Qt's
default ones, not forward-only: QODBC asks for a static cursor and scrolls.
A QSqlQueryModel over the join is read in the order a view may ask for its
rows: the first, the last, then back."""
import os
import sys

from PyQt5.QtCore import QCoreApplication
from PyQt5.QtSql import QSql, QSqlDatabase, QSqlQuery, QSqlQueryModel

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
if not query.exec_(os.environ["MERIDOLA_JOIN_SQL"]):
    sys.exit("join: " + query.lastError().text())
rows("join", query)

query = QSqlQuery(db)
if not query.prepare(os.environ["MERIDOLA_PARAM_SQL"]):
    sys.exit("prepare: " + query.lastError().text())
query.addBindValue(os.environ["MERIDOLA_PARAM_1"])
query.addBindValue(int(os.environ["MERIDOLA_PARAM_2"]))
if not query.exec_():
    sys.exit("execute: " + query.lastError().text())
rows("param", query)

# The model seeks: the last row first, then the first, then each from the
# end back; every row it shows must be the join's row of that number.
model = QSqlQueryModel()
model.setQuery(os.environ["MERIDOLA_JOIN_SQL"], db)
while model.canFetchMore():
    model.fetchMore()
count = model.rowCount()
if count == 0 or model.lastError().isValid():
    sys.exit("model: " + model.lastError().text())
seen = {}
for r in [count - 1, 0] + list(range(count - 1, -1, -1)):
    values = [model.data(model.index(r, c)) for c in range(model.columnCount())]
    if r in seen and seen[r] != values:
        sys.exit("model row %d changed: %r then %r" % (r, seen[r], values))
    seen[r] = values
for r in range(count):
    out("model", seen[r])
seek = QSqlQuery(db)
if not seek.exec_(os.environ["MERIDOLA_JOIN_SQL"]) or not seek.last():
    sys.exit("seek: " + seek.lastError().text())
last = [seek.value(i) for i in range(seek.record().count())]
if not seek.seek(0):
    sys.exit("seek 0: " + seek.lastError().text())
first = [seek.value(i) for i in range(seek.record().count())]
if [first, last] != [seen[0], seen[count - 1]]:
    sys.exit("seek gave %r and %r, the model %r and %r" % (first, last, seen[0], seen[count - 1]))

for name in db.tables(QSql.Tables):
    out("table", [name])
record = db.record(os.environ["MERIDOLA_TABLE"])
for i in range(record.count()):
    out("column", [record.fieldName(i)])
db.close()
