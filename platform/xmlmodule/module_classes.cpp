#include "platform/xmlmodule/module_classes.h"

#include "platform/xml/xml_dom_factory.h"

namespace qp::xmlmodule {

namespace {

constexpr const char16_t* kDomProgIds[] = {u"MSXML.DOMDocument", nullptr};

IUnknown* CreateDomDocument() { return qp::xml::NewDomDocument(); }

}  // namespace

const ModuleClass kModuleClasses[] = {
    {&CLSID_QpDomDocument, u"XML DOM Document", kDomProgIds, CreateDomDocument},
};
const size_t kModuleClassCount = sizeof(kModuleClasses) / sizeof(kModuleClasses[0]);

const ModuleClass* FindModuleClass(REFCLSID clsid) {
  for (const ModuleClass& entry : kModuleClasses) {
    if (*entry.clsid == clsid) return &entry;
  }
  return nullptr;
}

}  // namespace qp::xmlmodule
