// The object map: one entry per creatable class, with its class-table row,
// its registry script, the creator of its class factory (shared by all), the
// creator of its instances and the factory once it has been asked for.
#pragma once

#include <span>

#include "QuillpostObj_classes.h"
#include "platform/com/unknown.h"

namespace qp::frame {

// Makes an instance, plain without an outer object, aggregated with one.
using InstanceCreator = HRESULT (*)(IUnknown* outer, REFIID riid, void** ppv);
// Makes the class factory that serves an instance creator.
using FactoryCreator = HRESULT (*)(InstanceCreator creator, REFIID riid, void** ppv);

// What a class contributes to the map; the rest is looked up at load.
struct ObjectDefinition {
  const CLSID* clsid;
  InstanceCreator createInstance;
};

struct ObjectMapEntry {
  const gen::ClassInfo* info;
  int scriptId;
  FactoryCreator createFactory;
  InstanceCreator createInstance;
  IClassFactory* factory;  // the cached factory, guarded by the module's lock
};

}  // namespace qp::frame
