// The choice between two copies of a system library: the one the normal DLL
// search finds and the one in the system directory (the ODBC installer's
// odbccp32.dll). Windows build only.
#pragma once

#include <string>

namespace platform {

// Loads `libraryName` both by the normal search and from the system
// directory and keeps one: the only one that loads; the same module when
// both are it; else the searched copy, unless both carry file versions and
// the searched one is the older. Before that, a copy in the system directory
// smaller than 20000 bytes without version information (a stub) is renamed
// to `stubName` there, replacing an older such file. Returns the module (null
// when neither loads) and its file name in `fileName`.
void* LoadNewerCopy(const char* libraryName, const char* stubName, std::string& fileName);

}  // namespace platform
