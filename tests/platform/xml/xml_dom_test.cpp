// The DOM document as callers reach it: created by ProgID from the
// registered platform module, then read early-bound and late-bound by name.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/com/activation.h"
#include "platform/xml/xml_dom_interfaces.h"
#include "tests/support/platform_module.h"
#include "tests/support/test_support.h"

namespace {

// Owns one reference.
template <class T>
class Ref {
 public:
  Ref() = default;
  // Takes over a reference the caller already holds, so there is no AddRef here to match the
  // Release in reset().
  explicit Ref(T* p) : p_(p) {}
  ~Ref() { reset(); }
  // The pointer is nulled after the Release, so calling reset() early, as TearDown does, leaves
  // nothing for the destructor to release again.
  void reset() {
    if (p_) p_->Release();
    p_ = nullptr;
  }
  // A copy would hold the same pointer without a reference of its own, and both destructors would
  // release it.
  Ref(const Ref&) = delete;
  Ref& operator=(const Ref&) = delete;
  T* operator->() const { return p_; }
  T* get() const { return p_; }
  // Hands out the raw slot without releasing what it holds, so it belongs on an empty Ref. Filling
  // one that is in use would leak the old reference.
  T** put() { return &p_; }
  void** put_void() { return reinterpret_cast<void**>(&p_); }

 private:
  T* p_ = nullptr;
};

// Owns one BSTR. SysFreeString accepts null, so an instance that was never filled needs no check
// in the destructor.
class Bstr {
 public:
  explicit Bstr(const char16_t* text) : b_(SysAllocString(text)) {}
  Bstr() = default;
  ~Bstr() { SysFreeString(b_); }
  Bstr(const Bstr&) = delete;
  Bstr& operator=(const Bstr&) = delete;
  BSTR get() const { return b_; }
  BSTR* put() { return &b_; }
  // The length comes from the BSTR's own prefix, not from a search for a terminator, so embedded
  // nulls would survive. A null BSTR reads as empty text.
  std::u16string text() const { return b_ ? std::u16string(b_, SysStringLen(b_)) : u""; }

 private:
  BSTR b_ = nullptr;
};

// Two messages with different ids, change keys and sizes (i1/c1/120 and i2/c2/340), so a test that
// reads the wrong one gets a visibly wrong value.
const char16_t kEnvelope[] =
    u"<?xml version=\"1.0\" encoding=\"utf-8\"?>"
    u"<s:Envelope xmlns:s=\"urn:s\"><s:Body><m:FindItemResponse xmlns:m=\"urn:m\" xmlns:t=\"urn:t\">"
    u"<m:ResponseCode>NoError</m:ResponseCode>"
    u"<m:RootFolder IncludesLastItemInRange=\"true\"><t:Items>"
    u"<t:Message><t:ItemId Id=\"i1\" ChangeKey=\"c1\"/><t:Size>120</t:Size></t:Message>"
    u"<t:Message><t:ItemId Id=\"i2\" ChangeKey=\"c2\"/><t:Size>340</t:Size></t:Message>"
    u"</t:Items></m:RootFolder></m:FindItemResponse></s:Body></s:Envelope>";

const char16_t kItems[] = u"s:Envelope/s:Body/m:FindItemResponse/m:RootFolder/t:Items";

class XmlDom : public testing::Test {
 protected:
  // The order matters: the ProgID lookup reads what registration wrote, and creating the object
  // needs COM initialized on this thread. CoInitializeEx returns S_FALSE on a thread that is
  // already initialized, so asking for S_OK also requires the previous test to have balanced its
  // call.
  void SetUp() override {
    std::string out;
    ASSERT_TRUE(qp::test::RegisterPlatformModule(&out)) << out;
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
    CLSID clsid{};
    ASSERT_EQ(CLSIDFromProgID(u"MSXML.DOMDocument", &clsid), S_OK);
    ASSERT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_IXMLDOMDocument, doc_.put_void()),
              S_OK);
  }
  void TearDown() override {
    // doc_ is a member and outlives this body, so it is released by hand while COM is still up.
    // Left to its destructor, the Release would come after CoUninitialize.
    doc_.reset();
    CoUninitialize();
  }

  // A refused text is not a failed call: the HRESULT must be a success either way, and the flag
  // alone tells whether the text was loaded.
  void Load(const char16_t* text, VARIANT_BOOL expected) {
    Bstr xml(text);
    VARIANT_BOOL loaded = 0;
    EXPECT_TRUE(SUCCEEDED(doc_->loadXML(xml.get(), &loaded)));
    EXPECT_EQ(loaded, expected);
  }

  // Gives the marker <missing> for any result but S_OK, S_FALSE included, so an absent node can be
  // told from one whose text is empty.
  std::u16string TextAt(IXMLDOMNode* from, const char16_t* path) {
    Bstr query(path);
    Ref<IXMLDOMNode> node;
    if (from->selectSingleNode(query.get(), node.put()) != S_OK) return u"<missing>";
    Bstr text;
    EXPECT_EQ(node->get_text(text.put()), S_OK);
    return text.text();
  }

  Ref<IXMLDOMDocument> doc_;
};

TEST_F(XmlDom, EarlyBoundReadsOfAnEnvelope) {
  Load(kEnvelope, VARIANT_TRUE);
  Ref<IXMLDOMNode> last;
  // The XML declaration comes before the root element, so the last child is the envelope while the
  // first would not be.
  ASSERT_EQ(doc_->get_lastChild(last.put()), S_OK);
  Bstr name;
  ASSERT_EQ(last->get_nodeName(name.put()), S_OK);
  EXPECT_EQ(name.text(), u"s:Envelope");
  EXPECT_EQ(TextAt(doc_.get(), u"s:Envelope/s:Body/m:FindItemResponse/m:ResponseCode"), u"NoError");
  EXPECT_EQ(TextAt(doc_.get(), u"s:Envelope/s:Body/m:FindItemResponse/m:MessageText"), u"<missing>");

  Bstr items(kItems);
  Ref<IXMLDOMNode> list;
  ASSERT_EQ(doc_->selectSingleNode(items.get(), list.put()), S_OK);
  Ref<IXMLDOMNodeList> children;
  ASSERT_EQ(list->get_childNodes(children.put()), S_OK);
  LONG length = 0;
  ASSERT_EQ(children->get_length(&length), S_OK);
  ASSERT_EQ(length, 2);
  Ref<IXMLDOMNode> second;
  // Indexes start at 0: with a length of 2, item 1 is the second message, of size 340, and item 2
  // is one past the end. That is answered with S_FALSE and a null pointer, not with an error code.
  ASSERT_EQ(children->get_item(1, second.put()), S_OK);
  EXPECT_EQ(TextAt(second.get(), u"t:Size"), u"340");
  Ref<IXMLDOMNode> none;
  EXPECT_EQ(children->get_item(2, none.put()), S_FALSE);
  EXPECT_EQ(none.get(), nullptr);

  Bstr idPath(u"t:ItemId");
  Ref<IXMLDOMNode> idNode;
  ASSERT_EQ(second->selectSingleNode(idPath.get(), idNode.put()), S_OK);
  Ref<IXMLDOMElement> id;
  // selectSingleNode returns the general node interface; getAttribute is on the element interface,
  // so it has to be queried for.
  ASSERT_EQ(idNode->QueryInterface(IID_IXMLDOMElement, id.put_void()), S_OK);
  Bstr attr(u"ChangeKey"), missing(u"Nope");
  VARIANT value;
  ASSERT_EQ(id->getAttribute(attr.get(), &value), S_OK);
  ASSERT_EQ(value.vt, VT_BSTR);
  EXPECT_EQ(std::u16string(value.bstrVal), u"c2");
  // Frees the returned string before value is used again as an out parameter, which would
  // overwrite the pointer and leak it.
  VariantClear(&value);
  // An absent attribute gives S_FALSE and VT_NULL, which keeps it apart from an attribute whose
  // value is an empty string.
  EXPECT_EQ(id->getAttribute(missing.get(), &value), S_FALSE);
  EXPECT_EQ(value.vt, VT_NULL);
}

TEST_F(XmlDom, NodeKindsAndSiblings) {
  // The root has three children in order: the text a, the element b and the processing instruction
  // d. The numbers expected below are the DOM node types: 3 text, 1 element, 7 processing
  // instruction, 9 document.
  Load(u"<?xml version=\"1.0\"?><!-- c --><r>a<b/><?p d?></r>", VARIANT_TRUE);
  Ref<IXMLDOMElement> root;
  ASSERT_EQ(doc_->get_documentElement(root.put()), S_OK);
  Ref<IXMLDOMNode> text;
  ASSERT_EQ(root->get_firstChild(text.put()), S_OK);
  LONG kind = 0;
  EXPECT_EQ(text->get_nodeType(&kind), S_OK);
  EXPECT_EQ(kind, 3);
  Ref<IXMLDOMNode> element;
  ASSERT_EQ(text->get_nextSibling(element.put()), S_OK);
  EXPECT_EQ(element->get_nodeType(&kind), S_OK);
  EXPECT_EQ(kind, 1);
  Ref<IXMLDOMElement> notElement;
  EXPECT_EQ(text->QueryInterface(IID_IXMLDOMElement, notElement.put_void()), E_NOINTERFACE);
  Ref<IXMLDOMNode> pi;
  ASSERT_EQ(root->get_lastChild(pi.put()), S_OK);
  EXPECT_EQ(pi->get_nodeType(&kind), S_OK);
  EXPECT_EQ(kind, 7);
  Ref<IXMLDOMNode> end;
  EXPECT_EQ(pi->get_nextSibling(end.put()), S_FALSE);
  EXPECT_EQ(doc_->get_nodeType(&kind), S_OK);
  EXPECT_EQ(kind, 9);
}

TEST_F(XmlDom, RefusedAndMalformedTextLeaveAnEmptyDocument) {
  Load(kEnvelope, VARIANT_TRUE);
  Bstr code(u"s:Envelope/s:Body/m:FindItemResponse/m:ResponseCode");
  Ref<IXMLDOMNode> kept;
  ASSERT_EQ(doc_->selectSingleNode(code.get(), kept.put()), S_OK);
  // Three ways to fail: a well-formed text refused for its DOCTYPE, a mismatched end tag, and
  // something that is not XML. The envelope is still loaded before the first, so the empty
  // document afterwards shows that a failed load also discards the old content.
  for (const char16_t* bad : {u"<!DOCTYPE r [<!ENTITY x \"y\">]><r>&x;</r>", u"<r><a></r>", u"{}"}) {
    Load(bad, VARIANT_FALSE);
    Ref<IXMLDOMNode> last;
    EXPECT_EQ(doc_->get_lastChild(last.put()), S_FALSE);
    Ref<IXMLDOMElement> root;
    EXPECT_EQ(doc_->get_documentElement(root.put()), S_FALSE);
    EXPECT_EQ(TextAt(doc_.get(), u"r"), u"<missing>");
  }
  // A node read before the reload still reads its own document.
  Bstr text;
  ASSERT_EQ(kept->get_text(text.put()), S_OK);
  EXPECT_EQ(text.text(), u"NoError");
}

TEST_F(XmlDom, UnregisteringRemovesTheProgIdAndTheClass) {
  std::string out;
  // QP_BINARY_DIR must be set, since a std::string cannot be built from the null that getenv
  // returns otherwise.
  std::vector<std::string> argv = {std::string(std::getenv("QP_BINARY_DIR")) + "/tools/qp-regsvr", "/u",
                                   qp::test::PlatformModuleFile()};
  ASSERT_EQ(qp::test::RunProgram(argv, "", &out), 0) << out;
  CLSID clsid{};
  EXPECT_NE(CLSIDFromProgID(u"MSXML.DOMDocument", &clsid), S_OK);
  Ref<IXMLDOMDocument> other;
  // Creates by CLSID, without the ProgID, so the class entry is checked on its own.
  EXPECT_EQ(CoCreateInstance(CLSID_QpDomDocument, nullptr, CLSCTX_ALL, IID_IXMLDOMDocument,
                             other.put_void()),
            REGDB_E_CLASSNOTREG);
}

// Late binding: names to DISPIDs, then Invoke, as a script host calls it.
VARIANT Call(IDispatch* object, const char16_t* member, WORD flags, std::vector<VARIANT> args) {
  // GetIDsOfNames takes non-const strings, hence the writable copy of the name.
  std::u16string name(member);
  LPOLESTR names[] = {name.data()};
  DISPID id = 0;
  EXPECT_EQ(object->GetIDsOfNames(IID_NULL, names, 1, 0, &id), S_OK) << std::string(name.begin(), name.end());
  // DISPPARAMS holds arguments last to first, so a call (a, b) is passed as {b, a}. The copies are
  // shallow and share their strings with args, so only args is cleared, and only once Invoke has
  // returned.
  std::vector<VARIANT> reversed(args.rbegin(), args.rend());
  DISPPARAMS params{reversed.data(), nullptr, static_cast<UINT>(reversed.size()), 0};
  VARIANT result;
  VariantInit(&result);
  EXPECT_TRUE(SUCCEEDED(object->Invoke(id, IID_NULL, 0, flags, &params, &result, nullptr, nullptr)));
  for (VARIANT& arg : args) VariantClear(&arg);
  // The caller owns the result and must clear it.
  return result;
}

VARIANT Text(const char16_t* text) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_BSTR;
  // The new string belongs to the VARIANT; when passed to Call, it is freed there.
  v.bstrVal = SysAllocString(text);
  return v;
}

VARIANT Long(LONG n) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_I4;
  v.lVal = n;
  return v;
}

TEST_F(XmlDom, LateBoundByName) {
  VARIANT loaded = Call(doc_.get(), u"loadXML", DISPATCH_METHOD, {Text(kEnvelope)});
  EXPECT_EQ(loaded.vt, VT_BOOL);
  EXPECT_EQ(loaded.boolVal, VARIANT_TRUE);
  std::u16string path = std::u16string(kItems) + u"/t:Message";
  // Spelled with a capital S where MSXML has selectNodes, so this passes only if names are looked
  // up without regard to case.
  VARIANT list = Call(doc_.get(), u"SelectNodes", DISPATCH_METHOD, {Text(path.c_str())});
  ASSERT_EQ(list.vt, VT_DISPATCH);
  VARIANT length = Call(list.pdispVal, u"length", DISPATCH_PROPERTYGET, {});
  EXPECT_EQ(length.vt, VT_I4);
  EXPECT_EQ(length.lVal, 2);
  // Both flags are set, as script hosts do when the syntax x.item(0) does not tell a method from a
  // property with an argument.
  VARIANT first = Call(list.pdispVal, u"item", DISPATCH_PROPERTYGET | DISPATCH_METHOD, {Long(0)});
  ASSERT_EQ(first.vt, VT_DISPATCH);
  VARIANT id = Call(first.pdispVal, u"selectSingleNode", DISPATCH_METHOD, {Text(u"t:ItemId")});
  ASSERT_EQ(id.vt, VT_DISPATCH);
  VARIANT attr = Call(id.pdispVal, u"getAttribute", DISPATCH_METHOD, {Text(u"Id")});
  ASSERT_EQ(attr.vt, VT_BSTR);
  EXPECT_EQ(std::u16string(attr.bstrVal), u"i1");
  VARIANT size = Call(first.pdispVal, u"text", DISPATCH_PROPERTYGET, {});
  ASSERT_EQ(size.vt, VT_BSTR);
  EXPECT_EQ(std::u16string(size.bstrVal), u"120");
  VARIANT name = Call(doc_.get(), u"documentElement", DISPATCH_PROPERTYGET, {});
  ASSERT_EQ(name.vt, VT_DISPATCH);
  VARIANT rootName = Call(name.pdispVal, u"nodeName", DISPATCH_PROPERTYGET, {});
  EXPECT_EQ(std::u16string(rootName.bstrVal), u"s:Envelope");
  // Releases the objects and strings here, before TearDown shuts COM down.
  for (VARIANT* v : {&loaded, &list, &length, &first, &id, &attr, &size, &name, &rootName}) {
    VariantClear(v);
  }
}

}  // namespace
