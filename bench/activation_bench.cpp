// What one activation of a registered class costs once its module is
// loaded and kept: CoCreateInstance of a small companion class by class id
// (as the component makes its header items), the class object alone, the
// ProgID's class id, and the object made from a factory the caller holds
// (what is left when activation itself costs nothing).
#include <string>

#include "QuillpostObj.h"
#include "bench/registered_module.h"

namespace {

void BM_CoCreateInstance(benchmark::State& state) {
  for (auto _ : state) {
    IHeaderItem* item = nullptr;
    CoCreateInstance(CLSID_HeaderItem, nullptr, CLSCTX_ALL, IID_IHeaderItem, reinterpret_cast<void**>(&item));
    if (!item) return state.SkipWithError("activation failed");
    item->Release();
  }
}
BENCHMARK(BM_CoCreateInstance);

void BM_CoGetClassObject(benchmark::State& state) {
  for (auto _ : state) {
    IClassFactory* factory = nullptr;
    CoGetClassObject(CLSID_HeaderItem, CLSCTX_ALL, nullptr, IID_IClassFactory, reinterpret_cast<void**>(&factory));
    if (!factory) return state.SkipWithError("no class object");
    factory->Release();
  }
}
BENCHMARK(BM_CoGetClassObject);

void BM_CLSIDFromProgID(benchmark::State& state) {
  for (auto _ : state) {
    CLSID clsid;
    if (CLSIDFromProgID(u"QuillpostObj.Mail", &clsid) != S_OK) return state.SkipWithError("no ProgID");
    benchmark::DoNotOptimize(clsid);
  }
}
BENCHMARK(BM_CLSIDFromProgID);

void BM_FactoryCreateInstance(benchmark::State& state) {
  IClassFactory* factory = nullptr;
  CoGetClassObject(CLSID_HeaderItem, CLSCTX_ALL, nullptr, IID_IClassFactory, reinterpret_cast<void**>(&factory));
  if (!factory) return state.SkipWithError("no class object");
  for (auto _ : state) {
    IHeaderItem* item = nullptr;
    factory->CreateInstance(nullptr, IID_IHeaderItem, reinterpret_cast<void**>(&item));
    if (!item) return state.SkipWithError("no object");
    item->Release();
  }
  factory->Release();
}
BENCHMARK(BM_FactoryCreateInstance);

}  // namespace

int main(int argc, char** argv) {
  if (!qp::bench::RegisterBuiltModule(std::string(QP_BINARY_DIR) + "/QuillpostObj.so")) return 2;
  return qp::bench::RunInApartment(argc, argv);
}
