// libFuzzer target: hostile Exchange Web Services answers through every
// EWS answer reader (the response-code rule, the folder list, the total
// count, the header block composed from a GetItem item), on a DOM document
// made directly, without COM activation. The input is read as a whole
// answer and as the content of a folder list, of a response message and of
// an item inside a well-formed envelope.
#include <cstdint>
#include <string>
#include <vector>

#include "exchange/ews_answer.h"
#include "exchange/ews_folder_reader.h"
#include "exchange/ews_header_block.h"
#include "platform/xml/xml_dom_factory.h"

namespace {

using qp::exchange::DomFault;
using qp::exchange::EwsAnswer;

void ReadAll(const std::string& text) {
  qp::frame::ComPtr<IXMLDOMDocument> doc(qp::xml::NewDomDocument());
  if (!doc) return;
  EwsAnswer answer;
  DomFault fault;
  if (!qp::exchange::LoadEwsAnswer(doc.get(), text, &answer, &fault)) return;
  for (const char* op : {"FindFolder", "GetFolder"}) qp::exchange::ReadEwsResponse(answer, op, &fault);
  std::vector<qp::exchange::EwsFolderEntry> folders;
  DomFault folderFault;
  qp::exchange::ReadEwsFolders(answer, &folders, &folderFault);
  LONG count = 0;
  DomFault countFault;
  qp::exchange::ReadEwsTotalCount(answer, &count, &countFault);
  DomFault itemFault;
  qp::exchange::DomNode item = qp::exchange::SelectNode(
      answer.doc.get(), qp::exchange::EwsResponsePath("GetItem", "m:Items/t:Message", answer.root), &itemFault);
  std::string block;
  if (item) qp::exchange::ComposeEwsHeaderBlock(item.get(), &block, &itemFault);
}

std::string Wrapped(const std::string& op, const std::string& inner, const std::string& prefix) {
  return "<" + prefix + ":Envelope xmlns:" + prefix + "=\"http://schemas.xmlsoap.org/soap/envelope/\"><" + prefix +
         ":Body><m:" + op + "Response xmlns:m=\"m\" xmlns:t=\"t\"><m:ResponseMessages><m:" + op +
         "ResponseMessage><m:ResponseCode>NoError</m:ResponseCode>" + inner + "</m:" + op +
         "ResponseMessage></m:ResponseMessages></m:" + op + "Response></" + prefix + ":Body></" + prefix +
         ":Envelope>";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string input(reinterpret_cast<const char*>(data), size);
  ReadAll(input);
  ReadAll(Wrapped("FindFolder", "<m:RootFolder><t:Folders>" + input + "</t:Folders></m:RootFolder>", "s"));
  ReadAll(Wrapped("GetFolder", "<m:Folders><t:Folder>" + input + "</t:Folder></m:Folders>", "soap"));
  ReadAll(Wrapped("GetItem", "<m:Items><t:Message>" + input + "</t:Message></m:Items>", "s"));
  qp::exchange::EwsDateLine(input);
  qp::exchange::ParseEwsCount(input);
  return 0;
}
