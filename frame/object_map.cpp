// The classes the module serves. Each class adds its one line here.
#include "frame/object_map.h"

#include "QuillpostObj.h"
#include "client/mail_client.h"
#include "client/mail_server.h"
#include "frame/com_object.h"

#define QP_OBJECT_ENTRY(Class) {&CLSID_##Class, &::qp::frame::CreateObject<C##Class>}

namespace qp::frame {

std::span<const ObjectDefinition> ObjectDefinitions() {
  static const ObjectDefinition kObjects[] = {
      QP_OBJECT_ENTRY(MailServer),
      QP_OBJECT_ENTRY(MailClient),
  };
  return kObjects;
}

}  // namespace qp::frame
