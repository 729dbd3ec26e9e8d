# Perl DBI with DBD::ODBC: the join, a query with two bound parameters, the
# table list (table_info) and a table's columns (column_info). Catalog rows are
# read by position, as they read whichever names the columns carry (ODBC 3's
# TABLE_NAME under Catalog=1, else this driver's TABLENAME).
use strict;
use warnings;
use DBI qw(:sql_types);

my $dbh = DBI->connect("dbi:ODBC:$ENV{MERIDOLA_DSN}", '', '',
                       {RaiseError => 1, PrintError => 0, AutoCommit => 1});

sub out {
    my $kind = shift;
    print join('|', $kind, map { defined $_ ? $_ : 'NULL' } @_), "\n";
}

my $sth = $dbh->prepare($ENV{MERIDOLA_JOIN_SQL});
$sth->execute;
while (my @row = $sth->fetchrow_array) { out('join', @row) }

$sth = $dbh->prepare($ENV{MERIDOLA_PARAM_SQL});
$sth->bind_param(1, $ENV{MERIDOLA_PARAM_1});
$sth->bind_param(2, $ENV{MERIDOLA_PARAM_2}, SQL_INTEGER);
$sth->execute;
while (my @row = $sth->fetchrow_array) { out('param', @row) }

$sth = $dbh->table_info(undef, undef, '%', 'TABLE');
while (my $row = $sth->fetchrow_arrayref) { out('table', $row->[2]) }

$sth = $dbh->column_info(undef, undef, $ENV{MERIDOLA_TABLE}, '%');
while (my $row = $sth->fetchrow_arrayref) { out('column', $row->[3]) }

$dbh->disconnect;
