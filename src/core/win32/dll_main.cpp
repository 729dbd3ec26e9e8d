// The DLL's entry: on process attach the module handle is kept for the
// string table and the dialog templates; nothing else is done, ever.
#include <windows.h>

#include "platform/env.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) platform::KeepModuleHandle(instance);
  return TRUE;
}
