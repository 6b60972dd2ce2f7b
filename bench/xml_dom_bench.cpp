// Loads answers of growing size into the XML DOM document of the platform
// module and reads them as the readers do: a SOAP envelope holding one
// base64 message (up to 50 MB) and listing pages of many entries. The
// reported complexity shows whether load and read stay linear.
#include <string>

#include "bench/registered_module.h"
#include "platform/xml/xml_dom_interfaces.h"

namespace {

// The loop compares the whole text, opening tags included, with base64Bytes, so the result
// overshoots by less than one line plus the closing tags. The count is in UTF-16 units, not bytes.
std::u16string MessageEnvelope(size_t base64Bytes) {
  std::u16string text =
      u"<?xml version=\"1.0\" encoding=\"utf-8\"?><s:Envelope xmlns:s=\"urn:s\"><s:Body>"
      u"<m:GetItemResponse xmlns:m=\"urn:m\" xmlns:t=\"urn:t\"><m:Items><t:Message><t:MimeContent>";
  static const char16_t kLine[] =
      u"TWFpbCBib2R5IHRleHQgdGhhdCBmaWxscyBhIGxpbmUgb2YgYmFzZTY0IGRhdGEgZm9yIHRoZSBiZW5jaG1h\r\n";
  while (text.size() < base64Bytes) text += kLine;
  return text + u"</t:MimeContent></t:Message></m:Items></m:GetItemResponse></s:Body></s:Envelope>";
}

std::u16string ListingPage(int entries) {
  std::u16string text = u"<s:Envelope xmlns:s=\"urn:s\"><s:Body><m:FindItemResponse xmlns:m=\"urn:m\">"
                        u"<m:RootFolder><t:Items xmlns:t=\"urn:t\">";
  for (int i = 0; i < entries; ++i) {
    std::u16string n(u"0000000");
    // Writes i right-aligned over seven zeros, from the last digit back: 42 gives 0000042. Every
    // entry therefore has the same length, and the page grows in exact proportion to the number of
    // entries.
    for (int k = 6, v = i; k >= 0; --k, v /= 10) n[static_cast<size_t>(k)] = static_cast<char16_t>(u'0' + v % 10);
    text += u"<t:Message><t:ItemId Id=\"AAMkA" + n + u"\" ChangeKey=\"CQAAA" + n +
            u"\"/><t:Size>12345</t:Size><t:IsRead>true</t:IsRead></t:Message>";
  }
  return text + u"</t:Items></m:RootFolder></m:FindItemResponse></s:Body></s:Envelope>";
}

// The caller owns the returned reference and must release it. The result of the creation call is
// not looked at: doc starts as null, and that is what tells the caller there is no document.
IXMLDOMDocument* NewDocument() {
  CLSID clsid{};
  IXMLDOMDocument* doc = nullptr;
  if (CLSIDFromProgID(u"MSXML.DOMDocument", &clsid) != S_OK) return nullptr;
  CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_IXMLDOMDocument, reinterpret_cast<void**>(&doc));
  return doc;
}

// Loads text, then reads the text of every node the path selects.
size_t LoadAndRead(const std::u16string& text, const char16_t* path) {
  IXMLDOMDocument* doc = NewDocument();
  if (!doc) return 0;
  // The copy into a BSTR happens on every call, so its cost is part of the measured time along
  // with parsing and reading.
  BSTR xml = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
  BSTR query = SysAllocString(path);
  VARIANT_BOOL loaded = VARIANT_FALSE;
  doc->loadXML(xml, &loaded);
  IXMLDOMNodeList* list = nullptr;
  LONG length = 0;
  size_t read = 0;
  // A failed load or query leaves length at 0, so the loop below never touches a null list and the
  // function returns 0.
  if (loaded == VARIANT_TRUE && doc->selectNodes(query, &list) == S_OK) list->get_length(&length);
  for (LONG i = 0; i < length; ++i) {
    // Both are reset on each turn because either call may fail. SysFreeString accepts null, while
    // Release needs the check.
    IXMLDOMNode* node = nullptr;
    BSTR value = nullptr;
    if (list->get_item(i, &node) == S_OK && node->get_text(&value) == S_OK) read += SysStringLen(value);
    SysFreeString(value);
    if (node) node->Release();
  }
  if (list) list->Release();
  SysFreeString(query);
  SysFreeString(xml);
  doc->Release();
  return read;
}

void BM_Base64Message(benchmark::State& state) {
  // The argument counts units of 1 << 20 characters, so 5 asks for 5242880. The text is built once
  // before the loop, which keeps its construction out of the timing.
  std::u16string text = MessageEnvelope(static_cast<size_t>(state.range(0)) << 20);
  for (auto _ : state) {
    benchmark::DoNotOptimize(LoadAndRead(
        text, u"s:Envelope/s:Body/m:GetItemResponse/m:Items/t:Message/t:MimeContent"));
  }
  // Each char16_t takes two bytes, hence the factor 2: argument 5 counts as a little over 10 MB
  // per iteration.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size() * 2));
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_Base64Message)->Arg(5)->Arg(25)->Arg(50)->Complexity(benchmark::oN)->Unit(benchmark::kMillisecond);

// Many small nodes instead of one large one: the path ends in an attribute, so each entry adds one
// 12-character Id, and 1000 entries make LoadAndRead return 12000.
void BM_ListingPage(benchmark::State& state) {
  std::u16string text = ListingPage(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    benchmark::DoNotOptimize(LoadAndRead(
        text, u"s:Envelope/s:Body/m:FindItemResponse/m:RootFolder/t:Items/t:Message/t:ItemId/@Id"));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size() * 2));
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_ListingPage)->Arg(1000)->Arg(10000)->Arg(100000)->Complexity(benchmark::oN)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // The documents are created by ProgID, so registration has to come before any benchmark runs;
  // when it fails the program ends with 2.
  if (!qp::bench::RegisterBuiltModule(std::string(QP_BINARY_DIR) + "/QuillpostXml.so")) return 2;
  return qp::bench::RunInApartment(argc, argv);
}
