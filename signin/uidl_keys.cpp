/*
 * Builds the strings by which accounts and records are matched. The record index compares keys
 * exactly, so each caller must build them here.
 */
#include "signin/uidl_keys.h"

#include "signin/bstr_text.h"

namespace qp::signin {

std::u16string LowerAscii(std::u16string text) {
  for (char16_t& c : text) {
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
  }
  return text;
}

std::u16string MakeServerUserKey(IMailServer* server) {
  BSTR name = nullptr;
  BSTR user = nullptr;
  LONG protocol = 0;
  server->get_Server(&name);
  server->get_User(&user);
  server->get_Protocol(&protocol);
  // Server "POP.Test", user "Ann" and protocol 1 give "pop.test#ann#1".
  std::u16string key = LowerAscii(TakeBstr(name) + u"#" + TakeBstr(user));
  key += u'#';
  // Adding to '0' gives a digit for protocols 0 to 9.
  key += static_cast<char16_t>(u'0' + protocol);
  return key;
}

std::u16string MakeRecordKey(const std::u16string& serverUser, const std::u16string& uidl) {
  return serverUser + u" " + uidl;
}

}  // namespace qp::signin
