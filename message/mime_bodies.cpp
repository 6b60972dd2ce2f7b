/*
 * Picks the text and HTML bodies from a parsed part tree and lists the leaves left over as
 * attachments. ChooseBodies runs its steps in a fixed order over one shared MimeBodies: FromNode
 * makes the choice and marks the parts it takes, Collect gathers the unmarked leaves, and
 * FromSinglePart may then move a leaf from that list to a body. The results are pointers into the
 * tree, so the tree must outlive them and its part lists must stay unchanged.
 */
#include "message/mime_bodies.h"

#include <strings.h>

#include <string_view>

#include "base/charsets.h"

namespace qp::message {

namespace {

bool StartsNoCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && strncasecmp(text.data(), prefix.data(), prefix.size()) == 0;
}

bool IsPlainText(const std::string& type) {
  return StartsNoCase(type, "text/plain") || strcasecmp(type.c_str(), "text") == 0;
}

bool IsNestingMultipart(const std::string& type) {
  return StartsNoCase(type, "multipart/alternative") || StartsNoCase(type, "multipart/related") ||
         StartsNoCase(type, "multipart/mixed");
}

class BodyChooser {
 public:
  BodyChooser(MimeBodies& out) : out_(out) {}

  void FromNode(MimePart* node);
  void FromParts(std::vector<MimePart>& list);
  void Collect(std::vector<MimePart>& list);
  void FromSinglePart();

 private:
  void TakeText(MimePart& part, bool keepHeader) {
    // The pick copies the code page of this moment; a charset read from a later part changes
    // out_.codePage but not this pick.
    out_.text = {&part, out_.codePage};
    if (keepHeader) out_.headerPart = &part;
    part.consumed = true;
  }
  void TakeHtml(MimePart& part) {
    out_.html = {&part, out_.codePage};
    out_.headerPart = &part;
    part.consumed = true;
  }
  bool TextWithAlternative(MimePart& s, MimePart& c);

  MimeBodies& out_;
};

// The text part s followed by the multipart c: true when the choice is made.
bool BodyChooser::TextWithAlternative(MimePart& s, MimePart& c) {
  if (!c.children.empty()) FromParts(c.children);
  if (out_.html.part && out_.text.part) return true;
  if (out_.html.part) {
    // The HTML part inside c has already set headerPart, so the text joins it without replacing
    // it.
    TakeText(s, false);
    return true;
  }
  if (out_.text.part) {
    TakeText(s, true);
    // s has just replaced the text chosen inside c. Clearing the marks lets Collect list that
    // inner text as an attachment instead of losing it.
    for (MimePart& inner : c.children) inner.consumed = false;
    return true;
  }
  // FromParts passes over an HTML child that counts as an attachment, so such a child can still be
  // first here. It becomes the HTML body without being marked, and Collect lists it too.
  if (!c.children.empty() && StartsNoCase(c.children.front().fields.type, "text/htm")) {
    TakeText(s, true);
    out_.html = {&c.children.front(), out_.codePage};
    return true;
  }
  return false;
}

void BodyChooser::FromNode(MimePart* node) {
  if (!node || node->children.empty()) {
    if (out_.firstPartOffset == -1) out_.firstPartOffset = 0;
    return;
  }
  // The test for -1 keeps the offset found at the outermost level when the function calls itself
  // for a nested multipart.
  if (out_.firstPartOffset == -1) out_.firstPartOffset = static_cast<long>(node->children.front().offset);
  // Stands when every child is an attachment; otherwise the first child that is none replaces it.
  MimePart* s = &node->children.back();
  for (MimePart& child : node->children) {
    if (!child.fields.attachment) {
      s = &child;
      break;
    }
  }
  if (StartsNoCase(s->fields.type, "multipart")) return FromNode(s);
  if (IsPlainText(s->fields.type) && node->children.size() >= 2) {
    for (size_t i = 1; i < node->children.size(); ++i) {
      MimePart& c = node->children[i];
      // In these cases the plain order of the list decides, which FromParts handles below.
      if (StartsNoCase(c.fields.type, "text/htm") || StartsNoCase(node->fields.type, "multipart/mixed")) break;
      if (!IsNestingMultipart(c.fields.type)) continue;
      if (TextWithAlternative(*s, c)) return;
    }
  }
  FromParts(node->children);
}

void BodyChooser::FromParts(std::vector<MimePart>& list) {
  bool tookText = false;
  for (size_t i = 0; i < list.size(); ++i) {
    MimePart& p = list[i];
    if (p.fields.attachment) continue;
    if (out_.html.part) return;
    const std::string& type = p.fields.type;
    // Only a multipart in first place is entered, and the choice then ends with it: its siblings
    // are not looked at.
    if (i == 0 && StartsNoCase(type, "multipart")) return FromParts(p.children);
    if (const unsigned named = p.fields.charset.empty() ? 0 : CharsetToCodePage(p.fields.charset.c_str())) {
      out_.codePage = named;
    }
    if (StartsNoCase(type, "text/htm") || StartsNoCase(type, "htm")) return TakeHtml(p);
    // After the text only an HTML part directly behind it, attachments aside, is still taken. In
    // text/plain, image/png, text/html with no attachment among them, the image ends the choice
    // and the HTML is left over.
    if (tookText) return;
    if (!IsPlainText(type) && !type.empty()) return;
    TakeText(p, true);
    tookText = true;
  }
}

void BodyChooser::Collect(std::vector<MimePart>& list) {
  for (MimePart& node : list) {
    if (!node.children.empty()) {
      Collect(node.children);
    } else if (!node.consumed) {
      out_.attachments.push_back(&node);
    }
  }
}

// A message that is no multipart and had no body chosen: its first leaf of
// text/plain or text/html that is no attachment by disposition.
void BodyChooser::FromSinglePart() {
  for (auto it = out_.attachments.begin(); it != out_.attachments.end(); ++it) {
    const MimeFields& f = (*it)->fields;
    if (StartsNoCase(f.disposition, "attachment")) continue;
    BodyPick& pick = StartsNoCase(f.type, "text/plain") ? out_.text : out_.html;
    if (!StartsNoCase(f.type, "text/plain") && !StartsNoCase(f.type, "text/html")) continue;
    pick = {*it, out_.codePage};
    // The pick already holds the pointer. Erasing invalidates the iterator, so the loop must be
    // left at once.
    out_.attachments.erase(it);
    return;
  }
}

}  // namespace

MimeBodies ChooseBodies(MimeTree& tree, unsigned codePage, bool multipart) {
  MimeBodies bodies;
  bodies.codePage = codePage;
  BodyChooser chooser(bodies);
  chooser.FromNode(&tree.Root());
  chooser.Collect(tree.Root().children);
  if (!bodies.text.part && !bodies.html.part && !multipart) chooser.FromSinglePart();
  return bodies;
}

}  // namespace qp::message
