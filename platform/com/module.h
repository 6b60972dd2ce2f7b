// What an in-process module exports, as the runtime calls it, and the
// resources a module serves in place of Windows module resources.
#pragma once

#include "platform/com/unknown.h"

constexpr DWORD DLL_PROCESS_DETACH = 0;
constexpr DWORD DLL_PROCESS_ATTACH = 1;
constexpr DWORD DLL_THREAD_ATTACH = 2;
constexpr DWORD DLL_THREAD_DETACH = 3;

// A resource: bytes (or, for "TYPELIB", a pointer to the type library's
// descriptor tables) and their size.
struct QpResource {
  const void* data;
  size_t size;
};

// Resource types: "REGISTRY" (UTF-8 .rgs script), "TYPELIB", "STRING",
// "VERSION", "MANIFEST". Null when the module has no such resource.
using QpGetResourceFn = const QpResource* (*)(const char* type, int id);
using DllMainFn = BOOL (*)(void* module, DWORD reason, void* reserved);
using DllGetClassObjectFn = HRESULT (*)(REFCLSID clsid, REFIID riid, void** ppv);
using DllCanUnloadNowFn = HRESULT (*)();
using DllRegisterServerFn = HRESULT (*)();
using DllInstallFn = HRESULT (*)(BOOL install, LPCWSTR cmdLine);
