/*
 * Reads and writes two members of one message, its categories and its follow-up flag, through the
 * Graph message resource. The readers run Get with a $select, scan the JSON answer and hand the
 * caller an object or string it then owns. The writers build a small JSON body and run Patch. The
 * value stored on info changes only after the request has succeeded, so a failed call leaves it as
 * it was.
 */
#include "exchange/graph_categories.h"

#include "base/string_convert.h"
#include "exchange/com_text.h"
#include "exchange/graph_escape.h"
#include "exchange/graph_json.h"

namespace qp::exchange {
namespace {

std::string MessageUrl(GraphSession& graph, IMailInfo* info) {
  Bstr uidl;
  info->get_UIDL(uidl.put());
  return graph.BaseUrl() + "messages/" + GraphPercentEncode(uidl.Utf8());
}

bool Get(GraphSession& graph, IMailInfo* info, const char* select, std::string* answer) {
  GraphCall call;
  call.url = MessageUrl(graph, info) + "/?$select=" + select;
  return graph.Run(call, answer);
}

// call.body points at the caller's string, so body has to outlive Run.
bool Patch(GraphSession& graph, IMailInfo* info, const std::string& body) {
  GraphCall call;
  call.method = "PATCH";
  call.url = MessageUrl(graph, info);
  call.body = &body;
  call.contentType = "application/json";
  std::string answer;
  return graph.Run(call, &answer);
}

// Red and Blue give {"categories": ["Red","Blue"]}; an empty collection gives an empty array,
// which clears the message's categories.
std::string CategoriesBody(ICategoryCollection* categories) {
  std::string body = "{\"categories\": [";
  LONG length = 0;
  categories->get_Length(&length);
  for (LONG i = 0; i < length; ++i) {
    frame::ComPtr<ICategory> category;
    Bstr name;
    if (SUCCEEDED(categories->Item(i, category.put())) && category) category->get_Name(name.put());
    body += (i ? ",\"" : "\"") + GraphJsonEscape(name.Utf8()) + "\"";
  }
  return body + "]}";
}

}  // namespace

bool GraphGetCategories(GraphSession& graph, IMailInfo* info, ICategoryCollection** out) {
  std::string answer;
  if (!Get(graph, info, "categories", &answer)) return false;
  frame::ComPtr<ICategoryCollection> c = BuildCategoryCollection(GraphStringArray(answer, "categories"));
  if (!c) {
    graph.client().SetNativeError(static_cast<DWORD>(E_OUTOFMEMORY), "CategoryCollection");
    return false;
  }
  // Stored before detach, which empties c and passes its reference to the caller.
  info->put_Categories(c.get());
  *out = c.detach();
  return true;
}

bool GraphSetCategories(GraphSession& graph, IMailInfo* info, ICategoryCollection* categories) {
  if (!Patch(graph, info, CategoriesBody(categories))) return false;
  info->put_Categories(categories);
  return true;
}

bool GraphGetFollowUpFlag(GraphSession& graph, IMailInfo* info, BSTR* out) {
  std::string answer;
  if (!Get(graph, info, "flag", &answer)) return false;
  Bstr text(ParseGraphFlagStatus(answer));
  info->put_FollowUpFlag(text.get());
  *out = text.Detach();
  return true;
}

bool GraphSetFollowUpFlag(GraphSession& graph, IMailInfo* info, BSTR flag) {
  // A null flag is sent as an empty flagStatus; 65001 is the UTF-8 code page, which the JSON body
  // needs.
  std::string status = flag ? BstrToString(flag, 65001) : std::string();
  if (!Patch(graph, info, "{\"flag\": {\"flagStatus\": \"" + GraphJsonEscape(status) + "\"}}")) return false;
  info->put_FollowUpFlag(flag);
  return true;
}

}  // namespace qp::exchange
