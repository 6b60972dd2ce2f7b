// The ANSI code page settings: the system's (from the registry, read once and
// kept like a setting read at start-up), the thread's, and the thread locale.
#include <atomic>
#include <string>

#include "platform/registry/registry.h"
#include "platform/sys/codepage.h"
#include "platform/sys/lasterror.h"

namespace qp::sys {
namespace {

constexpr UINT kDefaultACP = 1252;
constexpr LCID kDefaultLocale = LOCALE_EN_US;

std::atomic<UINT> g_systemACP{0};   // 0: not read yet
std::atomic<UINT> g_testingACP{0};  // 0: no override
thread_local UINT t_threadACP = 0;
thread_local LCID t_locale = kDefaultLocale;

// The decimal page number in HKLM\...\Nls\CodePage "ACP"; 0 when absent,
// unreadable or not a page this layer supports.
UINT ReadRegistryACP() {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SYSTEM\\CurrentControlSet\\Control\\Nls\\CodePage", 0,
                    KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) {
    return 0;
  }
  char16_t text[16] = {};
  DWORD type = 0;
  DWORD size = sizeof text - sizeof(char16_t);  // keeps a terminator
  LONG rc = RegQueryValueExW(key, u"ACP", nullptr, &type, reinterpret_cast<BYTE*>(text), &size);
  RegCloseKey(key);
  if (rc != ERROR_SUCCESS || type != REG_SZ) return 0;
  UINT page = 0;
  int digits = 0;
  for (const char16_t* p = text; *p; ++p, ++digits) {
    if (*p < u'0' || *p > u'9' || digits >= 6) return 0;
    page = page * 10 + static_cast<UINT>(*p - u'0');
  }
  return digits > 0 && IsValidCodePage(page) ? page : 0;
}

}  // namespace

UINT GetACP() {
  if (UINT forced = g_testingACP.load()) return forced;
  UINT page = g_systemACP.load();
  if (page == 0) {
    page = ReadRegistryACP();
    if (page == 0) page = kDefaultACP;
    g_systemACP.store(page);
  }
  return page;
}

UINT GetThreadACP() { return t_threadACP ? t_threadACP : GetACP(); }

LCID GetThreadLocale() { return t_locale; }

BOOL SetThreadLocale(LCID lcid) {
  // The default locales resolve to the one locale this platform has.
  if (lcid == LOCALE_SYSTEM_DEFAULT || lcid == LOCALE_USER_DEFAULT) lcid = kDefaultLocale;
  // A locale names a primary language in its low 10 bits.
  if ((lcid & 0x3FF) == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  t_locale = lcid;
  return TRUE;
}

void SetACPForTesting(UINT codePage) {
  g_testingACP.store(codePage);
  // Releasing the override reads the registry again.
  if (codePage == 0) g_systemACP.store(0);
}

void SetThreadACPForTesting(UINT codePage) { t_threadACP = codePage; }

}  // namespace qp::sys
