// The address readers over views against the string-copying readers they
// replace, kept here as the reference: the same names and addresses on a
// table of quoted, commented, grouped, encoded, folded and 8-bit address
// texts and on random ones, in several code pages.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "base/header_addresses.h"
#include "base/header_words.h"
#include "base/string_helpers.h"
#include "message/message_header.h"

namespace qp::message {
namespace {

using namespace std::string_literals;

// Takes its text by value so that a temporary, such as a substr result, can be trimmed inside an
// expression.
std::string Trim(std::string text, const char* set) {
  TrimChars(text, set);
  return text;
}

// The empty check comes first because front() on an empty string is undefined.
bool StartsWith(const std::string& text, char c) { return !text.empty() && text.front() == c; }

// The reference: the reader as it was, on terminated copies.
Mailbox ReferenceMailbox(std::string_view text, unsigned codePage) {
  Mailbox box;
  std::string& name = box.name;
  std::string& address = box.address;
  // Going through c_str() cuts the text at its first zero byte: "a\0b <c@d>" is read as "a" alone,
  // which becomes the address.
  const std::string all = std::string(text).c_str();
  // The last bracket counts, so "<Ann> <a@b>" splits into the name "<Ann> " and the address
  // "<a@b>".
  const size_t angle = all.rfind('<');
  if (angle != std::string::npos) {
    name = all.substr(0, angle);
    address = all.substr(angle);
    const size_t close = address.find('>');
    if (close != std::string::npos) {
      // Text after the closing bracket joins the name: "Ann <a@b> (work)" gives "Ann (work)", and
      // "<a@b> trailer" gives "trailer".
      const std::string trailer = Trim(address.substr(close + 1), " \t\r\n");
      address.erase(close);
      if (!trailer.empty()) {
        TrimChars(name, " \t\r\n");
        if (!name.empty()) name += ' ';
        name += trailer;
      }
    }
  } else {
    address = all;
    // Without brackets the last blank divides the text. "Ann a@b" gives name and address; "a@b
    // (Ann)" has its halves swapped first; "Ann Lee" has no @ in its tail and stays whole as the
    // address.
    const size_t blank = all.rfind(' ');
    if (blank != std::string::npos) {
      std::string head = all.substr(0, blank);
      std::string tail = all.substr(blank + 1);
      if (StartsWith(tail, '(')) std::swap(head, tail);
      if (tail.find('@') != std::string::npos) {
        address = tail;
        name = head;
      }
    }
  }
  TrimChars(name, " \"\t'");
  if (name.size() > 1 && name[0] == '\\' && name[1] == '"') TrimChars(name, " \"\\");
  // StartsWith also ensures that the name is not empty before back() is called.
  if (StartsWith(name, '<') && name.back() == '>') TrimChars(name, " <>\t");
  TrimChars(address, " \"<>");
  std::string decoded;
  // Decoding comes last, so quotes or brackets that an encoded word yields are not trimmed away.
  DecodeHeaderWords(name.c_str(), decoded, codePage);
  name = std::move(decoded);
  return box;
}

std::vector<Mailbox> ReferenceMailboxList(std::string_view value, unsigned codePage) {
  std::string list(value);
  // Commas are trimmed from the full value, before c_str() cuts it at a zero byte; the other order
  // could give a different list.
  TrimChars(list, ",");
  std::vector<std::string> pieces;
  SplitAddressList(list.c_str(), pieces);
  std::vector<Mailbox> boxes;
  for (const std::string& piece : pieces) boxes.push_back(ReferenceMailbox(piece, codePage));
  return boxes;
}

// Entries with a zero inside need the s suffix, since a plain literal would end at that zero.
const std::vector<std::string> kTexts = {
    "", " ", ",", ",,a@b,,", "a@b", "<a@b>", "Ann <a@b>", "\"Doe, Jane\" <jane@example.org>, bob@example.org;",
    "a@b (Ann)", "(Ann) a@b", "Ann a@b", "Ann Lee", "<a@b> trailer", "Ann <a@b> (work)", "<a@b",
    "\\\"Ann\\\" <a@b>", "'Ann' <a@b>", "<Ann> <a@b>", "< <a@b> >", "\"<x>\" <a@b>",
    "Group: a@b, c@d;", "Group:;", "undisclosed-recipients:;", "a@b; c@d\r\n\t, e@f", " <> ,  <>; ",
    "=?utf-8?B?w6k=?= <a@b>", "=?iso-8859-1?Q?Gr=FC=DFe?= <a@b>, =?koi8-r?B?8A==?= <k@k>",
    "=?utf-8?Q?a?=\r\n =?utf-8?Q?b?= <a@b>", "\"=?utf-8?B?w6k=?=\" <a@b>", "=?x-unknown?Q?=C0?= <a@b>",
    "=?utf-8?B?w6", "Caf\xe9 <a@b>", "\xb1 <a@a>", "\x82\xa0\x82\xa2 <j@p>", "\xc3\x28 <a@b>",
    "\xed\xa0\x80 <a@b>", "a\0b <c@d>"s, "\0a@b"s, "a@b\0,c@d"s, ",\0a"s, "\"unterminated, a@b",
    "a@b,\r\n c@d", "Ann\r\n <a@b>", "\"Ann\"\t<a@b>", "a\"b,c\"d@e", "''", "'a@b'",
};

// The random test picks a page with round % 6, so that number has to follow the length of this
// table.
const unsigned kPages[] = {1252, 65001, 932, 28592, 20866, 0};

void ExpectSame(const std::string& text, unsigned page) {
  const Mailbox one = ReadMailbox(text, page);
  const Mailbox reference = ReferenceMailbox(text, page);
  EXPECT_EQ(one.name, reference.name) << "\"" << text << "\", page " << page;
  EXPECT_EQ(one.address, reference.address) << "\"" << text << "\", page " << page;
  const std::vector<Mailbox> list = ReadMailboxList(text, page);
  const std::vector<Mailbox> referenceList = ReferenceMailboxList(text, page);
  // Fatal, because the loop below indexes both lists by the size of the first.
  ASSERT_EQ(list.size(), referenceList.size()) << "\"" << text << "\", page " << page;
  for (size_t i = 0; i < list.size(); ++i) {
    EXPECT_EQ(list[i].name, referenceList[i].name) << "\"" << text << "\" #" << i;
    EXPECT_EQ(list[i].address, referenceList[i].address) << "\"" << text << "\" #" << i;
  }
}

TEST(MailboxRead, AsTheCopyingReaderOnOddTexts) {
  for (unsigned page : kPages) {
    for (const std::string& text : kTexts) ExpectSame(text, page);
  }
}

TEST(MailboxRead, AsTheCopyingReaderOnRandomTexts) {
  static const char kBytes[] = {'a', '@', ' ', '<', '>', '"', '\'', '(', ')', ',', ';', ':', '\\', '\r', '\n',
                                '\t', '=', '?', 'B', 'Q', '_', '\xe9', '\xc3', '\xa9', '\x80', '\0', 'w', '6', 'k'};
  // The fixed seed repeats the same texts on each run, so a failure can be reproduced.
  std::mt19937 random(5322);
  for (int round = 0; round < 5000; ++round) {
    std::string text(random() % 32, ' ');
    // kBytes is a character array without a terminator, so sizeof counts just the listed bytes,
    // the deliberate zero among them.
    for (char& c : text) c = kBytes[random() % sizeof kBytes];
    // Random bytes would hardly ever form a complete encoded word, so about a third of the texts
    // get one. The + 1 allows the end as a position and avoids a division by zero for an empty
    // text.
    if (random() % 3 == 0) text.insert(random() % (text.size() + 1), "=?utf-8?B?w6k=?=");
    ExpectSame(text, kPages[round % 6]);
  }
}

}  // namespace
}  // namespace qp::message
