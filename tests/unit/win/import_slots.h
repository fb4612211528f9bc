// Import slots of the test program: the pointer through which the launcher code
// (linked into the test) calls a system function. A test points a slot at a
// stand-in to see the calls or to make the system call fail, then puts it back.
#pragma once

#include <gtest/gtest.h>
#include <windows.h>

// IMPORT_SLOT(LoadStringA, "LoadStringA@16") declares g_import_LoadStringA; the
// second argument is the 32-bit decorated name.
#if defined(_WIN64)
#define IMPORT_SLOT(name, decorated) extern "C" void* g_import_##name __asm__("__imp_" #name);
#else
#define IMPORT_SLOT(name, decorated) extern "C" void* g_import_##name __asm__("__imp__" decorated);
#endif

inline void SetImportSlot(void** slot, void* function) {
  DWORD previous;
  ASSERT_TRUE(VirtualProtect(slot, sizeof(void*), PAGE_READWRITE, &previous));
  *slot = function;
  VirtualProtect(slot, sizeof(void*), previous, &previous);
}
