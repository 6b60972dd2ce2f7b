// BrowserUi without a display: the browser's version and program from the
// registry, the arguments the program is started with, the refused URLs,
// the members that have nothing to work with here, and the passes of
// closing by title over a window list of the test's own.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "signin/browser_ui_close.h"
#include "tests/platform/shell/support/argv_recorder.h"
#include "tests/signin/browser_ui_host.h"

namespace {

using qp::test::ArgvRecorder;
using qp::test::kBrowserVersionKey;
using qp::test::RegisterBrowser;
using qp::test::SetMachineValue;
using qp::test::TempDir;
using qp::test::TextBytes;
using Args = std::vector<std::string>;

// Drives the browser object through ui_ and compares what each call reports with what the test
// arranged beforehand. The state is set first, in the registry for the version and the program
// path and in the environment for PATH and DISPLAY, and the call comes after it. Where a program
// should start, an ArgvRecorder takes its place and hands back the arguments it received. The last
// test leaves the object aside and runs CloseWindowsByTitle on a scripted window list that counts
// passes and closings.
class BrowserUiTest : public qp::test::BrowserUiHost {
 protected:
  // The string starts null and must come back non-null, so a missing version has to be reported as
  // an allocated empty text and not as null.
  std::string Version() {
    BSTR text = nullptr;
    EXPECT_EQ(ui_->GetIEVersion(&text), S_OK);
    EXPECT_NE(text, nullptr);
    return TakeText(text);
  }
  // A null url leaves the OwnedBstr unassigned, which keeps the case of no string apart from that
  // of an empty one.
  VARIANT_BOOL OpenUrl(const char* url) {
    qp::frame::OwnedBstr text;
    if (url) text.Assign(qp::test::U16(url).c_str());
    // 7 is neither VARIANT_TRUE (-1) nor VARIANT_FALSE (0), so a call that forgets to write its
    // result fails the caller's comparison.
    VARIANT_BOOL opened = 7;
    EXPECT_EQ(ui_->OpenUrl(text.get(), &opened), S_OK);
    return opened;
  }
};

TEST_F(BrowserUiTest, MembersHaveTheirDispatchIds) {
  qp::frame::ComPtr<IDispatch> dispatch;
  ASSERT_EQ(ui_->QueryInterface(IID_IDispatch, dispatch.put_void()), S_OK);
  // The position in this list is the expected id less one: OpenUrl at index 0 must be 1,
  // CloseBrowserByTitleEx at index 8 must be 9. Clients may have the numbers built in, so a new
  // member belongs at the end, with the loop's bound raised to match.
  const char* names[] = {"OpenUrl",           "OpenIEObject",   "GetLastError",
                         "OpenIE",            "GetIEVersion",   "ClosePrivateIE",
                         "IsPrivateIEClosed", "CloseBrowserByTitle", "CloseBrowserByTitleEx"};
  for (int i = 0; i < 9; ++i) {
    const std::u16string name = qp::test::U16(names[i]);
    // GetIDsOfNames wants a pointer to non-const text, and name has to outlive the call because
    // text only points into it.
    LPOLESTR text = const_cast<LPOLESTR>(name.c_str());
    DISPID id = 0;
    EXPECT_EQ(dispatch->GetIDsOfNames(IID_NULL, &text, 1, 0, &id), S_OK) << names[i];
    EXPECT_EQ(id, i + 1) << names[i];
  }
}

TEST_F(BrowserUiTest, VersionComesFromTheFirstUsableValue) {
  const std::string fits(259, 'y');      // 520 bytes with the terminator
  // One character more than fits: 261 units with the terminator, or 522 bytes. Such a value counts
  // as failed, and the turn passes to the next name.
  const std::string tooLong(260, 'x');
  struct Value {
    const char16_t* name;
    DWORD type;
    std::string bytes;
  };
  // The expected precedence is svcUpdateVersion, then svcVersion, then version, whatever order the
  // values are written in. With version 9.0 and svcVersion 11.0.2 the answer is therefore 11.0.2.
  struct Case {
    std::vector<Value> values;
    const char* version;
  } cases[] = {
      {{}, ""},
      {{{u"version", REG_SZ, TextBytes("9.11.1")}}, "9.11.1"},
      {{{u"version", REG_SZ, TextBytes("9.0")}, {u"svcVersion", REG_EXPAND_SZ, TextBytes("11.0.2")}}, "11.0.2"},
      {{{u"svcVersion", REG_SZ, TextBytes("11.0")}, {u"svcUpdateVersion", REG_SZ, TextBytes("11.0.90")}},
       "11.0.90"},
      // An empty text decides, even with others behind it.
      {{{u"svcUpdateVersion", REG_SZ, TextBytes("")}, {u"version", REG_SZ, TextBytes("9.0")}}, ""},
      // Values that fail pass the turn on.
      {{{u"svcUpdateVersion", REG_DWORD, std::string("\x01\0\0\0", 4)}, {u"version", REG_SZ, TextBytes("9.1")}},
       "9.1"},
      {{{u"svcUpdateVersion", REG_BINARY, TextBytes("11.2")}, {u"version", REG_SZ, TextBytes("9.2")}}, "9.2"},
      {{{u"svcVersion", REG_BINARY, TextBytes("11.4")}}, ""},
      {{{u"svcVersion", REG_SZ, TextBytes(tooLong.c_str())}, {u"version", REG_SZ, TextBytes("9.3")}}, "9.3"},
      {{{u"svcVersion", REG_SZ, TextBytes(fits.c_str())}, {u"version", REG_SZ, TextBytes("9.3")}}, fits.c_str()},
  };
  for (const Case& c : cases) {
    // Without this a svcUpdateVersion from an earlier case would still outrank the values of a
    // later one.
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, kBrowserVersionKey);
    // The case with no values leaves the key itself missing; the others also hold a value that
    // must not be picked up.
    if (!c.values.empty()) SetMachineValue(kBrowserVersionKey, u"unrelated", REG_SZ, TextBytes("1"));
    for (const Value& v : c.values) SetMachineValue(kBrowserVersionKey, v.name, v.type, v.bytes);
    EXPECT_EQ(Version(), c.version) << c.values.size();
  }
}

TEST_F(BrowserUiTest, WithoutTheRegisteredProgramNothingStarts) {
  EXPECT_EQ(OpenIE("http://127.0.0.1/", VARIANT_TRUE), VARIANT_FALSE);
  EXPECT_EQ(OpenIE("http://127.0.0.1/", VARIANT_FALSE), VARIANT_FALSE);
  // A private start that failed must not be remembered as an open private browser.
  EXPECT_EQ(IsPrivateClosed(), VARIANT_TRUE);
  // Now the lookup succeeds and the start itself fails, which has to be reported in the same way.
  RegisterBrowser("/nonexistent/browser");
  EXPECT_EQ(OpenIE("http://127.0.0.1/", VARIANT_TRUE), VARIANT_FALSE);
  EXPECT_EQ(IsPrivateClosed(), VARIANT_TRUE);
}

TEST_F(BrowserUiTest, StartsTheProgramWithTheUrlAsOneArgument) {
  TempDir dir;
  ArgvRecorder browser(dir.path(), "browser");
  RegisterBrowser(browser.program());
  // The space, quotes, $(id) and semicolon would be split or expanded if the command line went
  // through a shell, so an unchanged last argument shows that it did not.
  const char* url = "http://127.0.0.1:9/a b?x=\"1\"&y=$(id);z";
  struct Case {
    const char* url;
    VARIANT_BOOL isPrivate;
    // A null URL becomes about:blank, while an empty one stays as an empty last argument.
    Args args;
  } cases[] = {
      {url, VARIANT_FALSE, {"-noframemerging", url}},
      {url, VARIANT_TRUE, {"-noframemerging", "-private", url}},
      {url, 1, {"-noframemerging", url}},  // only VARIANT_TRUE asks for privacy
      {nullptr, VARIANT_TRUE, {"-noframemerging", "-private", "about:blank"}},
      {"", VARIANT_FALSE, {"-noframemerging", ""}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(OpenIE(c.url, c.isPrivate), VARIANT_TRUE);
    // One Next for each start keeps the recordings in step with the cases.
    EXPECT_EQ(browser.Next(), c.args);
  }
}

TEST_F(BrowserUiTest, AUrlThatReadsAsASwitchIsRefused) {
  TempDir dir;
  ArgvRecorder browser(dir.path(), "browser");
  ArgvRecorder handler(dir.path(), "xdg-open");
  RegisterBrowser(browser.program());
  // The recorder's directory goes in front, so its xdg-open is found before an installed one.
  const std::string path = dir.path() + ":" + std::getenv("PATH");
  setenv("PATH", path.c_str(), 1);
  // One dash, two dashes and a lone dash: the leading character decides. The URL ending in /-x
  // further down is accepted because its dash is not at the start.
  for (const char* url : {"-remote-debugging-port=9222", "--headless", "-"}) {
    EXPECT_EQ(OpenIE(url, VARIANT_TRUE), VARIANT_FALSE) << url;
    EXPECT_EQ(OpenIE(url, VARIANT_FALSE), VARIANT_FALSE) << url;
    EXPECT_EQ(OpenUrl(url), VARIANT_FALSE) << url;
  }
  EXPECT_EQ(IsPrivateClosed(), VARIANT_TRUE);
  // What follows the refused ones is the first thing either program sees.
  EXPECT_EQ(OpenIE("http://127.0.0.1/-x", VARIANT_FALSE), VARIANT_TRUE);
  EXPECT_EQ(browser.Next(), (Args{"-noframemerging", "http://127.0.0.1/-x"}));
  EXPECT_EQ(OpenUrl("http://127.0.0.1/ a"), VARIANT_TRUE);
  // The handler gets the URL alone, without the browser's switches, and with its space intact.
  EXPECT_EQ(handler.Next(), Args{"http://127.0.0.1/ a"});
}

TEST_F(BrowserUiTest, OpenUrlNeedsAUrlAndAHandler) {
  EXPECT_EQ(OpenUrl(nullptr), VARIANT_FALSE);
  // With no directory to search, xdg-open cannot be found. The call itself still returns S_OK, as
  // the helper checks, and the failure shows in the out value.
  setenv("PATH", "/nonexistent", 1);
  EXPECT_EQ(OpenUrl("http://127.0.0.1/"), VARIANT_FALSE);
}

TEST_F(BrowserUiTest, TheAutomationObjectAndTheErrorTextAreAbsent) {
  qp::frame::OwnedBstr url;
  url.Assign(u"http://127.0.0.1/");
  for (BSTR u : {url.get(), static_cast<BSTR>(nullptr)}) {
    VARIANT_BOOL opened = 7;
    EXPECT_EQ(ui_->OpenIEObject(u, -1, -1, 0, 0, &opened), S_OK);
    EXPECT_EQ(opened, VARIANT_FALSE);
  }
  // old keeps ownership while text is a mere copy of the pointer. If GetLastError freed what it
  // found there, old would free it a second time.
  qp::frame::OwnedBstr old;
  old.Assign(u"old");
  BSTR text = old.get();  // an out value is written, never freed
  EXPECT_EQ(ui_->GetLastError(&text), S_OK);
  EXPECT_EQ(text, nullptr);
}

TEST_F(BrowserUiTest, ClosingWithoutADisplayOrATitleDoesNothing) {
  unsetenv("DISPLAY");
  CloseByTitle("Sign in", 0);
  // An empty title would be part of any window's title, so it must not be searched for.
  CloseByTitle("", 1000);
  EXPECT_EQ(ui_->CloseBrowserByTitle(nullptr), S_OK);
  EXPECT_EQ(ui_->CloseBrowserByTitleEx(nullptr, 0), S_OK);
  // No private browser was started here, and closing it is still a success.
  EXPECT_EQ(ui_->ClosePrivateIE(), S_OK);
  EXPECT_EQ(IsPrivateClosed(), VARIANT_TRUE);
}

// A window list that shows the wanted window from a given pass on.
class CountingWindows : public qp::shell::WindowSystem {
 public:
  // Passes count from 1: with 4, the first three lists show only "Other" and the fourth adds the
  // sign-in window.
  explicit CountingWindows(int foundAtPass) : foundAtPass_(foundAtPass) {}
  std::vector<qp::shell::TopWindow> TopWindows() override {
    ++passes;
    if (passes < foundAtPass_) return {{1, true, "Other"}};
    // The title merely starts with the text the test looks for, so a comparison of whole titles
    // would miss it.
    return {{1, true, "Other"}, {2, true, "Sign in - Browser"}};
  }
  void BringToFront(unsigned long) override {}
  void SendCloseTabKeys() override { ++closed; }
  int passes = 0;
  int closed = 0;

 private:
  int foundAtPass_;
};

TEST(CloseWindowsByTitle, PassesFollowTheTimeOutAndStopAtTheFirstWindowFound) {
  constexpr int kNever = 1000;
  // Has to stay above the largest number of passes in the table, which is 10.
  struct Case {
    LONG timeoutMs;
    int foundAtPass;
    // A positive time-out gives one pass per full 100 ms: 1099 gives 10, 250 gives 2, and 99 gives
    // none, so even a window that is there at once is not found. Zero or a negative time-out gives
    // exactly one pass.
    int passes;
    // Pauses fall between passes, not after the last one: ten passes without a find make 9, a find
    // at pass 4 makes 3.
    int pauses;
    bool found;
  } cases[] = {
      {1000, kNever, 10, 9, false}, {1000, 4, 4, 3, true}, {1000, 1, 1, 0, true}, {1099, kNever, 10, 9, false},
      {250, kNever, 2, 1, false},   {100, kNever, 1, 0, false}, {99, 1, 0, 0, false}, {50, 1, 0, 0, false},
      {1, 1, 0, 0, false},          {0, kNever, 1, 0, false},  {0, 1, 1, 0, true},  {-5, 1, 1, 0, true},
  };
  for (const Case& c : cases) {
    CountingWindows windows(c.foundAtPass);
    int pauses = 0;
    // The pause is a callback that only counts, so the test never really waits.
    const bool found = qp::signin::CloseWindowsByTitle(windows, "Sign in", c.timeoutMs, [&] { ++pauses; });
    EXPECT_EQ(found, c.found) << c.timeoutMs;
    EXPECT_EQ(windows.passes, c.passes) << c.timeoutMs;
    EXPECT_EQ(pauses, c.pauses) << c.timeoutMs;
    // The close keys go out once for a window found and not at all otherwise.
    EXPECT_EQ(windows.closed, c.found ? 1 : 0) << c.timeoutMs;
  }
}

}  // namespace
