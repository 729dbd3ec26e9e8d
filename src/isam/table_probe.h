// Whether a file of the database directory is a table the layer serves,
// decided from its header without loading its rows (the table list of a
// connection that asks for a catalog of its VPF tables).
#pragma once

#include <string>

#include "isam/isam.h"

// True when ISAMOpenTable of name (a file name as the directory gives it)
// would pass every check that needs no rows: a name the engine can write, the
// VPF header with the connection's options, the index file of variable-length
// rows, and a description for every column.
bool ServesTableFile(const ISAMDatabase& database, const std::string& name);
