/*
 * Opens pages through the system's default handler or the installed browser, and later ends that
 * browser or closes windows by title. OpenIE takes the program path from the registry, starts it
 * and, for a private window, keeps the process in m_PrivateBrowser, the state that ClosePrivateIE
 * and IsPrivateIEClosed work on. A page that could not be opened is reported as VARIANT_FALSE with
 * S_OK; a missing output pointer gives E_POINTER.
 */
#include "signin/browser_ui.h"

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "base/string_convert.h"
#include "platform/shell/top_windows.h"
#include "platform/shell/url_handler.h"
#include "signin/bstr_text.h"
#include "signin/browser_ui_close.h"
#include "signin/browser_ui_registry.h"

namespace {

VARIANT_BOOL Bool(bool value) { return value ? VARIANT_TRUE : VARIANT_FALSE; }

std::string Utf8(const std::u16string& text) { return WStringToMultiByte(text.c_str(), 65001); }

// The URL travels as one argument, so only what a program would read as a
// switch, or a text an argument cannot carry, is refused.
bool UsableUrl(const std::u16string& url) { return url.find(u'\0') == std::u16string::npos && url.rfind(u"-", 0) != 0; }

std::vector<std::string> BrowserArguments(const std::u16string& path, const std::u16string& url, bool isPrivate) {
  std::vector<std::string> argv = {Utf8(path), "-noframemerging"};
  if (isPrivate) argv.push_back("-private");
  argv.push_back(Utf8(url));
  return argv;
}

// The pause matches the 100 ms unit of ClosePassCount: a time-out of 1000 gives ten passes with
// nine pauses, about 900 ms plus the searches themselves.
void PauseBetweenPasses() { std::this_thread::sleep_for(std::chrono::milliseconds(100)); }

}  // namespace

HRESULT CBrowserUi::OpenUrl(BSTR Url, VARIANT_BOOL* pVal) {
  if (!pVal) return E_POINTER;
  *pVal = VARIANT_FALSE;
  if (!Url) return S_OK;
  const std::u16string url = qp::signin::TextOf(Url);
  if (!UsableUrl(url)) return S_OK;
  *pVal = Bool(qp::shell::OpenWithDefaultHandler(Utf8(url)) == 0);
  return S_OK;
}

// The browser automation object does not exist on this platform, so there
// is nothing to create or wait for.
HRESULT CBrowserUi::OpenIEObject(BSTR, LONG, LONG, LONG, LONG, VARIANT_BOOL* pVal) {
  if (!pVal) return E_POINTER;
  *pVal = VARIANT_FALSE;
  return S_OK;
}

HRESULT CBrowserUi::GetLastError(BSTR* pVal) {
  if (!pVal) return E_POINTER;
  *pVal = nullptr;
  return S_OK;
}

HRESULT CBrowserUi::OpenIE(BSTR Url, VARIANT_BOOL IsPrivate, VARIANT_BOOL* pVal) {
  if (!pVal) return E_POINTER;
  *pVal = VARIANT_FALSE;
  // Null opens a blank page, whereas an empty BSTR is usable and reaches the browser as an empty
  // argument.
  const std::u16string url = Url ? qp::signin::TextOf(Url) : u"about:blank";
  if (!UsableUrl(url)) return S_OK;
  // Compared with VARIANT_TRUE, which is -1, so a caller passing 1 gets an ordinary window.
  const bool isPrivate = IsPrivate == VARIANT_TRUE;
  // Lets go of the earlier private browser before anything below can fail, so after a failed
  // private start the object does not go on tracking the old one.
  if (isPrivate) m_PrivateBrowser.Release();
  std::u16string path;
  if (!qp::signin::InstalledBrowserPath(&path)) return S_OK;
  qp::shell::Process browser;
  if (qp::shell::StartProgram(BrowserArguments(path, url, isPrivate), &browser) != 0) return S_OK;
  // An ordinary browser is not kept, and starting one leaves a private browser held earlier in
  // place.
  if (isPrivate) m_PrivateBrowser = std::move(browser);
  *pVal = VARIANT_TRUE;
  return S_OK;
}

HRESULT CBrowserUi::GetIEVersion(BSTR* pVal) {
  // When no version is found the caller receives an empty BSTR, not null, and frees it like any
  // other.
  if (!pVal) return E_POINTER;
  *pVal = qp::signin::NewBstr(qp::signin::InstalledBrowserVersion());
  return S_OK;
}

HRESULT CBrowserUi::ClosePrivateIE() {
  m_PrivateBrowser.Terminate();
  return S_OK;
}

HRESULT CBrowserUi::IsPrivateIEClosed(VARIANT_BOOL* pVal) {
  if (!pVal) return E_POINTER;
  // With no process held the wait is skipped and the answer is VARIANT_TRUE, so the call also
  // works before any private window was opened.
  if (m_PrivateBrowser.held() && m_PrivateBrowser.Wait(10) == qp::shell::Process::WaitResult::kFailed) {
    m_PrivateBrowser.Release();
  }
  *pVal = Bool(!m_PrivateBrowser.held());
  return S_OK;
}

// A time-out of 0 means one pass and no pause.
HRESULT CBrowserUi::CloseBrowserByTitle(BSTR Title) { return CloseBrowserByTitleEx(Title, 0); }

HRESULT CBrowserUi::CloseBrowserByTitleEx(BSTR Title, LONG TimeoutMs) {
  // An empty title is dropped before the window system is opened, so it can never be matched
  // against a window.
  if (!Title || !*Title) return S_OK;
  auto windows = qp::shell::OpenWindowSystem();
  qp::signin::CloseWindowsByTitle(*windows, Utf8(qp::signin::TextOf(Title)), TimeoutMs, &PauseBetweenPasses);
  return S_OK;
}
