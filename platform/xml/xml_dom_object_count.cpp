/*
 * Holds one counter that all DomObject instantiations share, created on first use.
 */
#include "platform/xml/xml_dom_object_count.h"

namespace qp::xml {

std::atomic<long>& LiveDomObjects() {
  static std::atomic<long> count{0};
  return count;
}

}  // namespace qp::xml
