// The fixture database of the SQL tests: tables one, empty, people, depts,
// floors, "notes.tab" (variable-length text), edg (coordinates: refused) and
// the non-table readme.txt, and the catalog entries people.DBF, depts.dbf and
// ghost.DBF (empty files). Throws std::runtime_error when it cannot write.
#pragma once

#include <string>

void WriteSqlFixtures(const std::string& directory);
