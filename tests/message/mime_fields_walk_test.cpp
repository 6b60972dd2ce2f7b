// The fields of a part read in one walk of its header: what a lookup of
// each field on its own reads (kept here as the reference), on a table of
// odd blocks and on random ones.
#include <gtest/gtest.h>
#include <strings.h>

#include <random>
#include <string>
#include <vector>

#include "base/header_fields.h"
#include "message/header_scan.h"
#include "message/mime_tree.h"

namespace qp::message {
namespace {

using namespace std::string_literals;

// Each header is turned into one string twice and the two are compared: Reference fills it from
// separate lookups, Walked from the fields that MimePart::SetHeader reads. Both join the values
// with "|" in the same order and end with A or - for an attachment and M or - for a multipart, so
// a field added on one side has to be added on the other. One test cuts the listed blocks at every
// length, the other strings random pieces together from a fixed seed.
bool StartsNoCase(std::string_view text, std::string_view prefix) {
  // The length test has to come first: a view carries no terminator, so comparing a text shorter
  // than the prefix would read past its end.
  return text.size() >= prefix.size() && strncasecmp(text.data(), prefix.data(), prefix.size()) == 0;
}

// Only the text is kept and the found flag is dropped, so ReferenceIsAttachment looks a field up
// again where its mere presence counts.
std::string First(std::string_view header, std::string_view name) {
  std::string_view value;
  FindHeaderField(header, name, value);
  return std::string(value);
}

std::string Parameter(const std::string& value, const char* name) {
  std::string found;
  GetHeaderParameter(value.c_str(), name, found);
  return found;
}

// Needs type, name and disposition filled in before the call. The order decides: "attachment" wins
// over everything, a name wins even over multipart, then multipart and the two text types are out.
// What is left counts only with a Content-ID or Content-Location, so image/png alone gives false
// and image/png with "Content-ID: <i>" gives true.
bool ReferenceIsAttachment(std::string_view header, const MimeFields& f) {
  if (StartsNoCase(f.disposition, "attachment")) return true;
  std::string main;
  std::string_view value;
  // Without a Content-Type, main stays empty and passes the text test below, so a block holding
  // only "Content-ID: <only>" is an attachment.
  if (FindHeaderField(header, "Content-Type", value)) {
    if (!f.name.empty()) return true;
    GetHeaderMainValue(f.type.c_str(), main);
    if (StartsNoCase(main, "multipart")) return false;
  }
  if (strcasecmp(main.c_str(), "text/plain") == 0 || strcasecmp(main.c_str(), "text/html") == 0) return false;
  return FindHeaderField(header, "Content-ID", value) || FindHeaderField(header, "Content-Location", value);
}

// The fields, and whether the last Content-Type names a multipart, as one
// lookup per field reads them.
std::string Reference(std::string_view header) {
  MimeFields f;
  f.type = First(header, "Content-Type");
  f.charset = Parameter(f.type, "charset");
  f.name = Parameter(f.type, "name");
  f.disposition = First(header, "Content-Disposition");
  f.transferEncoding = First(header, "Content-Transfer-Encoding");
  f.attachment = ReferenceIsAttachment(header, f);
  // The type above is the first occurrence, this one the last: text/plain followed by
  // multipart/mixed gives type text/plain and still the flag M.
  std::string_view last;
  FindLastHeaderField(header, "Content-Type", last);
  return f.type + "|" + f.charset + "|" + f.name + "|" + f.disposition + "|" + f.transferEncoding + "|" +
         (f.attachment ? "A" : "-") + (StartsNoCase(last, "multipart") ? "M" : "-");
}

std::string Walked(std::string_view header) {
  MimePart part;
  part.SetHeader(header);
  const MimeFields& f = part.fields;
  // The free function must read what SetHeader stored, so both ways in are held to the same
  // result.
  const MimeFields again = ReadMimeFields(header);
  EXPECT_EQ(again.type + again.disposition, f.type + f.disposition);
  return f.type + "|" + f.charset + "|" + f.name + "|" + f.disposition + "|" + f.transferEncoding + "|" +
         (f.attachment ? "A" : "-") + (part.LastTypeIsMultipart() ? "M" : "-");
}

TEST(MimeFieldsWalk, OddBlocksReadAsByOneLookupPerField) {
  const std::vector<std::string> blocks = {
      "",
      "Content-Type: text/plain; charset=utf-8\r\n",
      "content-type: multipart/mixed; boundary=x\r\nCONTENT-TYPE: text/plain\r\n",
      "Content-Type: text/plain\r\nContent-Type: multipart/mixed; boundary=y\r\n",
      "Content-Type: text/plain\r\n\r\nContent-Type: multipart/mixed\r\n",
      "Content-Type: text/plain\r\nX: 1\r\n\nContent-ID: <late>\r\n",
      "Content-Type: image/png;\r\n name=\"a.png\"\r\nContent-Disposition: inline\r\n",
      " Content-Type: folded/first\r\nContent-Type:text/html\r\n",
      "Content-Type : spaced\r\nContent-Type:\r\nContent-ID: <a>\r\n",
      "Content-Typo: x\r\nContent-Type-X: y\r\nContent-Location: http://a/\r\n",
      "Content-Type: text/plain\r\nContent-Transfer-Encoding: base64\r\nContent-Transfer-Encoding: 7bit\r\n",
      "Content-Disposition: ATTACHMENT; filename=a\r\nContent-Disposition: inline\r\n",
      "Content-Type: text/pl"s + '\0' + "ain\r\nContent-ID: <after zero>\r\n",
      "Content-Type: multipart/related\r\n\tContent-Type: continued\r\n",
      "Content-ID: <only>\n",
      "Content-Type",
      "Content-Type:",
      "Content-Type: text/html\rContent-ID: <cr>\r\n",
      "--b\r\nContent-Type: application/octet-stream; name=x\r\n",
  };
  for (const std::string& block : blocks) {
    // The cuts run from the empty view to the whole block and so fall inside names, before colons
    // and between CR and LF. The rest of the block still lies behind the view, so a read past its
    // end meets real text.
    for (size_t cut = 0; cut <= block.size(); ++cut) {
      const std::string_view header(block.data(), cut);
      EXPECT_EQ(Walked(header), Reference(header)) << testing::PrintToString(std::string(header));
    }
  }
}

TEST(MimeFieldsWalk, RandomBlocksReadAsByOneLookupPerField) {
  static const char* const kPieces[] = {
      "Content-Type: text/plain; charset=\"iso-8859-1\"", "Content-Type: multipart/mixed; boundary=q",
      "content-type: image/gif; name=g.gif", "Content-Disposition: attachment; filename=f",
      "Content-Disposition: inline", "Content-Transfer-Encoding: base64", "Content-ID: <i>",
      "Content-Location: l", "X-Other: v", "Content-Typ: no", " folded", "\t", ":", "\r\n", "\n", "\r",
      "\0", "Content-", "text/html"};
  std::mt19937 random(4242);
  for (int round = 0; round < 5000; ++round) {
    std::string block;
    for (int n = static_cast<int>(random() % 9); n > 0; --n) {
      const char* piece = kPieces[random() % (sizeof kPieces / sizeof *kPieces)];
      // The piece "\0" looks empty as a C string and would add nothing, so it is replaced by a
      // string of one zero byte.
      block += *piece ? std::string(piece) : std::string(1, '\0');
      // Half of the pieces get no line break, so neighbours can join into one line, such as
      // "Content-" and "text/html".
      if (random() % 2) block += "\r\n";
    }
    EXPECT_EQ(Walked(block), Reference(block)) << testing::PrintToString(block);
  }
}

}  // namespace
}  // namespace qp::message
