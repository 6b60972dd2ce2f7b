// libFuzzer target: hostile Microsoft Graph JSON answers through the Graph
// readers (message pages, header lists, folders, counts, string arrays).
// Without COM activation the readers that make objects give none, which
// they must survive too. The input is read whole and as the value array of
// a page.
#include <cstdint>
#include <string>
#include <vector>

#include "exchange/graph_json.h"

namespace {

void ReadAll(const std::string& text) {
  std::vector<qp::frame::ComPtr<IMailInfo>> infos;
  qp::exchange::ParseGraphMailInfoList(text, &infos);
  qp::exchange::ParseGraphMailInfo(text);
  std::vector<qp::exchange::GraphFolderEntry> folders;
  qp::exchange::ParseGraphFolderList(text, &folders);
  qp::exchange::ParseGraphFolderEntry(text);
  qp::exchange::ParseGraphTotalItemCount(text);
  qp::exchange::ParseGraphMessageHeader(text);
  qp::exchange::GraphStringArray(text, "categories");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  ReadAll(text);
  ReadAll("{\"value\":[" + text + "],\"internetMessageHeaders\":[" + text + "],\"toRecipients\":[" + text + "]}");
  return 0;
}
