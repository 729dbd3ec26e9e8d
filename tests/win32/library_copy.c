/* A small library built in several file versions (library_copy.rc), to test
   which copy the installer loader keeps. It tells its version. */
#include <windows.h>

__declspec(dllexport) int WINAPI CopyVersion(void) { return COPY_VERSION_CODE; }
