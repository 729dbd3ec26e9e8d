<?php
// PHP's odbc extension: the join, a prepared query executed with two
// values, odbc_tables and odbc_columns (read by position, as they read
// whichever names the catalog columns carry).
function out($kind, $values) {
    echo $kind, '|', implode('|', array_map(fn($v) => $v === null ? 'NULL' : $v, $values)), "\n";
}
function rows($kind, $result) {
    if ($result === false) { fwrite(STDERR, odbc_errormsg() . "\n"); exit(1); }
    $row = [];
    while (odbc_fetch_into($result, $row)) out($kind, $row);
}

$c = odbc_connect(getenv('MERIDOLA_DSN'), '', '');
if ($c === false) { fwrite(STDERR, odbc_errormsg() . "\n"); exit(1); }
rows('join', odbc_exec($c, getenv('MERIDOLA_JOIN_SQL')));

$s = odbc_prepare($c, getenv('MERIDOLA_PARAM_SQL'));
if ($s === false || !odbc_execute($s, [getenv('MERIDOLA_PARAM_1'), (int)getenv('MERIDOLA_PARAM_2')])) {
    fwrite(STDERR, odbc_errormsg($c) . "\n");
    exit(1);
}
rows('param', $s);

$t = odbc_tables($c);
if ($t === false) { fwrite(STDERR, odbc_errormsg($c) . "\n"); exit(1); }
while (odbc_fetch_row($t)) out('table', [odbc_result($t, 3)]);

$t = odbc_columns($c, null, null, getenv('MERIDOLA_TABLE'));
if ($t === false) { fwrite(STDERR, odbc_errormsg($c) . "\n"); exit(1); }
while (odbc_fetch_row($t)) out('column', [odbc_result($t, 4)]);
odbc_close($c);
