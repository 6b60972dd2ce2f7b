/*
 * Holds the fixed table that ties a CLSID to its display name, ProgIDs and creator function.
 * Lookup by CLSID and registration both run over it, so a class added here is served and
 * registered alike.
 */
#include "platform/xmlmodule/module_classes.h"

#include "platform/http/xml_http_factory.h"
#include "platform/xml/xml_dom_factory.h"

namespace qp::xmlmodule {

namespace {

// The closing nullptr ends the loop over the ProgIDs. The first entry is also written under the
// CLSID key without a check, so a list needs at least one name.
constexpr const char16_t* kDomProgIds[] = {u"MSXML.DOMDocument", nullptr};

constexpr const char16_t* kRequest60ProgIds[] = {u"MSXML2.ServerXMLHTTP.6.0", nullptr};
constexpr const char16_t* kRequestProgIds[] = {u"MSXML2.ServerXMLHTTP", nullptr};

IUnknown* CreateDomDocument() { return qp::xml::NewDomDocument(); }
// Shared by both request classes, which differ in CLSID and ProgID but not in the object made.
IUnknown* CreateServerXmlHttp() { return qp::http::NewServerXmlHttp(); }

}  // namespace

const ModuleClass kModuleClasses[] = {
    {&CLSID_QpDomDocument, u"XML DOM Document", kDomProgIds, CreateDomDocument},
    {&CLSID_QpServerXmlHttp60, u"Server XML HTTP 6.0", kRequest60ProgIds, CreateServerXmlHttp},
    {&CLSID_QpServerXmlHttp, u"Server XML HTTP", kRequestProgIds, CreateServerXmlHttp},
};
const size_t kModuleClassCount = sizeof(kModuleClasses) / sizeof(kModuleClasses[0]);

const ModuleClass* FindModuleClass(REFCLSID clsid) {
  for (const ModuleClass& entry : kModuleClasses) {
    if (*entry.clsid == clsid) return &entry;
  }
  return nullptr;
}

}  // namespace qp::xmlmodule
