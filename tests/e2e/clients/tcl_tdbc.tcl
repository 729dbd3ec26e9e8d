# Tcl's tdbc::odbc: the join, a prepared query with two bound variables
# (tdbc names its markers, so each "?" becomes :p1, :p2, ...), the table
# list and a table's columns. The tables and columns methods look up the
# catalog result columns by their ODBC 3 names (TABLE_NAME, COLUMN_NAME,
# DATA_TYPE, TYPE_NAME, COLUMN_SIZE), which the driver gives under Catalog=1.
package require tdbc::odbc

proc out {kind values} { puts [join [concat [list $kind] $values] |] }

tdbc::odbc::connection create db "DSN=$env(MERIDOLA_DSN)"
db foreach -as lists row $env(MERIDOLA_JOIN_SQL) { out join $row }

set sql $env(MERIDOLA_PARAM_SQL)
set n 0
while {[set at [string first ? $sql]] >= 0} {
    set sql [string replace $sql $at $at ":p[incr n]"]
}
set stmt [db prepare $sql]
set p1 $env(MERIDOLA_PARAM_1)
set p2 $env(MERIDOLA_PARAM_2)
$stmt foreach -as lists row { out param $row }
$stmt close

dict for {name row} [db tables] { out table [list $name] }
dict for {name row} [db columns $env(MERIDOLA_TABLE)] { out column [list $name] }

db close
