// The body level of a Mail.
#include "message/mime_parse.h"

#include <cstring>

#include "base/header_fields.h"
#include "message/mail.h"

namespace qp::message {

std::string ExtractHeaderBlock(DWORD count, const char* text) {
  if (!count || !text) return {};
  if (const char* end = FindHeaderEnd(text)) return std::string(text, end);
  return std::string(text, strnlen(text, count));
}

}  // namespace qp::message

void CMail::ParseBody() {
  ParseHeaders();
  if (!m_Raw || !m_RawLength || m_BodyParsed) return;
  if (!m_WholeLoaded && !m_FileName.empty()) {
    m_HeadersParsed = false;
    LoadLateBody();
    ParseHeaders();
    if (!m_Raw) return;
  }
  m_BodyParsed = true;
  ++m_BodyRuns;
}
