// The new-mail wait over IMAP4 IDLE against a scripted server: what goes
// over the wire for each way a wait ends, the renewal of a silent IDLE, the
// host's last release during a wait, and the connection being usable for
// the next command afterwards. The server checks every line the client
// sends, so a DONE too many or too few fails the script.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "QuillpostObj.h"
#include "client/mail_client.h"
#include "client/wait_state.h"
#include "frame/com_ptr.h"
#include "frame/module.h"
#include "tests/client/support/client_session.h"
#include "tests/client/support/event_sink.h"
#include "tests/support/scripted_server.h"
#include "tests/support/test_support.h"

namespace {

using qp::frame::ComPtr;
using qp::test::ScriptedServer;
using S = ScriptedServer;

// Connect (A0001 LOGIN, A0002 LIST) and the wait's SELECT (A0003) and IDLE
// (A0004), the mailbox holding `count` messages.
std::vector<S::Step> UpToIdle(int count, const std::string& idleAnswer = "+ idling\r\n") {
  // The tags are spelled out, so one command more or less from the client shifts the numbering and
  // fails the script. The last answer is a parameter because it may be the plain continuation, the
  // continuation with mailbox lines in the same segment, or a refusal.
  return {S::Send("* OK ready\r\n"),
          S::Expect("A0001 LOGIN \"alice\" \"secret\"\r\n"),
          S::Send("A0001 OK\r\n"),
          S::Expect("A0002 LIST \"\" \"\"\r\n"),
          S::Send("* LIST () \"/\" \"\"\r\nA0002 OK\r\n"),
          S::Expect("A0003 SELECT \"INBOX\"\r\n"),
          S::Send("* " + std::to_string(count) + " EXISTS\r\nA0003 OK [READ-WRITE]\r\n"),
          S::Expect("A0004 IDLE\r\n"),
          S::Send(idleAnswer)};
}

// DONE for the IDLE of `tag` and its completion, then a NOOP that proves
// nothing of the IDLE is left unread.
std::vector<S::Step> DoneThenNoop(const std::string& tag, const std::string& noopTag) {
  // The NOOP tag is the one after the IDLE's: A0004 for the IDLE gives A0005 here. An extra
  // command in between would use up that tag.
  return {S::Expect("DONE\r\n"), S::Send(tag + " OK Idle completed.\r\n"), S::Expect(noopTag + " NOOP\r\n"),
          S::Send(noopTag + " OK\r\n")};
}

// Takes the first script by value and appends the second, so nested calls build one script in the
// order of their arguments.
std::vector<S::Step> Join(std::vector<S::Step> a, const std::vector<S::Step>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

class WaitScriptedTest : public ::testing::Test {
 protected:
  void SetUp() override {
    session_.Open();
    client_ = session_.client;
    impl_ = session_.impl;
  }
  void TearDown() override {
    // The sink lets go of the client before the last references are dropped. Finish comes after
    // that, so the script's verdict also covers what the client sent while it was being released.
    // A test that never connected has no server to ask.
    sink_.Unadvise();
    client_.Reset();
    session_.Drop();
    if (server_) {
      EXPECT_EQ(server_->Finish(), "") << server_->Received();
    }
  }

  void Connect(std::vector<S::Step> script, LONG protocol = kProtocolImap4) {
    // Every script gets this closing step here, so the tests list only the lines of their own
    // exchange.
    script.push_back(S::Silence());
    server_ = std::make_unique<ScriptedServer>(std::move(script));
    auto settings = qp::test::ClientSession::Settings("127.0.0.1", server_->port(), protocol);
    ASSERT_EQ(session_.Connect(settings.get()), S_OK) << session_.host->description;
  }

  // WaitNewEmail's status and result.
  HRESULT Wait(LONG millis, bool* newMail) {
    // Starts as true, so a false result must have been written by the call.
    VARIANT_BOOL result = VARIANT_TRUE;
    HRESULT hr = client_->WaitNewEmail(millis, &result);
    *newMail = result == VARIANT_TRUE;
    return hr;
  }
  bool WaitFor(LONG millis) {
    bool newMail = true;
    EXPECT_EQ(Wait(millis, &newMail), S_OK) << Description();
    return newMail;
  }
  std::string Description() const { return session_.Description(); }
  // The host lets go of every reference it has.
  void ReleaseClient() {
    // The references are held in three places, and one left over would keep the client alive. The
    // raw impl_ pointer holds no reference and must not be used after this.
    client_.Reset();
    session_.host.reset();
    session_.client.Reset();
  }

  qp::test::ClientSession session_;
  ComPtr<IMailClient> client_;
  CMailClient* impl_ = nullptr;
  std::unique_ptr<ScriptedServer> server_;
  qp::test::EventSink sink_;
};

TEST_F(WaitScriptedTest, ATimedOutWaitGoesOnAndCancelEndsItCleanly) {
  Connect(Join(UpToIdle(3), DoneThenNoop("A0004", "A0005")));
  // A value other than 60, so the check after the cancel sees a real change.
  impl_->m_Timeout = 30;
  EXPECT_FALSE(WaitFor(300));
  ASSERT_TRUE(impl_->m_WaitState) << "the wait goes on after a time-out";
  EXPECT_FALSE(WaitFor(300)) << "the second call waits on the same IDLE (the script has one)";
  EXPECT_EQ(client_->CancelWaitEmail(), S_OK);
  EXPECT_FALSE(impl_->m_WaitState);
  EXPECT_EQ(impl_->m_Timeout, 60) << "an ended wait leaves Timeout at 60 s";
  EXPECT_EQ(client_->NOOP(), S_OK) << Description();
  // The script has a single DONE, already used by the first cancel, so a second one would fail it.
  EXPECT_EQ(client_->CancelWaitEmail(), S_OK) << "nothing to cancel, nothing sent";
}

TEST_F(WaitScriptedTest, NewMailEndsTheWait) {
  struct Case {
    const char* name;
    int selected;
    std::vector<S::Step> during;
  };
  const std::vector<Case> cases = {
      {"an EXISTS line later", 3, {S::Pause(200), S::Send("* OK Still here\r\n"), S::Pause(100), S::Send("* 4 EXISTS\r\n")}},
      {"in one segment with the continuation", 3, {}},
      {"the first message of an empty mailbox", 0, {S::Pause(200), S::Send("* 1 EXISTS\r\n")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case needs a client and a server of its own, so the fixture is taken down and set up
    // again inside the loop. That TearDown also checks the script of the case before; in the first
    // pass no server exists yet.
    TearDown();
    SetUp();
    // The case without later lines gets its EXISTS together with the continuation. The client may
    // have read both at once, so it must look at what is already buffered instead of waiting for
    // more from the socket.
    std::string answer = c.during.empty() ? "+ idling\r\n* 4 EXISTS\r\n* 1 RECENT\r\n" : "+ idling\r\n";
    // New mail means a count above the selected one: 4 after 3, or 1 after 0. The "* OK Still
    // here" line carries no count and must not end the wait. The client then sends DONE without
    // being asked to cancel.
    Connect(Join(Join(UpToIdle(c.selected, answer), c.during), DoneThenNoop("A0004", "A0005")));
    EXPECT_TRUE(WaitFor(0)) << "no limit: returns when the mail is seen";
    EXPECT_FALSE(impl_->m_WaitState) << "new mail ends the wait";
    // The cached mail list predates the new message, so it must be marked stale for the next
    // listing to fetch again.
    EXPECT_FALSE(impl_->State().mailListValid);
    EXPECT_EQ(client_->NOOP(), S_OK) << Description();
  }
}

TEST_F(WaitScriptedTest, AShrinkingMailboxIsNoNewMail) {
  // After the EXPUNGE the count falls from 3 to 2. An EXISTS line alone is therefore no sign of
  // new mail; only a higher number is. The wait of 800 outlasts the pause of 100, so the line
  // arrives while the call is waiting.
  Connect(Join(Join(UpToIdle(3), {S::Pause(100), S::Send("* 2 EXPUNGE\r\n* 2 EXISTS\r\n")}),
               DoneThenNoop("A0004", "A0005")));
  EXPECT_FALSE(WaitFor(800));
  EXPECT_EQ(client_->CancelWaitEmail(), S_OK);
  EXPECT_EQ(client_->NOOP(), S_OK) << Description();
}

TEST_F(WaitScriptedTest, ASilentIdleIsRenewed) {
  impl_->SetIdleRenewalForTesting(100);
  // A renewal takes three commands: DONE completes A0004, A0005 selects the mailbox again and
  // A0006 starts the next IDLE. The SELECT reports 3 messages as before, so the renewal itself
  // must not count as new mail.
  Connect(Join(UpToIdle(3), {S::Expect("DONE\r\n"), S::Send("A0004 OK Idle completed.\r\n"),
                             S::Expect("A0005 SELECT \"INBOX\"\r\n"), S::Send("* 3 EXISTS\r\nA0005 OK\r\n"),
                             S::Expect("A0006 IDLE\r\n"), S::Send("+ idling\r\n"),
                             // Whether the host or the renewing worker ends
                             // it, one DONE ends the new IDLE.
                             S::Expect("DONE\r\n"), S::Send("A0006 OK Idle completed.\r\n"),
                             S::Expect("A0007 NOOP\r\n"), S::Send("A0007 OK\r\n")}));
  EXPECT_FALSE(WaitFor(1500));
  EXPECT_EQ(client_->CancelWaitEmail(), S_OK);
  EXPECT_EQ(client_->NOOP(), S_OK) << Description();
}

TEST_F(WaitScriptedTest, TheHostReadsAndSetsPropertiesWhileTheWorkerRecords) {
  qp::test::TempDir dir;
  impl_->SetIdleRenewalForTesting(150);
  // The pauses and the extra untagged line stretch the end of the first IDLE, so the worker is
  // still recording lines while the host's calls below run.
  Connect(Join(UpToIdle(3), {S::Expect("DONE\r\n"), S::Pause(50), S::Send("* OK still\r\n"), S::Pause(50),
                             S::Send("A0004 OK Idle completed.\r\n"), S::Expect("A0005 SELECT \"INBOX\"\r\n"),
                             S::Send("* 3 EXISTS\r\nA0005 OK\r\n"), S::Expect("A0006 IDLE\r\n"),
                             S::Send("+ idling\r\n"), S::Expect("DONE\r\n"), S::Send("A0006 OK\r\n")}));
  std::string log = dir.file("wait.log");
  EXPECT_EQ(session_.host->Put("LogFileName", qp::test::Text(log.c_str())), S_OK);
  EXPECT_FALSE(WaitFor(50));
  // The worker renews the IDLE meanwhile, recording every line.
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(1200);
  // For 1.2 seconds the host reads the strings the worker writes, changes Timeout and names the
  // same log file again. These calls must succeed during a wait, unlike mail operations. Each
  // string handed out belongs to the caller and is freed before the variable is used again.
  while (std::chrono::steady_clock::now() < end) {
    BSTR text = nullptr;
    EXPECT_EQ(client_->get_Conversation(&text), S_OK);
    SysFreeString(text);
    EXPECT_EQ(client_->get_PreviousCommand(&text), S_OK);
    SysFreeString(text);
    EXPECT_EQ(client_->get_LastErrorDescription(&text), S_OK);
    SysFreeString(text);
    EXPECT_EQ(client_->put_Timeout(45), S_OK);
    EXPECT_EQ(session_.host->Put("LogFileName", qp::test::Text(log.c_str())), S_OK);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  EXPECT_EQ(client_->CancelWaitEmail(), S_OK);
  // A0006 is sent by the renewal, so finding it in the file shows that the worker's lines reach
  // the log although the host kept setting its name.
  EXPECT_NE(qp::test::ReadFile(log).find("A0006 IDLE\r\n"), std::string::npos) << "the worker wrote the log";
  BSTR previous = nullptr;
  client_->get_PreviousCommand(&previous);
  // The last line sent is the DONE that ended A0006, so the worker's commands show up in the
  // host's PreviousCommand.
  EXPECT_EQ(BstrToString(previous, 65001), "DONE\r\n");
  SysFreeString(previous);
}

TEST_F(WaitScriptedTest, MailThatCameDuringTheRenewalIsReported) {
  impl_->SetIdleRenewalForTesting(200);
  // The mailbox grew from 3 to 4 between the two IDLEs, and only the SELECT says so; no EXISTS
  // follows A0006. Taking 4 as the new starting count would lose the message, and the wait without
  // a limit would not return.
  Connect(Join(UpToIdle(3), {S::Expect("DONE\r\n"), S::Send("A0004 OK Idle completed.\r\n"),
                             S::Expect("A0005 SELECT \"INBOX\"\r\n"), S::Send("* 4 EXISTS\r\nA0005 OK\r\n"),
                             S::Expect("A0006 IDLE\r\n"), S::Send("+ idling\r\n"), S::Expect("DONE\r\n"),
                             S::Send("A0006 OK Idle completed.\r\n")}));
  EXPECT_TRUE(WaitFor(0));
}

TEST_F(WaitScriptedTest, CancelDuringTheRenewalSendsNoDoneOfItsOwn) {
  impl_->SetIdleRenewalForTesting(100);
  // The SELECT of the renewal is answered late, so the cancel comes while
  // the worker renews: the host must leave the new IDLE to the worker.
  Connect(Join(UpToIdle(3), {S::Expect("DONE\r\n"), S::Send("A0004 OK Idle completed.\r\n"),
                             S::Expect("A0005 SELECT \"INBOX\"\r\n"), S::Pause(2000),
                             S::Send("* 3 EXISTS\r\nA0005 OK\r\n"), S::Expect("A0006 IDLE\r\n"),
                             S::Send("+ idling\r\n"), S::Expect("DONE\r\n"), S::Send("A0006 OK\r\n"),
                             S::Expect("A0007 NOOP\r\n"), S::Send("A0007 OK\r\n")}));
  // The renewal starts after about 100 and its SELECT stays unanswered for 2000, so a time-out at
  // 900 falls between the two and the cancel finds the worker in mid-renewal.
  EXPECT_FALSE(WaitFor(900));
  // A DONE from the host at this point would reach the server before A0006 IDLE and fail the
  // script. The cancel therefore returns only after the worker has started the new IDLE and ended
  // it itself.
  EXPECT_EQ(client_->CancelWaitEmail(), S_OK);
  EXPECT_FALSE(impl_->m_WaitState);
  EXPECT_EQ(client_->NOOP(), S_OK) << Description();
}

TEST_F(WaitScriptedTest, AnIdleTheServerEndsIsStartedAgain) {
  // The server completes A0004 unasked, so no DONE belongs to it and the client goes straight on
  // to a new SELECT and IDLE. The mail then arrives in the second IDLE, which does need a DONE.
  Connect(Join(UpToIdle(3), {S::Pause(100), S::Send("A0004 OK IDLE terminated (timeout)\r\n"),
                             S::Expect("A0005 SELECT \"INBOX\"\r\n"), S::Send("* 3 EXISTS\r\nA0005 OK\r\n"),
                             S::Expect("A0006 IDLE\r\n"), S::Send("+ idling\r\n"), S::Pause(100),
                             S::Send("* 4 EXISTS\r\n"), S::Expect("DONE\r\n"), S::Send("A0006 OK\r\n"),
                             S::Expect("A0007 NOOP\r\n"), S::Send("A0007 OK\r\n")}));
  EXPECT_TRUE(WaitFor(0));
  EXPECT_EQ(client_->NOOP(), S_OK) << Description();
}

TEST_F(WaitScriptedTest, OtherOperationsFailFastAndCloseEndsTheWait) {
  Connect(Join(UpToIdle(3), {S::Expect("DONE\r\n"), S::Send("A0004 OK\r\n")}));
  EXPECT_FALSE(WaitFor(200));
  // The script has no NOOP line, so the refusal must come before anything is sent. The error text
  // names the call that gets the host out of this state.
  EXPECT_EQ(client_->NOOP(), HRESULT(0x800700AAu));
  EXPECT_NE(Description().find("CancelWaitEmail"), std::string::npos) << Description();
  LONG count = -1;
  EXPECT_EQ(client_->GetMailCount(&count), HRESULT(0x800700AAu));
  EXPECT_TRUE(impl_->m_WaitState) << "the refused calls leave the wait alone";
  // Close is allowed during a wait and ends the IDLE with its DONE before the connection goes
  // away.
  EXPECT_EQ(client_->Close(), S_OK);
  EXPECT_FALSE(impl_->m_WaitState);
  VARIANT_BOOL connected = VARIANT_TRUE;
  client_->get_Connected(&connected);
  EXPECT_EQ(connected, VARIANT_FALSE);
}

TEST_F(WaitScriptedTest, TheHostsLastReleaseEndsTheWait) {
  // Taken while the fixture's client already exists, so the count can fall below this value only
  // when that client is gone.
  const LONG before = qp::frame::Module().LockCount();
  Connect(Join(UpToIdle(3), {S::Expect("DONE\r\n"), S::Send("A0004 OK\r\n")}));
  EXPECT_FALSE(WaitFor(200));
  ReleaseClient();  // returns at once; the worker reads the completion and ends
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // The worker may outlive the release, so the count is polled for up to 20 seconds instead of
  // being checked once.
  while (qp::frame::Module().LockCount() >= before && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_LT(qp::frame::Module().LockCount(), before) << "the client and its connection are gone";
}

TEST_F(WaitScriptedTest, AWorkerThatFailsReportsItsError) {
  // The server drops the connection 100 after the IDLE began. The wait has no limit, so only the
  // worker's failure can make the call return.
  Connect(Join(UpToIdle(3), {S::Pause(100), S::Drop()}));
  bool newMail = true;
  HRESULT hr = Wait(0, &newMail);
  EXPECT_TRUE(FAILED(hr));
  EXPECT_FALSE(newMail);
  EXPECT_FALSE(impl_->m_WaitState) << "the ended wait is freed by the call that reports it";
}

TEST_F(WaitScriptedTest, ARefusedIdleLeavesNoWait) {
  // A tagged BAD in place of the continuation means that no IDLE is running. The call fails with
  // the server's own line, and the script expects no DONE.
  Connect(UpToIdle(3, "A0004 BAD Unknown command\r\n"));
  bool newMail = true;
  EXPECT_EQ(Wait(100, &newMail), DISP_E_EXCEPTION);
  EXPECT_EQ(Description(), "Mail Server: A0004 BAD Unknown command\r\n");
  EXPECT_FALSE(impl_->m_WaitState);
}

TEST_F(WaitScriptedTest, ACancelFromOnIdleLeavesTheStateForTheNextCall) {
  // The completion is held back for a second after DONE, which keeps the cancel waiting for the
  // worker long enough for OnIdle to fire.
  Connect(Join(UpToIdle(3), {S::Expect("DONE\r\n"), S::Pause(1000), S::Send("A0004 OK\r\n"),
                             S::Expect("A0005 NOOP\r\n"), S::Send("A0005 OK\r\n")}));
  ASSERT_TRUE(sink_.Advise(client_.get()));
  EXPECT_FALSE(WaitFor(100));
  // From here the sink answers OnIdle with a cancel, which breaks off the host's waiting but not
  // the worker. The state must stay, because the worker still uses it.
  sink_.cancelWith["OnIdle"] = VARIANT_TRUE;
  EXPECT_EQ(client_->CancelWaitEmail(), S_OK);
  EXPECT_TRUE(impl_->m_WaitState) << "the worker still runs";
  EXPECT_NE(Description().find("1223"), std::string::npos) << Description();
  sink_.cancelWith.clear();
  // The sink's answer and the flag on the client are both reset, so the second cancel starts with
  // neither of them set.
  impl_->m_Cancelled = false;
  // DONE has already gone out with the first cancel and the script has only one, so this call just
  // waits for the worker to finish and then frees the state.
  EXPECT_EQ(client_->CancelWaitEmail(), S_OK);
  EXPECT_FALSE(impl_->m_WaitState);
  EXPECT_EQ(client_->NOOP(), S_OK) << Description();
}

}  // namespace
