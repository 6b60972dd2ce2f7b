/*
 * Converts between header collections and plain name and value pairs, in both directions. Reading
 * and adding are best effort: an item that fails is passed over and no error is reported.
 */
#include "exchange/webdav_answer_fields.h"

#include "base/header_fields.h"
#include "base/string_helpers.h"
#include "exchange/com_text.h"
#include "frame/com_ptr.h"
#include "frame/companion.h"

namespace qp::exchange {
namespace {

void AddItem(IHeaderCollection* out, const std::string& name, const std::string& value) {
  frame::ComPtr<IHeaderItem> item;
  if (FAILED(frame::CreateCompanion(CLSID_HeaderItem, IID_IHeaderItem, item.put())) || !item) return;
  item->put_HeaderKey(Bstr(name).get());
  item->put_HeaderValue(Bstr(value).get());
  out->Add(item.get());
}

}  // namespace

std::vector<WebDavField> ReadHeaderItems(IHeaderCollection* fields) {
  std::vector<WebDavField> out;
  LONG count = 0;
  // A null collection means no extra fields and gives an empty result.
  if (!fields || FAILED(fields->get_Count(&count))) return out;
  for (LONG i = 0; i < count; ++i) {
    frame::ComPtr<IHeaderItem> item;
    if (FAILED(fields->Item(i, item.put())) || !item) continue;
    Bstr key, value;
    if (FAILED(item->get_HeaderKey(key.put())) || FAILED(item->get_HeaderValue(value.put())) || !key.get() ||
        !value.get())
      continue;
    out.push_back({key.Utf8(), value.Utf8()});
  }
  return out;
}

// Nothing already in out is removed, so a collection used for several answers gathers the fields
// of them all.
void AddAnswerFields(IServerXMLHTTPRequest2* request, LONG status, IHeaderCollection* out) {
  Bstr all;
  if (FAILED(request->getAllResponseHeaders(all.put()))) all.put();
  std::string block = all.Utf8();
  TrimChars(block, " \r\n\t");
  std::string name, value;
  for (DWORD i = 0; GetHeaderFieldAt(block.c_str(), name, value, i); ++i) {
    TrimChars(name, " \t");
    TrimChars(value, " \t\r\n");
    // A line whose name is empty after trimming is dropped, while a field with an empty value is
    // kept.
    if (!name.empty()) AddItem(out, name, value);
  }
  // Added after the header fields, whatever the block held, so the status can be read from the
  // collection too.
  AddItem(out, "HTTP-Response-Code", std::to_string(status));
}

}  // namespace qp::exchange
