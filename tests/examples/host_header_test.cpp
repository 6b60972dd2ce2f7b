// The host header's helpers: reference counting, BSTR <-> UTF-8, the error
// text of a failure and the names of the server settings' values.
#include <gtest/gtest.h>

#include <string>

#include "examples/host/QuillpostHost.h"

namespace {

using quillpost::Bstr;
using quillpost::ComPtr;

// Counts its references; deletes nothing (lives on the test's stack).
struct Counted : IUnknown {
  // Starts at 1, as a COM object does when its creator holds the first reference.
  ULONG refs = 1;
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** ppv) override {
    *ppv = this;
    // QueryInterface hands out a new reference, which the receiver must release.
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
  ULONG STDMETHODCALLTYPE Release() override { return --refs; }
};

TEST(HostHeader, ComPtrHoldsOneReferencePerCopy) {
  Counted object;
  {
    // With false the pointer adopts the existing reference without AddRef, so the count stays 1
    // and the copy below makes it 2.
    ComPtr<IUnknown> first(&object, false);  // takes the reference made at creation
    ComPtr<IUnknown> copy = first;
    EXPECT_EQ(object.refs, 2u);
    // A move hands the reference over: the count stays at 2 and copy is left empty.
    ComPtr<IUnknown> moved = std::move(copy);
    EXPECT_EQ(object.refs, 2u);
    EXPECT_FALSE(copy);
    ComPtr<IUnknown> other;
    EXPECT_EQ(first.As(IID_IUnknown, &other), S_OK);
    EXPECT_EQ(object.refs, 3u);
    *other.put() = nullptr;  // put() released what other held
    EXPECT_EQ(object.refs, 2u);
  }
  // first and moved each gave back one reference at the end of the block, 2 to 0; copy and other
  // were empty.
  EXPECT_EQ(object.refs, 0u);
}

TEST(HostHeader, TextsGoBetweenUtf8AndBstr) {
  struct Case {
    const char* utf8;
    std::u16string utf16;
  } cases[] = {
      {"", u""},
      {"plain", u"plain"},
      {"Grüße – €", u"Gr\u00FC\u00DFe \u2013 \u20AC"},
      {"\xF0\x9F\x91\x8B", u"\U0001F44B"},  // a surrogate pair
  };
  for (const Case& c : cases) {
    Bstr b(c.utf8);
    // The length comes from the BSTR itself, not from a search for the terminator.
    EXPECT_EQ(std::u16string(b.get(), SysStringLen(b.get())), c.utf16) << c.utf8;
    EXPECT_EQ(b.Utf8(), c.utf8);
  }
  const char16_t lone[] = {u'a', 0xD800, u'b'};
  // Half a surrogate pair becomes U+FFFD, three bytes in UTF-8. The literal is split because
  // "\xBDb" would read the b as another hex digit.
  EXPECT_EQ(quillpost::ToUtf8(lone, 3), "a\xEF\xBF\xBD" "b");
  EXPECT_EQ(quillpost::ToUtf16("a\xFF"), u"a\uFFFD");
  EXPECT_EQ(Bstr().Utf8(), "");
}

TEST(HostHeader, ErrorTextGivesTheDescriptionAndTheStatus) {
  // Has to run before an error info is set: without one the text is the status alone.
  EXPECT_EQ(quillpost::ErrorText(E_FAIL), "0x80004005");
  ComPtr<ICreateErrorInfo> create;
  ASSERT_EQ(CreateErrorInfo(create.put()), S_OK);
  Bstr description("Mail Server: -ERR no\r\n");
  create->SetDescription(description.get());
  ComPtr<IErrorInfo> info;
  ASSERT_EQ(create.As(IID_IErrorInfo, &info), S_OK);
  SetErrorInfo(0, info.get());
  // The line end of the description is dropped and the status follows in brackets.
  EXPECT_EQ(quillpost::ErrorText(static_cast<HRESULT>(0x80020009)), "Mail Server: -ERR no (0x80020009)");
  EXPECT_EQ(quillpost::ErrorText(E_FAIL), "0x80004005") << "the error info was taken";
}

// Pins the numbers, so a changed or reordered constant fails here.
TEST(HostHeader, NamesTheValuesOfTheServerSettings) {
  EXPECT_EQ(quillpost::Pop3, 0);
  EXPECT_EQ(quillpost::Imap4, 1);
  EXPECT_EQ(quillpost::ExchangeEWS, 2);
  EXPECT_EQ(quillpost::ExchangeWebDAV, 3);
  EXPECT_EQ(quillpost::MsGraphApi, 4);
  EXPECT_EQ(quillpost::AuthLogin, 0);
  EXPECT_EQ(quillpost::AuthCRAM5, 1);
  EXPECT_EQ(quillpost::AuthNTLM, 2);
  EXPECT_EQ(quillpost::AuthXOAUTH2, 3);
  EXPECT_EQ(quillpost::ConnectSSLAuto, 0);
  EXPECT_EQ(quillpost::ConnectSSL, 1);
  EXPECT_EQ(quillpost::ConnectTLS, 2);
  EXPECT_EQ(quillpost::Socks4, 0);
  EXPECT_EQ(quillpost::Socks5, 1);
  EXPECT_EQ(quillpost::Http, 2);
}

}  // namespace
