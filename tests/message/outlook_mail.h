// Reading a Mail loaded from an Outlook message, for the .msg tests.
#pragma once

#include <string>
#include <vector>

#include "tests/message/message_fixture.h"

namespace qp::test {

// Loads Outlook message bytes into a mail object with LoadOMSG and turns what that object exposes
// into plain strings, or a vector of attachment pointers, that a test can compare directly. A test
// gets its mail from FromMsg and passes it to the static helpers; Content works on one attachment
// taken from Attachments. The helpers keep no state, so they can be called in whatever order suits
// the test.
class OutlookMailTest : public MessageTest {
 protected:
  // The mail comes back even when want is a failure code, so a test can still look at the object
  // after a refused load.
  ComPtr<IMail> FromMsg(const std::string& bytes, HRESULT want = S_OK) {
    auto mail = New<IMail>(CLSID_Mail, IID_IMail);
    EXPECT_EQ(want, mail->LoadOMSG(Var::Bytes(bytes).v));
    return mail;
  }
  static std::string Text(IMail* mail, HRESULT (STDMETHODCALLTYPE IMail::*getter)(BSTR*)) {
    BSTR text = nullptr;
    EXPECT_EQ((mail->*getter)(&text), S_OK);
    return Take(text);
  }
  // "key: value" lines of the header collection, joined with "\n".
  static std::string HeaderLines(IMail* mail) {
    ComPtr<IHeaderCollection> headers;
    EXPECT_EQ(mail->get_Headers(headers.put()), S_OK);
    LONG count = 0;
    headers->get_Count(&count);
    std::string out;
    for (LONG i = 0; i < count; ++i) {
      ComPtr<IHeaderItem> item;
      headers->Item(i, item.put());
      BSTR key = nullptr, value = nullptr;
      item->get_HeaderKey(&key);
      item->get_HeaderValue(&value);
      // Each line ends with "\n", the last one included: A=1 and B=2 give "A: 1\nB: 2\n".
      out += Take(key) + ": " + Take(value) + "\n";
    }
    return out;
  }
  static std::vector<ComPtr<IAttachment>> Attachments(IMail* mail) {
    ComPtr<IAttachmentCollection> list;
    EXPECT_EQ(mail->get_AttachmentList(list.put()), S_OK);
    LONG count = 0;
    list->get_Count(&count);
    std::vector<ComPtr<IAttachment>> out(static_cast<size_t>(count));
    for (LONG i = 0; i < count; ++i) list->get_Item(i, out[static_cast<size_t>(i)].put());
    return out;
  }
  static std::string Content(IAttachment* a) {
    Var content;
    a->get_Content(&content.v);
    return BytesOf(content.v);
  }
  static std::string MailContent(IMail* mail) {
    Var content;
    mail->get_Content(&content.v);
    return BytesOf(content.v);
  }
  static std::string Addresses(IMail* mail, HRESULT (STDMETHODCALLTYPE IMail::*getter)(IAddressCollection**)) {
    ComPtr<IAddressCollection> list;
    EXPECT_EQ((mail->*getter)(list.put()), S_OK);
    LONG count = 0;
    list->get_Count(&count);
    std::string out;
    for (LONG i = 0; i < count; ++i) {
      ComPtr<IMailAddress> a;
      list->get_Item(i, a.put());
      BSTR name = nullptr, address = nullptr;
      a->get_Name(&name);
      a->get_Address(&address);
      // Even an entry with no name and no address adds "<>", so out is empty only before the first
      // entry: two entries read "Ann<a@x>,Bob<b@x>".
      out += (out.empty() ? "" : ",") + Take(name) + "<" + Take(address) + ">";
    }
    return out;
  }
};

}  // namespace qp::test
