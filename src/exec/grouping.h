// GROUP BY and aggregates over the sorted sort file.
#pragma once

#include "exec/evaluate.h"

// Folds each run of records of the statement's sorted sort file (tempFile,
// rowCount records) whose key areas are equal into one group record of the
// same layout: AVG, COUNT, MAX, MIN and SUM computed in the aggregate fields,
// NULL arguments ignored, an aggregate NULL when all its arguments were. The
// group file replaces the sort file (tempHoldsRows 0, currentRow -1, rowCount
// the groups). HAVING is left to fetching (NextSortRecord). With no records
// nothing is done. 0, 1001, 1011 (a NUMERIC sum wider than its field), 1019
// or 1050.
int GroupSortFile(ExecContext& cx);
