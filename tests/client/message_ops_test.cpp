// Message operations, quit and append of the client against scripted POP3
// and IMAP4 servers: the exact commands and what they change in the listed
// MailInfo, and the replies a real server gives only rarely (a tagged
// refusal in place of APPEND's "+", untagged lines before it).
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "QuillpostObj.h"
#include "base/byte_variant.h"
#include "client/imap_append.h"
#include "client/mail_client.h"
#include "client/message_ops.h"
#include "frame/com_ptr.h"
#include "tests/client/support/event_sink.h"
#include "tests/client/support/mail_listing.h"
#include "tests/client/support/script_host.h"
#include "tests/client/support/scripted_client_test.h"
#include "tests/support/scripted_server.h"
#include "tests/support/test_support.h"

namespace {

using qp::frame::ComPtr;
using qp::test::Object;
using qp::test::ScriptedServer;
using qp::test::Text;
using S = ScriptedServer;

// Returns the flag text as UTF-8. The getter hands out a BSTR that the caller frees. A null BSTR
// reads as an empty string, so a null and an empty flag list compare equal here, and SysFreeString
// accepts the null.
std::string FlagsOf(IMailInfo* info) {
  BSTR text = nullptr;
  info->get_IMAP4Flags(&text);
  std::string out = text ? qp::test::U8(text) : "";
  SysFreeString(text);
  return out;
}

// Picks the property by the argument: true asks for Deleted, false for Read. Only VARIANT_TRUE
// (-1) counts as set, so a getter answering 1 would show up as false.
bool Flag(IMailInfo* info, bool deleted) {
  VARIANT_BOOL value = 0;
  deleted ? info->get_Deleted(&value) : info->get_Read(&value);
  return value == VARIANT_TRUE;
}

// Each test scripts the server's side with Connect, mostly fetches its MailInfo objects with List,
// then calls the client either through its interface (client_) or by name (host_). impl_ gives
// access to the error text and the state behind the interface. IMAP4 scripts begin at tag A0003,
// because connecting has already used the first two.
class MessageOpsTest : public qp::test::ScriptedClientTest {
 protected:
  void Connect(LONG protocol, std::vector<S::Step> script) {
    // A fatal failure inside a helper only returns from that helper, so the macro is needed to
    // stop here before impl_ is used.
    ASSERT_NO_FATAL_FAILURE(ConnectScripted(protocol, std::move(script)));
    // Assigned once the connection stands, so it governs the dialogue of the test and not the
    // login.
    impl_->m_Timeout = 5;
  }

  // Fatal assertions need a void function, so a failed listing is only recorded and the vector may
  // come back empty. Callers therefore assert its size before they index it.
  std::vector<ComPtr<IMailInfo>> List() {
    std::vector<ComPtr<IMailInfo>> infos;
    EXPECT_EQ(qp::test::ListMailInfos(client_.get(), &infos), S_OK) << impl_->m_LastErrorDescription;
    return infos;
  }

  ComPtr<IImap4Folder> Folder(const char* serverPath) { return qp::test::Imap4FolderAt(serverPath); }

  // The listing steps, which use up tags A0003 and A0004. The UIDs 7 and 9 differ from the
  // sequence numbers 1 and 2, so a command that sent the wrong kind of number would not match its
  // script line.
  static std::vector<S::Step> ImapListing() {
    return {S::Expect("A0003 SELECT \"INBOX\"\r\n"), S::Send("* 2 EXISTS\r\nA0003 OK\r\n"),
            S::Expect("A0004 FETCH 1:* (UID RFC822.SIZE FLAGS)\r\n"),
            S::Send("* 1 FETCH (UID 7 RFC822.SIZE 60 FLAGS (\\Seen \\Flagged))\r\n"
                    "* 2 FETCH (UID 9 RFC822.SIZE 5 FLAGS (\\Deleted))\r\nA0004 OK\r\n")};
  }
};

// After a listing no SELECT goes out, yet each operation uses up a tag for
// it; the MailInfo follows every change; a refused COPY sends no STORE;
// Quit expunges before LOGOUT.
TEST_F(MessageOpsTest, Imap4OperationsAfterAListing) {
  std::vector<S::Step> script = ImapListing();
  // The tags count what the calls use up. After A0004 the first change takes A0005 for the unsent
  // SELECT and goes out as A0006; a Move that succeeds takes four, A0015 to A0018. NOOP, EXPUNGE
  // and LOGOUT take one each. Calls that send nothing take no tag: the second Undelete and the
  // refused flag text leave no gap between A0010, A0012 and A0014.
  std::vector<S::Step> ops = {
      S::Expect("A0006 UID STORE 7 -FLAGS.SILENT (\\Seen)\r\n"), S::Send("A0006 OK\r\n"),
      S::Expect("A0008 UID STORE 7 +FLAGS.SILENT (\\Deleted)\r\n"), S::Send("* 1 FETCH (FLAGS ())\r\nA0008 OK\r\n"),
      S::Expect("A0010 UID STORE 9 -FLAGS.SILENT (\\Deleted)\r\n"), S::Send("A0010 OK\r\n"),
      S::Expect("A0012 UID STORE 9 FLAGS.SILENT (\\Answered $Work)\r\n"), S::Send("A0012 OK\r\n"),
      S::Expect("A0014 UID COPY 9 \"Ab\\\\c \\\"d\\\"\"\r\n"), S::Send("A0014 NO [TRYCREATE] no such\r\n"),
      S::Expect("A0016 UID COPY 9 \"Archive/2024\"\r\n"), S::Send("A0016 OK\r\n"),
      S::Expect("A0018 UID STORE 9 +FLAGS.SILENT (\\Deleted)\r\n"), S::Send("A0018 OK\r\n"),
      S::Expect("A0020 STORE 1:* -FLAGS.SILENT (\\Deleted)\r\n"), S::Send("A0020 OK\r\n"),
      S::Expect("A0021 NOOP\r\n"), S::Send("A0021 OK\r\n"),
      S::Expect("A0022 EXPUNGE\r\n"), S::Send("A0022 OK\r\n"),
      S::Expect("A0023 LOGOUT\r\n"), S::Send("* BYE\r\nA0023 OK\r\n"),
  };
  script.insert(script.end(), ops.begin(), ops.end());
  Connect(kProtocolImap4, script);
  auto infos = List();
  ASSERT_EQ(infos.size(), 2u);
  // Borrowed pointers: infos holds the references and must live as long as these are used.
  IMailInfo* seen = infos[0].get();
  IMailInfo* deleted = infos[1].get();

  EXPECT_EQ(client_->MarkAsRead(seen, VARIANT_TRUE), S_OK) << "already read: nothing sent";
  // VARIANT_TRUE is -1, so 1 is taken as false and the message is marked unread, which is why
  // A0006 removes \Seen.
  EXPECT_EQ(client_->MarkAsRead(seen, 1), S_OK) << "only -1 means true";
  // The server wrote \Flagged, but listed flags are held in upper case. Words added later keep the
  // case they were given, as the next flag text shows.
  EXPECT_EQ(FlagsOf(seen), "(\\FLAGGED)");
  EXPECT_FALSE(Flag(seen, false));
  EXPECT_EQ(client_->Delete(seen), S_OK);
  // The server's untagged FETCH with an empty flag list, sent before A0008 OK, does not overwrite
  // this text: the change comes from the operation itself.
  EXPECT_EQ(FlagsOf(seen), "(\\FLAGGED \\Deleted)");
  EXPECT_TRUE(Flag(seen, true));
  EXPECT_EQ(client_->Undelete(deleted), S_OK);
  // The list held \DELETED in upper case, so the word is matched regardless of case. Removing the
  // last word leaves the parentheses.
  EXPECT_EQ(FlagsOf(deleted), "()");
  EXPECT_FALSE(Flag(deleted, true));
  EXPECT_EQ(client_->Undelete(deleted), S_OK) << "not deleted: nothing sent";
  EXPECT_EQ(host_->Call("ChangeMailFlags", {Object(deleted), Text("(\\Answered $Work)")}), S_OK);
  // The parentheses went out in the command, but the MailInfo keeps just the words between them.
  EXPECT_EQ(FlagsOf(deleted), "\\Answered $Work");
  EXPECT_EQ(host_->Call("ChangeMailFlags", {Object(deleted), Text("\\Seen {5}")}), DISP_E_EXCEPTION)
      << "a literal in the flags would swallow the next command";
  // Move is a COPY followed by a STORE that marks the original. In the quoted folder name each
  // backslash and each quote gets a backslash in front, so Ab\c "d" goes out with three added.
  EXPECT_EQ(client_->Move(deleted, Folder("Ab\\c \"d\"").get()), DISP_E_EXCEPTION);
  EXPECT_EQ(impl_->m_LastErrorDescription, "Mail Server: A0014 NO [TRYCREATE] no such\r\n");
  EXPECT_FALSE(Flag(deleted, true));
  EXPECT_EQ(client_->Move(deleted, Folder("Archive/2024").get()), S_OK);
  EXPECT_TRUE(Flag(deleted, true));
  // A single STORE over 1:* clears the mark on the server, and being .SILENT it brings back no
  // flags. The client must clear the mark in the MailInfo objects it handed out before, so the
  // first goes back from (\FLAGGED \Deleted) to (\FLAGGED).
  EXPECT_EQ(client_->Reset(), S_OK);
  EXPECT_FALSE(Flag(seen, true));
  EXPECT_FALSE(Flag(deleted, true));
  EXPECT_EQ(FlagsOf(seen), "(\\FLAGGED)");
  EXPECT_EQ(client_->NOOP(), S_OK);
  EXPECT_EQ(client_->Quit(), S_OK) << impl_->m_LastErrorDescription;
  EXPECT_EQ(host_->Get("Connected"), "FALSE");
  // A Win32 error is carried in the low word of the HRESULT: 0x2749 is 10057, not connected.
  EXPECT_EQ(client_->Quit(), HRESULT(0x80072749)) << "10057 after Quit";
}

// A null oInfo is error 87 for every operation that takes one.
TEST_F(MessageOpsTest, NullInfoGives87) {
  // The script has no steps, since the null must be refused before a command goes out.
  Connect(kProtocolImap4, {});
  struct Case { const char* method; std::vector<VARIANT> args; };
  for (const char* method : {"Delete", "Undelete", "MarkAsRead", "ChangeMailFlags", "Copy", "Move"}) {
    std::vector<VARIANT> args = {Object(nullptr)};
    std::string name = method;
    // The further arguments are valid ones, so that the null oInfo is the only reason for the
    // error.
    if (name == "MarkAsRead") args.push_back(qp::test::Bool(VARIANT_TRUE));
    if (name == "ChangeMailFlags") args.push_back(Text("\\Seen"));
    if (name == "Copy" || name == "Move") args.push_back(Object(Folder("X").get()));
    EXPECT_EQ(host_->Call(method, args), DISP_E_EXCEPTION) << method;
    // A call by name reports every failure as DISP_E_EXCEPTION; the real code is in scode, where
    // 0x57 is 87.
    EXPECT_EQ(static_cast<ULONG>(host_->scode), 0x80070057u) << method;
  }
}

// An item listed in INBOX names nothing in another selected folder.
TEST_F(MessageOpsTest, AnItemOfAnotherFolderIsRefused) {
  std::vector<S::Step> script = ImapListing();
  Connect(kProtocolImap4, script);
  auto infos = List();
  ASSERT_EQ(infos.size(), 2u);
  // What SelectFolder leaves behind for another folder.
  impl_->State().selectedFolderPath = "Other";
  impl_->State().mailListValid = false;
  // Called through the interface, an argument error comes back as its own HRESULT, while a
  // server's refusal comes back as DISP_E_EXCEPTION. The script ends with the listing, so this has
  // to be decided without traffic, and the mark must stay unset.
  EXPECT_EQ(client_->Delete(infos[0].get()), HRESULT(0x80070057));
  EXPECT_NE(impl_->m_LastErrorDescription.find("listed in the folder \"INBOX\""), std::string::npos)
      << impl_->m_LastErrorDescription;
  EXPECT_FALSE(Flag(infos[0].get(), true));
  // Reading it there would hand out another message's bytes: refused too.
  IMail* mail = nullptr;
  EXPECT_EQ(client_->GetMail(infos[0].get(), &mail), HRESULT(0x80070057));
  // A refused GetMail must leave the out pointer null, so the caller has nothing to release.
  EXPECT_EQ(mail, nullptr);
  EXPECT_NE(impl_->m_LastErrorDescription.find("GetMail [oInfo]: the message was listed"), std::string::npos)
      << impl_->m_LastErrorDescription;
  VARIANT header;
  VariantInit(&header);
  EXPECT_EQ(client_->GetMailHeader(infos[0].get(), &header), HRESULT(0x80070057));
}

// APPEND judged by the last line of the answer: a tagged NO is the
// server's refusal at once; untagged lines before "+" do not stop the
// literal. The dialogue stays in step for the next command.
TEST_F(MessageOpsTest, Imap4AppendAnswers) {
  // {5} counts the bytes of the message alone: two for ab, two for the line break, one for c. The
  // line break after c ends the command and is not part of the literal. In the first exchange the
  // literal must not follow, because the server never asked for it.
  Connect(kProtocolImap4, {
                              S::Expect("A0003 APPEND \"INBOX\" {5}\r\n"), S::Send("A0003 NO [OVERQUOTA] full\r\n"),
                              S::Expect("A0004 APPEND \"Sent/\xc3\xa9t\xc3\xa9\" (\\Seen) \"05-Mar-2024 13:04:05 -0000\" {5}\r\n"),
                              S::Send("* 3 EXISTS\r\n* 1 RECENT\r\n+ go\r\n"), S::Expect("ab\r\n"), S::Expect("c\r\n"),
                              S::Send("A0004 OK [APPENDUID 1 4] done\r\n"),
                              S::Expect("A0005 NOOP\r\n"), S::Send("A0005 OK\r\n"),
                          });
  VARIANT data;
  VariantInit(&data);
  ASSERT_TRUE(BytesToVariant("ab\r\nc", 5, &data));
  EXPECT_EQ(client_->Append(Folder("INBOX").get(), data), DISP_E_EXCEPTION);
  EXPECT_EQ(impl_->m_LastErrorDescription, "Mail Server: A0003 NO [OVERQUOTA] full\r\n");
  // 10060 is the socket timeout, which is what waiting on for a "+" after the tagged NO would end
  // in.
  EXPECT_NE(impl_->m_NativeErrorCode, 10060u);
  // The interface call above passes no flags or date, and its command has none. The back end takes
  // both and puts them between the folder name and the length.
  EXPECT_EQ(impl_->BackEnd().Append(Folder("Sent/\xc3\xa9t\xc3\xa9").get(), "ab\r\nc", "(\\Seen)",
                                   "05-Mar-2024 13:04:05 -0000"),
            true)
      << impl_->m_LastErrorDescription;
  // APPEND names its folder itself, so neither it nor the untagged EXISTS and RECENT lines may
  // make a folder count as selected.
  EXPECT_FALSE(impl_->State().folderSelected);
  EXPECT_EQ(client_->NOOP(), S_OK);
  // Frees the array that BytesToVariant put into the variant.
  VariantClear(&data);
}

// POP3: DELE by the server's number, RSET undoes every mark, QUIT ends;
// the IMAP4-only operations are refused without traffic.
TEST_F(MessageOpsTest, Pop3DeleteResetQuit) {
  // The server's numbers have a gap, so a position in the list cannot stand in for them: infos[1]
  // must send DELE 5, not DELE 2.
  Connect(kProtocolPop3, {
                             S::Expect("LIST\r\n"), S::Send("+OK\r\n2 10\r\n5 20\r\n.\r\n"),
                             S::Expect("UIDL\r\n"), S::Send("+OK\r\n2 a\r\n5 b\r\n.\r\n"),
                             S::Expect("DELE 5\r\n"), S::Send("+OK marked\r\n"),
                             S::Expect("DELE 2\r\n"), S::Send("-ERR gone\r\n"),
                             S::Expect("RSET\r\n"), S::Send("+OK\r\n"),
                             S::Expect("NOOP\r\n"), S::Send("+OK\r\n"),
                             S::Expect("QUIT\r\n"), S::Send("+OK bye\r\n"),
                         });
  auto infos = List();
  ASSERT_EQ(infos.size(), 2u);
  EXPECT_EQ(client_->Delete(infos[1].get()), S_OK);
  EXPECT_TRUE(Flag(infos[1].get(), true));
  EXPECT_EQ(client_->Delete(infos[0].get()), DISP_E_EXCEPTION);
  EXPECT_EQ(impl_->m_LastErrorDescription, "Mail Server: -ERR gone\r\n");
  for (const char* op : {"Undelete", "Copy", "Move", "MarkAsRead"}) {
    std::vector<VARIANT> args = {Object(infos[0].get())};
    if (std::string(op) == "Copy" || std::string(op) == "Move") args.push_back(Object(Folder("X").get()));
    if (std::string(op) == "MarkAsRead") args.push_back(qp::test::Bool(VARIANT_TRUE));
    EXPECT_EQ(host_->Call(op, args), DISP_E_EXCEPTION) << op;
    // The text looks like a server's reply, but the client makes it up itself, with the name of
    // the called method in it.
    EXPECT_EQ(host_->description,
              std::string("Mail Server: -ERR POP3 protocol doesn't support the operation(") + op + ")!\r\n");
  }
  // Succeeds without sending anything: in the script RSET follows directly on the refused DELE 2.
  EXPECT_EQ(client_->Expunge(), S_OK);
  EXPECT_EQ(client_->Reset(), S_OK);
  EXPECT_FALSE(Flag(infos[1].get(), true));
  EXPECT_EQ(client_->NOOP(), S_OK);
  EXPECT_EQ(client_->Quit(), S_OK);
  EXPECT_EQ(host_->Get("Connected"), "FALSE");
}

// Right after Connect Quit sends only LOGOUT; a handler that cancels
// OnQuit fails the call with 1223, and the client is disconnected anyway.
TEST_F(MessageOpsTest, Imap4QuitWithoutAFolderAndACancelledOnQuit) {
  Connect(kProtocolImap4, {S::Expect("A0003 LOGOUT\r\n"), S::Send("* BYE\r\nA0003 OK\r\n")});
  qp::test::EventSink sink;
  sink.cancelWith["OnQuit"] = VARIANT_TRUE;
  ASSERT_TRUE(sink.Advise(client_.get()));
  // 0x4C7 is 1223, the Win32 code for an operation cancelled by the user.
  EXPECT_EQ(client_->Quit(), HRESULT(0x800704C7));
  EXPECT_EQ(impl_->m_NativeErrorCode, 1223u);
  EXPECT_EQ(host_->Get("Connected"), "FALSE");
  // The sink is local while the client belongs to the fixture and outlives it, so the sink must be
  // detached before it goes out of scope.
  sink.Unadvise();
}

// Logout is refused like the other IMAP4-only operations, but it still drops the connection. The
// script holds no QUIT, so the client leaves without one.
TEST_F(MessageOpsTest, Pop3LogoutIsRefused) {
  Connect(kProtocolPop3, {});
  EXPECT_EQ(host_->Call("Logout"), DISP_E_EXCEPTION);
  EXPECT_EQ(host_->description, "Mail Server: -ERR POP3 protocol doesn't support the operation(Logout)!\r\n");
  EXPECT_EQ(host_->Get("Connected"), "FALSE");
}

TEST(MessageOpsText, FlagWordsAndDates) {
  // Words match regardless of case, and adding one that is present changes nothing. Removal takes
  // out one occurrence, the last, with the blank before it: (\Deleted \Seen \Deleted) becomes
  // (\Deleted \Seen). An empty list gains parentheses when a word is added but stays empty on
  // removal.
  struct { const char* flags; const char* word; const char* added; const char* removed; } cases[] = {
      {"", "\\Deleted", "(\\Deleted)", ""},
      {"(\\SEEN)", "\\Seen", "(\\SEEN)", "()"},
      {"(\\SEEN \\DELETED)", "\\Deleted", "(\\SEEN \\DELETED)", "(\\SEEN)"},
      {"(\\Deleted \\Seen \\Deleted)", "\\Deleted", "(\\Deleted \\Seen \\Deleted)", "(\\Deleted \\Seen)"},
      {"(\\Flagged)", "", "(\\Flagged )", "(\\Flagged)"},
  };
  for (const auto& c : cases) {
    // An empty word is checked for removal only, which must leave the list unchanged.
    if (*c.word) {
      EXPECT_EQ(qp::client::AddImapFlag(c.flags, c.word), c.added) << c.flags;
    }
    EXPECT_EQ(qp::client::RemoveImapFlag(c.flags, c.word), c.removed) << c.flags;
  }
  EXPECT_TRUE(qp::client::IsFlagList("\\Seen $Label1 \\Flagged"));
  EXPECT_TRUE(qp::client::IsFlagList(""));
  // The words are judged without their enclosing parentheses. A parenthesis inside would close the
  // list early in the STORE command.
  EXPECT_FALSE(qp::client::IsFlagList("\\Seen) (x"));
  EXPECT_FALSE(qp::client::IsFlagList("{5}"));
  // The last argument is the offset from UTC in minutes: 60 gives +0100, and -330, five hours and
  // thirty minutes, gives -0530. Zero is written with a minus sign.
  EXPECT_EQ(qp::client::FormatAppendDate(2024, 3, 5, 13, 4, 5, 60), "05-Mar-2024 13:04:05 +0100");
  EXPECT_EQ(qp::client::FormatAppendDate(2024, 12, 31, 0, 0, 0, 0), "31-Dec-2024 00:00:00 -0000");
  EXPECT_EQ(qp::client::FormatAppendDate(2024, 1, 1, 23, 59, 59, -330), "01-Jan-2024 23:59:59 -0530");
  // 45356.5 is 2024-03-05 12:00 local time.
  EXPECT_EQ(qp::client::AppendDateText(45356.5).substr(0, 20), "05-Mar-2024 12:00:00");
}

}  // namespace
