/*
 * Turns a vector of name and value fields into a COM collection, and looks a single value up in
 * the same kind of vector.
 */
#include "exchange/webdav_field_list.h"

#include <strings.h>

#include "exchange/com_text.h"
#include "frame/companion.h"

namespace qp::exchange {

bool MakeFieldList(const std::vector<WebDavField>& fields, frame::ComPtr<IHeaderCollection>* out) {
  if (FAILED(frame::CreateCompanion(CLSID_HeaderCollection, IID_IHeaderCollection, out->put())) || !*out)
    return false;
  // One failed item ends the build with false while *out may already hold the earlier fields, so
  // callers must go by the result, not by the pointer.
  for (const WebDavField& field : fields) {
    frame::ComPtr<IHeaderItem> item;
    if (FAILED(frame::CreateCompanion(CLSID_HeaderItem, IID_IHeaderItem, item.put())) || !item) return false;
    item->put_HeaderKey(Bstr(field.name).get());
    item->put_HeaderValue(Bstr(field.value).get());
    if (FAILED((*out)->Add(item.get()))) return false;
  }
  return true;
}

std::string FieldValue(const std::vector<WebDavField>& fields, const char* name) {
  for (const WebDavField& field : fields)
    if (strcasecmp(field.name.c_str(), name) == 0) return field.value;
  return {};
}

}  // namespace qp::exchange
