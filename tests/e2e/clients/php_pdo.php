<?php
// PHP PDO_ODBC: the join and a prepared query with bound values; PDO has no
// call for the table list. By default ("default") PDO asks unixODBC for its
// cursor library "if needed", which unixODBC loads only for a driver whose
// cursors cannot move backwards; this driver scrolls, so its own cursors
// serve PDO in both modes ("driver" asks for them outright). PDO sends every
// input parameter at execution. Reports whether the cursor library was
// loaded.
$mode = $argv[1] ?? 'default';
$options = [PDO::ATTR_ERRMODE => PDO::ERRMODE_EXCEPTION];
if ($mode === 'driver')
    $options[PDO::ODBC_ATTR_USE_CURSOR_LIBRARY] = PDO::ODBC_SQL_USE_DRIVER;
$dbh = new PDO('odbc:' . getenv('MERIDOLA_DSN'), null, null, $options);

function out($kind, $values) {
    echo $kind, '|', implode('|', array_map(fn($v) => $v === null ? 'NULL' : $v, $values)), "\n";
}

foreach ($dbh->query(getenv('MERIDOLA_JOIN_SQL'), PDO::FETCH_NUM) as $row) out('join', $row);

$s = $dbh->prepare(getenv('MERIDOLA_PARAM_SQL'));
$s->bindValue(1, getenv('MERIDOLA_PARAM_1'), PDO::PARAM_STR);
$s->bindValue(2, (int)getenv('MERIDOLA_PARAM_2'), PDO::PARAM_INT);
$s->execute();
while ($row = $s->fetch(PDO::FETCH_NUM)) out('param', $row);

$maps = file_get_contents('/proc/self/maps');
out('cursorlib', [strpos($maps, 'libodbccr') !== false ? 'loaded' : 'none']);
