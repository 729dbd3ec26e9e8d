// Data source setup entry points. Creating, changing and removing data
// sources through ConfigDSN is not built yet: until then both answer failure,
// and data sources are managed with unixODBC's own tools (odbcinst).
#include <cstdint>

#include "core/odbc.h"

extern "C" {

MERIDOLA_EXPORT int SQL_API ConfigDSN(void*, unsigned short, const char*, const char*) { return 0; }

#if !defined(_WIN32)
MERIDOLA_EXPORT std::intptr_t dlgSetup(void*, unsigned, std::uintptr_t, std::intptr_t) { return 0; }
#endif

}  // extern "C"
