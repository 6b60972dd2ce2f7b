// Listing, search and retrieval against a real Dovecot over POP3 and IMAP4:
// what the client lists is checked against doveadm, what it downloads
// against the bytes seeded.
#include <fcntl.h>
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "QuillpostObj.h"
#include "base/byte_variant.h"
#include "base/string_convert.h"
#include "client/mail_client.h"
#include "frame/com_ptr.h"
#include "tests/client/support/client_session.h"
#include "tests/client/support/event_sink.h"
#include "tests/client/support/script_host.h"
#include "tests/support/peers_dovecot.h"
#include "tests/support/test_support.h"

namespace {

using qp::frame::ComPtr;
using qp::test::Long;
using qp::test::ScriptHost;
using qp::test::Text;

// Seeded messages: dot-leading lines (a lone "." among them), 8-bit body,
// empty body, a plain one, and one past the first buffer size.
std::vector<std::string> Seeds() {
  std::string big = "From: big@example.com\r\nTo: bob@example.com\r\nSubject: big\r\n\r\n";
  // Every seventh line starts with a dot, so POP3 dot stuffing occurs throughout the 1.5 MiB and
  // meets many different buffer positions.
  for (int i = 0; big.size() < 1536 * 1024; ++i) big += (i % 7 == 0 ? ".line " : "line ") + std::to_string(i) + " 0123456789abcdefghijklmnopqrstuvwxyz\r\n";
  std::string eight = "From: eight@example.com\r\nTo: bob@example.com\r\nSubject: eight\r\n"
                      "Content-Type: text/plain; charset=iso-8859-1\r\nContent-Transfer-Encoding: 8bit\r\n\r\n";
  // The 128 byte values from 0x80 to 0xFF appear once each in a row, which is not valid UTF-8. A
  // conversion of the text anywhere on the way would change them.
  for (int c = 0x80; c < 0x100; ++c) eight.push_back(static_cast<char>(c));
  eight += "\r\n\xe9t\xe9\r\n";
  // The order is part of the checks: the message at position i is stored as UID i + 1, and the
  // expected UID lists and the read flags below rely on it. A new message belongs at the end, and
  // the lists that name every UID then need it too.
  return {
      "From: ann@example.com\r\nTo: bob@example.com\r\nCc: carl@example.com\r\nSubject: dots\r\n"
      "X-Mailer: Tool\r\n\r\n.leading\r\n..double\r\n.\r\n...\r\nend\r\n",
      eight,
      "From: ann@example.com\r\nTo: dave@example.com\r\nSubject: empty\r\n\r\n",
      "From: zed@example.com\r\nTo: bob@example.com\r\nSubject: hello there\r\n\r\nthe body says kumquat\r\n",
      big,
  };
}

// The blank line belongs to the header, hence the 4 for its two line ends. The message must
// contain one.
std::string HeaderOf(const std::string& message) { return message.substr(0, message.find("\r\n\r\n") + 4); }

// A plain copy of the properties compared with the server's view, so that checks need no further
// COM calls or string cleanup.
struct Listed {
  std::string uid;
  LONG index = 0;
  LONG size = 0;
  std::string flags;
  bool read = false;
};

// Takes over the string and frees it, so the caller must not use it afterwards. 65001 is the code
// page of UTF-8, and a null string gives an empty one.
std::string Utf8(BSTR text) {
  std::string out = text ? BstrToString(text, 65001) : std::string();
  SysFreeString(text);
  return out;
}

std::vector<ComPtr<IMailInfo>> InfosOf(VARIANT& array) {
  std::vector<ComPtr<IMailInfo>> infos;
  EXPECT_EQ(array.vt, VT_ARRAY | VT_VARIANT);
  // An empty array has the upper bound -1, so the loop does not run and the result is empty.
  LONG upper = -1;
  SafeArrayGetUBound(array.parray, 1, &upper);
  VARIANT* items = nullptr;
  SafeArrayAccessData(array.parray, reinterpret_cast<void**>(&items));
  for (LONG i = 0; i <= upper; ++i) {
    ComPtr<IMailInfo> info;
    EXPECT_EQ(items[i].pdispVal->QueryInterface(IID_IMailInfo, info.put_void()), S_OK);
    // The smart pointer holds its own reference. The returned list stays usable after the caller
    // clears the array.
    infos.push_back(info);
  }
  SafeArrayUnaccessData(array.parray);
  return infos;
}

Listed Describe(IMailInfo* info) {
  Listed l;
  BSTR text = nullptr;
  info->get_UIDL(&text);
  l.uid = Utf8(text);
  // Utf8 has freed the previous string. Resetting the pointer keeps a getter that sets nothing
  // from having the same string freed twice.
  text = nullptr;
  info->get_IMAP4Flags(&text);
  l.flags = Utf8(text);
  info->get_Index(&l.index);
  info->get_Size(&l.size);
  VARIANT_BOOL read = 0;
  info->get_Read(&read);
  // VARIANT_TRUE is -1 and not 1, so the value is compared with the constant.
  l.read = read == VARIANT_TRUE;
  return l;
}

std::string BytesOf(const VARIANT& v) {
  BYTE* bytes = nullptr;
  DWORD count = 0;
  EXPECT_TRUE(VariantToBytes(&v, &bytes, &count));
  // Copies by count, since the content may hold NUL bytes and is not a terminated string. The
  // buffer is the caller's to free.
  std::string out(reinterpret_cast<char*>(bytes), count);
  std::free(bytes);
  return out;
}

std::string ContentOf(IMail* mail) {
  VARIANT v;
  VariantInit(&v);
  EXPECT_EQ(mail->get_Content(&v), S_OK);
  std::string out = BytesOf(v);
  VariantClear(&v);
  return out;
}

class ListingDovecotTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(session_.Open());
    std::string error;
    ASSERT_TRUE(dovecot_.Start(&error)) << error;
    seeds_ = Seeds();
    // Messages are saved one by one in list order, which gives them the UIDs 1 to 5 that the flags
    // command below relies on.
    for (const std::string& seed : seeds_) ASSERT_TRUE(dovecot_.SaveMessage("alice", seed));
    // The 8-bit and the plain message are read; one is flagged for search.
    ASSERT_EQ(dovecot_.Doveadm({"flags", "add", "-u", "alice", "\\Seen", "mailbox", "INBOX", "uid", "2,4"}), 0);
  }
  void TearDown() override {
    // Events are disconnected while the client still exists, and the server is stopped last, after
    // the session is gone.
    sink_.Unadvise();
    session_.Drop();
    dovecot_.Stop();
  }

  // Each connect is made by a new client, its events going to sink_.
  void Connect(LONG protocol) {
    // The sink is still attached to the client of the previous Connect. It has to be released
    // before NewClient replaces that client, and it can be attached again only once the new one is
    // there.
    sink_.Unadvise();
    ASSERT_NO_FATAL_FAILURE(session_.NewClient());
    ASSERT_TRUE(sink_.Advise(client_.get()));
    int port = protocol == kProtocolPop3 ? dovecot_.Pop3Port() : dovecot_.ImapPort();
    auto settings = qp::test::ClientSession::Settings("127.0.0.1", port, protocol);
    ASSERT_EQ(session_.Connect(settings.get()), S_OK) << host_->description;
    // Until the guard looks at the transport itself, an open connection is
    // shown to it the way the client's own tests do.
    auto* impl = session_.impl;
    // Only the descriptor's number is needed, so a read-only /dev/null serves and no mail traffic
    // goes through it.
    if (impl->m_Socket < 0 && impl->m_Transport.IsOpen()) impl->m_Socket = ::open("/dev/null", O_RDONLY);
  }

  std::vector<ComPtr<IMailInfo>> List() {
    VARIANT v;
    VariantInit(&v);
    HRESULT hr = client_->GetMailInfos(&v);
    EXPECT_EQ(hr, S_OK) << host_->Get("LastErrorDescription");
    // A failed listing is recorded above but does not stop the test. Callers get an empty list and
    // have to check its size before they index it.
    if (FAILED(hr)) return {};
    std::vector<ComPtr<IMailInfo>> infos = InfosOf(v);
    VariantClear(&v);
    return infos;
  }

  // doveadm's view: uid -> fields.
  std::map<std::string, std::map<std::string, std::string>> Doveadm(const char* fields) {
    std::string out;
    EXPECT_EQ(dovecot_.Doveadm({"fetch", "-u", "alice", fields, "mailbox", "INBOX", "all"}, &out), 0);
    std::map<std::string, std::map<std::string, std::string>> result;
    std::map<std::string, std::string> current;
    size_t start = 0;
    while (start < out.size()) {
      // The last line may lack a line feed. It then runs to the end of the text, and start is set
      // there to end the loop.
      size_t lf = out.find('\n', start);
      std::string line = out.substr(start, lf == std::string::npos ? std::string::npos : lf - start);
      start = lf == std::string::npos ? out.size() : lf + 1;
      size_t colon = line.find(": ");
      // A form feed stands between messages in this output. It is skipped and not used as the
      // separator, since the uid key below already marks a new message.
      if (line == "\f" || line.empty()) continue;
      if (colon == std::string::npos) continue;
      std::string key = line.substr(0, colon);
      // A second uid line closes the record collected so far. This works only if uid is the first
      // of the fields asked for, as it is in both callers: with "size.virtual uid" a size would be
      // filed under the message before it.
      if (key == "uid" && !current.empty()) {
        result[current["uid"]] = current;
        current.clear();
      }
      current[key] = line.substr(colon + 2);
    }
    // No further uid line follows the last message, so its record is stored here.
    if (!current.empty()) result[current["uid"]] = current;
    return result;
  }

  std::vector<std::string> Uids(const std::vector<ComPtr<IMailInfo>>& infos) {
    std::vector<std::string> uids;
    for (const auto& info : infos) uids.push_back(Describe(info.get()).uid);
    return uids;
  }

  size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    // The search goes on one character after each hit, so overlapping matches count too: "aa" is
    // found twice in "aaa".
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  }

  // Has to be declared before client_ and host_, which are references to its members. Because they
  // are references, they show the new client after each NewClient without being set again.
  qp::test::ClientSession session_;
  qp::test::DovecotPeer dovecot_;
  // The session's members under the names the tests use.
  ComPtr<IMailClient>& client_ = session_.client;
  std::unique_ptr<ScriptHost>& host_ = session_.host;
  qp::test::EventSink sink_;
  std::vector<std::string> seeds_;
};

TEST_F(ListingDovecotTest, Imap4ListingMatchesDoveadmAndIsCached) {
  Connect(kProtocolImap4);
  auto infos = List();
  // size.virtual counts line ends as CRLF, the form in which the message is sent, so it can be
  // compared with the size listed over IMAP.
  auto truth = Doveadm("uid size.virtual flags");
  ASSERT_EQ(infos.size(), seeds_.size());
  for (size_t i = 0; i < infos.size(); ++i) {
    Listed l = Describe(infos[i].get());
    SCOPED_TRACE(l.uid);
    // Checked before the lookups below, because indexing the map with an unknown UID would quietly
    // add an empty record.
    ASSERT_TRUE(truth.count(l.uid));
    EXPECT_EQ(l.index, static_cast<LONG>(i + 1));
    EXPECT_EQ(std::to_string(l.size), truth[l.uid]["size.virtual"]);
    bool seen = truth[l.uid]["flags"].find("\\Seen") != std::string::npos;
    EXPECT_EQ(l.read, seen);
    // The listed flags are in upper case, "\SEEN" for the server's "\Seen". The text and the read
    // property must tell the same story.
    EXPECT_EQ(l.flags.find("\\SEEN") != std::string::npos, seen) << l.flags;
  }
  // The second listing is the cached one: same objects, no new FETCH.
  std::string before = host_->Get("Conversation");
  auto again = List();
  ASSERT_EQ(again.size(), infos.size());
  // Compares addresses, not contents: the cached listing returns the same objects, and the count
  // of FETCH in the conversation does not grow.
  EXPECT_EQ(again[0].get(), infos[0].get());
  EXPECT_EQ(Count(host_->Get("Conversation"), " FETCH "), Count(before, " FETCH "));

  LONG count = 0;
  EXPECT_EQ(client_->GetMailCount(&count), S_OK);
  EXPECT_EQ(count, static_cast<LONG>(seeds_.size()));

  ComPtr<IMailInfoCollection> collection;
  ASSERT_EQ(client_->GetMailInfoList(collection.put()), S_OK);
  LONG n = 0;
  collection->get_Count(&n);
  EXPECT_EQ(n, static_cast<LONG>(seeds_.size()));
}

TEST_F(ListingDovecotTest, Pop3ListingMatchesDoveadm) {
  Connect(kProtocolPop3);
  auto infos = List();
  auto truth = Doveadm("uid size.virtual pop3.uidl");
  ASSERT_EQ(infos.size(), seeds_.size());
  std::set<std::string> uidls;
  for (size_t i = 0; i < infos.size(); ++i) {
    Listed l = Describe(infos[i].get());
    EXPECT_EQ(l.index, static_cast<LONG>(i + 1));
    // A POP3 listing shows the UIDL and not the mailbox UID. The server's record is therefore
    // found by position, which works because the seeds have the UIDs 1 to 5 without gaps.
    std::string uid = std::to_string(i + 1);
    EXPECT_EQ(std::to_string(l.size), truth[uid]["size.virtual"]);
    // The server may report an empty value here. Then there is nothing to compare with, and only
    // the checks for a filled and unique UIDL remain.
    if (!truth[uid]["pop3.uidl"].empty()) {
      EXPECT_EQ(l.uid, truth[uid]["pop3.uidl"]);
    }
    EXPECT_FALSE(l.uid.empty());
    uidls.insert(l.uid);
    // POP3 has no read flag. Every message is listed as read, though only 2 and 4 are marked so on
    // the server.
    EXPECT_TRUE(l.read);
  }
  EXPECT_EQ(uidls.size(), infos.size());
  LONG count = 0;
  EXPECT_EQ(client_->GetMailCount(&count), S_OK);
  EXPECT_EQ(count, static_cast<LONG>(seeds_.size()));
  // No search over POP3.
  HRESULT hr = host_->Call("SearchMail", {Text("ALL")});
  // Called through the script interface, a failure comes back as this general code. The reason is
  // in LastErrorDescription.
  EXPECT_EQ(hr, DISP_E_EXCEPTION);
  EXPECT_EQ(host_->Get("LastErrorDescription"),
            "Mail Server: -ERR POP3 protocol doesn't support the operation(SearchMail)!\r\n");
}

TEST_F(ListingDovecotTest, DownloadsEqualTheSeededBytes) {
  for (LONG protocol : {kProtocolPop3, kProtocolImap4}) {
    SCOPED_TRACE(protocol == kProtocolPop3 ? "POP3" : "IMAP4");
    // Both rounds use the same mailbox and seeds, each with a new client, so the two protocols
    // must deliver identical bytes.
    Connect(protocol);
    auto infos = List();
    ASSERT_EQ(infos.size(), seeds_.size());
    for (size_t i = 0; i < infos.size(); ++i) {
      SCOPED_TRACE(i);
      // Cleared for each message, since the progress count starts again with every download.
      sink_.events.clear();
      ComPtr<IMail> mail;
      ASSERT_EQ(client_->GetMail(infos[i].get(), mail.put()), S_OK) << host_->Get("LastErrorDescription");
      // Compared as a truth value so that a mismatch prints the two sizes and not 1.5 MiB of text.
      EXPECT_TRUE(ContentOf(mail.get()) == seeds_[i]) << ContentOf(mail.get()).size() << " vs " << seeds_[i].size();
      // Progress: the last report counts every byte of the message (POP3
      // also its stuffed dots), and its total is never below the count.
      LONG received = 0, total = 0;
      for (const auto& e : sink_.events) {
        if (e.name != "OnReceivingDataStream") continue;
        // The recorded argument has three characters in front of its number, which are cut off
        // before the conversion.
        LONG now = std::stol(e.args[1].substr(3));
        // Each report has to be larger than the one before, and the first one above zero. A
        // repeated count would fail here.
        EXPECT_GT(now, received);
        received = now;
        total = std::stol(e.args[2].substr(3));
      }
      // Not an equality: over POP3 the stuffed dots are received as well, so the count can exceed
      // the size of the seed.
      EXPECT_GE(received, static_cast<LONG>(seeds_[i].size()));
      EXPECT_GE(total, received);
      VARIANT header;
      VariantInit(&header);
      ASSERT_EQ(client_->GetMailHeader(infos[i].get(), &header), S_OK);
      // The header comes with its closing blank line and without any byte of the body.
      EXPECT_EQ(BytesOf(header), HeaderOf(seeds_[i]));
      VariantClear(&header);
    }
    for (VARIANT_BOOL headerOnly : {VARIANT_FALSE, VARIANT_TRUE}) {
      VARIANT all;
      VariantInit(&all);
      ASSERT_EQ(client_->FetchMails(headerOnly, &all), S_OK) << host_->Get("LastErrorDescription");
      LONG upper = -1;
      SafeArrayGetUBound(all.parray, 1, &upper);
      // The array has to hold one object for each seed, which is what allows k to index both
      // below.
      ASSERT_EQ(upper + 1, static_cast<LONG>(seeds_.size()));
      VARIANT* items = nullptr;
      SafeArrayAccessData(all.parray, reinterpret_cast<void**>(&items));
      for (LONG k = 0; k <= upper; ++k) {
        ComPtr<IMail> mail;
        ASSERT_EQ(items[k].pdispVal->QueryInterface(IID_IMail, mail.put_void()), S_OK);
        // Element k belongs to the seed at position k, so the batch must keep the order of the
        // listing.
        std::string want = headerOnly == VARIANT_TRUE ? HeaderOf(seeds_[k]) : seeds_[k];
        EXPECT_TRUE(ContentOf(mail.get()) == want) << k;
      }
      SafeArrayUnaccessData(all.parray);
      VariantClear(&all);
    }
  }
}

TEST_F(ListingDovecotTest, Pop3StuffedDotsKeptWhenAsked) {
  Connect(kProtocolPop3);
  // Set after connecting and before the download. The lines then stay as POP3 sent them, one dot
  // longer than seeded: ".leading" is "..leading" and the lone "." is "..".
  ASSERT_EQ(host_->Put("RemoveDoubleDot", qp::test::Bool(VARIANT_FALSE)), S_OK);
  auto infos = List();
  ASSERT_FALSE(infos.empty());
  ComPtr<IMail> mail;
  ASSERT_EQ(client_->GetMail(infos[0].get(), mail.put()), S_OK);
  EXPECT_NE(ContentOf(mail.get()).find("\r\n..leading\r\n...double\r\n..\r\n....\r\n"), std::string::npos);
}

TEST_F(ListingDovecotTest, SearchAndFilters) {
  Connect(kProtocolImap4);
  auto uidsOf = [&](const char* condition) {
    VARIANT found;
    VariantInit(&found);
    BSTR text = SysAllocString(qp::test::U16(condition).c_str());
    HRESULT hr = client_->SearchMail(text, &found);
    // The string belongs to the caller, so it is freed here whether or not the search succeeded.
    SysFreeString(text);
    EXPECT_EQ(hr, S_OK) << condition;
    if (FAILED(hr)) return std::vector<std::string>();
    auto infos = InfosOf(found);
    VariantClear(&found);
    return Uids(infos);
  };
  using V = std::vector<std::string>;
  EXPECT_EQ(uidsOf("ALL"), (V{"1", "2", "3", "4", "5"}));
  EXPECT_EQ(uidsOf("SUBJECT hello"), (V{"4"}));
  // UIDs 2 and 4 are read, which leaves 1, 3 and 5 as unread. Of these, 1 and 3 are from ann.
  EXPECT_EQ(uidsOf("UNSEEN FROM ann"), (V{"1", "3"}));
  // A search without a hit is a success with an empty array, not an error.
  EXPECT_EQ(uidsOf("SUBJECT nothing-like-this"), V{});

  ComPtr<IGetMailInfosParamType> param;
  ASSERT_EQ(client_->get_GetMailInfosParam(param.put()), S_OK);
  // Wraps the client's parameter object so that the rows below can set its properties by name.
  ScriptHost filter(param.get());
  struct Case {
    const char* property;
    VARIANT value;
    LONG options;
    V uids;
  };
  // The options decide which filters are used. The text filters run with 1, while UIDRange needs
  // 0x10 and SeqRange 0x8. In the rows with 0x2 and 0x4 the range covers the whole mailbox, and
  // the read state alone selects the messages.
  std::vector<Case> cases = {
      {"SenderContains", Text("ann"), 1, {"1", "3"}},
      {"SubjectContains", Text("hello"), 1, {"4"}},
      {"ToContains", Text("dave"), 1, {"3"}},
      {"CcContains", Text("carl"), 1, {"1"}},
      {"ToOrCcContains", Text("carl"), 1, {"1"}},
      {"BodyContains", Text("kumquat"), 1, {"4"}},
      {"SubjectOrBodyContains", Text("kumquat"), 1, {"4"}},
      {"HeaderContains", Text("X-Mailer: Tool"), 1, {"1"}},
      {"UIDRange", Text("2:3"), 0x10, {"2", "3"}},
      {"SeqRange", Text("4:*"), 0x8, {"4", "5"}},
      {"SeqRange", Text("1:*"), 0x2, {"1", "3", "5"}},  // unread only
      {"SeqRange", Text("1:*"), 0x4, {"2", "4"}},       // read only
      {"DateRangeSINCE", qp::test::Var().v, 0x40, {"1", "2", "3", "4", "5"}},
  };
  // The date value is filled in by hand, through back(), so the date row has to stay the last one
  // in the table.
  cases.back().value.vt = VT_DATE;
  cases.back().value.date = 36526;  // 1 January 2000
  for (Case& c : cases) {
    SCOPED_TRACE(c.property);
    // Clears the property set by the row before. Without this the filters would add up from row to
    // row.
    ASSERT_EQ(filter.Call("Reset", {}), S_OK);
    ASSERT_EQ(filter.Put(c.property, c.value), S_OK);
    ASSERT_EQ(filter.Put("GetMailInfosOptions", Long(c.options)), S_OK);
    // Set after the other properties and before List, because a repeated listing can otherwise be
    // answered from the cache.
    ASSERT_EQ(filter.Put("ValueChanged", qp::test::Bool(VARIANT_TRUE)), S_OK);
    EXPECT_EQ(Uids(List()), c.uids);
  }
}

TEST_F(ListingDovecotTest, TwentyMegabyteAttachment) {
  std::string message =
      "From: big@example.com\r\nTo: bob@example.com\r\nSubject: attachment\r\nMIME-Version: 1.0\r\n"
      "Content-Type: multipart/mixed; boundary=\"b\"\r\n\r\n--b\r\nContent-Type: text/plain\r\n\r\nsee it\r\n"
      "--b\r\nContent-Type: application/octet-stream\r\nContent-Transfer-Encoding: base64\r\n\r\n";
  const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string line(76, 'A');
  for (size_t n = 0; message.size() < 20u * 1024 * 1024; ++n) {
    for (size_t k = 0; k < line.size(); ++k) line[k] = alphabet[(n * 7 + k * 13) % 64];
    message += line + "\r\n";
  }
  message += "--b--\r\n";
  // Saved after the seeds, so it is the last entry of the listing. That is why the size is one
  // more and back() finds it below.
  ASSERT_TRUE(dovecot_.SaveMessage("alice", message));
  for (LONG protocol : {kProtocolPop3, kProtocolImap4}) {
    SCOPED_TRACE(protocol == kProtocolPop3 ? "POP3" : "IMAP4");
    Connect(protocol);
    auto infos = List();
    ASSERT_EQ(infos.size(), seeds_.size() + 1);
    ComPtr<IMail> mail;
    ASSERT_EQ(client_->GetMail(infos.back().get(), mail.put()), S_OK) << host_->Get("LastErrorDescription");
    // The comparison covers the more than 20 MiB byte for byte, and a failure does not print them.
    EXPECT_TRUE(ContentOf(mail.get()) == message);
  }
}

}  // namespace
