// Creation of the document object, for the module's class factory; no
// pugixml header comes with it.
#pragma once

#include "platform/xml/xml_dom_interfaces.h"

namespace qp::xml {

// A new document with one reference; null when out of memory.
IXMLDOMDocument* NewDomDocument();

}  // namespace qp::xml
