// The ODBC headers of the platform's Driver Manager, with the entry points
// they declare made visible: the library is built with hidden visibility, and
// exactly the ODBC functions (and the few driver extras) leave it.
#pragma once

#if defined(_WIN32)
#include <windows.h>
#define MERIDOLA_EXPORT
#else
#pragma GCC visibility push(default)
#endif

#include <sql.h>
#include <sqlext.h>

#if defined(_WIN32)
// Windows names these as macros for their ...A functions; the platform
// layer's and the installer wrapper's functions of the same names must keep
// one name in every file, whichever headers it includes.
#undef DeleteFile
#undef OemToAnsi
#undef AnsiToOem
#undef GetPrivateProfileString
#undef WritePrivateProfileString
#else
#pragma GCC visibility pop
#define MERIDOLA_EXPORT __attribute__((visibility("default")))
#endif
