// What a benchmark program does around its benchmarks: registers the built
// module it measures in the platform home it is given, then runs them in an
// apartment.
#pragma once

#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/com/activation.h"
#include "platform/com/module.h"

namespace qp::bench {

// Bytes as a host hands them to Load: a one-dimensional byte array.
inline VARIANT ByteArrayOf(const void* bytes, size_t size) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_ARRAY | VT_UI1;
  v.parray = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(size));
  void* data = nullptr;
  SafeArrayAccessData(v.parray, &data);
  if (size) std::memcpy(data, bytes, size);
  SafeArrayUnaccessData(v.parray);
  return v;
}

inline VARIANT ByteArrayOf(const std::string& raw) { return ByteArrayOf(raw.data(), raw.size()); }

inline bool RegisterBuiltModule(const std::string& file) {
  void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  auto registerServer = handle ? reinterpret_cast<DllRegisterServerFn>(dlsym(handle, "DllRegisterServer")) : nullptr;
  if (registerServer && registerServer() == S_OK) return true;
  std::fprintf(stderr, "cannot register %s\n", file.c_str());
  return false;
}

inline int RunInApartment(int argc, char** argv) {
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  CoUninitialize();
  return 0;
}

}  // namespace qp::bench
