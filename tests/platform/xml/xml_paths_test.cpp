// Loading and path reading without COM: qualified names matched as written,
// document order, attributes, text, and the refusals.
#include <gtest/gtest.h>

#include <string>

#include "platform/xml/xml_node_info.h"
#include "platform/xml/xml_path.h"
#include "platform/xml/xml_tree.h"

namespace qp::xml {
namespace {

// The response code has spaces around it and the first display name is split between plain text
// and CDATA, so trimming or reading just one text node would show up in the results.
const char kEws[] =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
    "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\">"
    "<s:Header/><s:Body>"
    "<m:GetFolderResponse xmlns:m=\"urn:m\" xmlns:t=\"urn:t\"><m:ResponseMessages>"
    "<m:GetFolderResponseMessage ResponseClass=\"Success\">"
    "<m:ResponseCode> NoError </m:ResponseCode>"
    "<m:Folders><t:Folder><t:FolderId Id=\"AAMk\" ChangeKey=\"AQAA\"/>"
    "<t:DisplayName>In<![CDATA[b&ox]]></t:DisplayName></t:Folder>"
    "<t:Folder><t:FolderId Id=\"BBMk\" ChangeKey=\"BQAA\"/><t:DisplayName>Sent</t:DisplayName>"
    "</t:Folder></m:Folders>"
    "</m:GetFolderResponseMessage></m:ResponseMessages></m:GetFolderResponse>"
    "</s:Body></s:Envelope>";

// Ends in a slash so that Path can append the remaining steps directly.
const char16_t kMessage[] =
    u"s:Envelope/s:Body/m:GetFolderResponse/m:ResponseMessages/m:GetFolderResponseMessage/";

std::u16string Path(const char16_t* child) { return std::u16string(kMessage) + child; }

// Records a failure without stopping the test, unlike the ASSERT_TRUE used where later lines
// depend on the tree.
void Load(XmlTree* tree, const char* text) { EXPECT_TRUE(tree->LoadUtf8(text)) << text; }

TEST(XmlPaths, SoapStepsMatchQualifiedNamesAsWritten) {
  XmlTree tree;
  ASSERT_TRUE(tree.LoadUtf8(kEws));
  XmlNodeRef code = SelectSingleNode(tree.Root(), Path(u"m:ResponseCode"));
  ASSERT_TRUE(code.node);
  // The text comes back with its surrounding spaces; nothing is trimmed.
  EXPECT_EQ(NodeText(code), " NoError ");
  EXPECT_EQ(NodeName(code), "m:ResponseCode");
  // Another prefix for the same namespace is another name.
  EXPECT_FALSE(SelectSingleNode(tree.Root(), u"soap:Envelope/soap:Body").node);
  // Leaving the prefix out does not match either: a step is compared with the whole written name,
  // prefix included.
  EXPECT_FALSE(SelectSingleNode(tree.Root(), u"Envelope/Body").node);
}

TEST(XmlPaths, ListsComeInDocumentOrderWithAttributes) {
  XmlTree tree;
  ASSERT_TRUE(tree.LoadUtf8(kEws));
  auto folders = SelectNodes(tree.Root(), Path(u"m:Folders/t:Folder"));
  ASSERT_EQ(folders.size(), 2u);
  // The plain text In and the CDATA b&ox are joined. Inside CDATA the ampersand is literal, so it
  // needs no escaping in the source.
  EXPECT_EQ(NodeText(SelectSingleNode(folders[0].node, u"t:DisplayName")), "Inb&ox");
  EXPECT_EQ(NodeText(SelectSingleNode(folders[1].node, u"t:DisplayName")), "Sent");
  // The path starts at the second folder, not at the root, and its last step picks an attribute,
  // so the result has its attribute member set and its text is the attribute's value.
  XmlNodeRef id = SelectSingleNode(folders[1].node, u"t:FolderId/@Id");
  ASSERT_TRUE(id.attribute);
  EXPECT_EQ(NodeText(id), "BBMk");
  EXPECT_EQ(NodeKind(id), kAttributeNode);
  // The star stands for one element step of any name, here t:Folder, and the attributes keep the
  // order of their folders.
  auto ids = SelectNodes(tree.Root(), Path(u"m:Folders/*/t:FolderId/@ChangeKey"));
  ASSERT_EQ(ids.size(), 2u);
  EXPECT_EQ(NodeText(ids[0]), "AQAA");
  EXPECT_EQ(NodeText(ids[1]), "BQAA");
}

TEST(XmlPaths, SoapPrefixAndTheDocumentsLastChild) {
  XmlTree tree;
  Load(&tree, 
      "<?xml version=\"1.0\"?><soap:Envelope xmlns:soap=\"urn:s\"><soap:Body>"
      "<m:R xmlns:m=\"urn:m\"><m:ResponseCode>ErrorItemNotFound</m:ResponseCode>"
      "<m:MessageText>The item was not found.</m:MessageText></m:R></soap:Body></soap:Envelope>");
  // An XmlNodeRef with an empty second member refers to the node itself and not to one of its
  // attributes.
  XmlNodeRef last{tree.Root().last_child(), {}};
  EXPECT_EQ(NodeName(last), "soap:Envelope");
  // The XML declaration is kept as the document's first child and reported as a processing
  // instruction.
  EXPECT_EQ(NodeKind({tree.Root().first_child(), {}}), kProcessingInstructionNode);
  EXPECT_EQ(NodeText(SelectSingleNode(tree.Root(), u"soap:Envelope/soap:Body/m:R/m:MessageText")),
            "The item was not found.");
  // A leading slash is accepted and, from the root, selects the same as the path without it.
  EXPECT_EQ(NodeText(SelectSingleNode(tree.Root(), u"/soap:Envelope/soap:Body/m:R/m:ResponseCode")),
            "ErrorItemNotFound");
}

TEST(XmlPaths, WebDavMultistatusWithEitherPrefix) {
  for (std::string p : {"a", "D"}) {
    std::string text = "<?xml version=\"1.0\"?><" + p + ":multistatus xmlns:" + p +
                       "=\"DAV:\"><" + p + ":response><" + p + ":href>/one</" + p + ":href></" + p +
                       ":response><" + p + ":response><" + p + ":href>/two</" + p + ":href></" +
                       p + ":response></" + p + ":multistatus>";
    XmlTree tree;
    Load(&tree, text.c_str());
    // Widening char by char is enough because both prefixes are ASCII.
    std::u16string q(p.begin(), p.end());
    auto responses = SelectNodes(tree.Root(), q + u":multistatus/" + q + u":response");
    ASSERT_EQ(responses.size(), 2u) << p;
    EXPECT_EQ(NodeText(SelectSingleNode(responses[0].node, q + u":href")), "/one");
    EXPECT_EQ(NodeText(SelectSingleNode(responses[1].node, q + u":href")), "/two");
    // Each document uses one prefix throughout, so a path that mixes the two fails in both rounds:
    // at the second step for a, at the first for D.
    EXPECT_TRUE(SelectNodes(tree.Root(), u"a:multistatus/D:response").empty());
  }
}

TEST(XmlPaths, TextJoinsDescendantTextAndCdataButNotComments) {
  XmlTree tree;
  Load(&tree, "<r><a>one <!-- no --><b>two</b><![CDATA[ <three> ]]></a><?pi x?></r>");
  // Joins "one ", "two" from the nested element and " <three> " from the CDATA, and skips the
  // comment between them.
  EXPECT_EQ(NodeText(SelectSingleNode(tree.Root(), u"r/a")), "one two <three> ");
  auto children = ChildNodes({tree.Root().first_child(), {}});
  ASSERT_EQ(children.size(), 2u);
  EXPECT_EQ(NodeKind(children[1]), kProcessingInstructionNode);
  EXPECT_EQ(NodeName(children[1]), "pi");
  auto inner = ChildNodes(children[0]);
  // The four children of a are the text, the comment, the element b and the CDATA section. CDATA
  // stays a node of its own and is not merged into text.
  ASSERT_EQ(inner.size(), 4u);
  EXPECT_EQ(NodeKind(inner[0]), kTextNode);
  EXPECT_EQ(NodeName(inner[0]), "#text");
  EXPECT_EQ(NodeKind(inner[1]), kCommentNode);
  EXPECT_EQ(NodeName(inner[1]), "#comment");
  EXPECT_EQ(NodeKind(inner[3]), kCdataNode);
  EXPECT_EQ(NodeName(NextSibling(inner[0])), "#comment");
  EXPECT_EQ(NodeName(LastChild(children[0])), "#cdata-section");
}

TEST(XmlPaths, DoctypeAndEntityDeclarationsAreRefused) {
  XmlTree tree;
  EXPECT_FALSE(tree.LoadUtf8("<!DOCTYPE r [<!ENTITY e \"boom\">]><r>&e;</r>"));
  EXPECT_FALSE(tree.Root().first_child());
  // This one refers to no entity, so the DOCTYPE alone is enough for the refusal.
  EXPECT_FALSE(tree.LoadUtf8("<?xml version=\"1.0\"?><!DOCTYPE r SYSTEM \"file:///etc/passwd\"><r/>"));
  EXPECT_FALSE(SelectSingleNode(tree.Root(), u"r").node);
}

TEST(XmlPaths, MalformedXmlLeavesAnEmptyDocument) {
  XmlTree tree;
  // Starts from a good document, so the checks in the loop also prove that a failed load drops the
  // earlier content.
  ASSERT_TRUE(tree.LoadUtf8("<r><a>x</a></r>"));
  // In order: a mismatched end tag, plain text, empty input, a second root element and a repeated
  // attribute.
  for (const char* bad : {"<r><a>x</r>", "not xml", "", "<r></r><second/>", "<r a='1' a='2'/>"}) {
    EXPECT_FALSE(tree.LoadUtf8(bad)) << bad;
    EXPECT_FALSE(tree.Root().first_child()) << bad;
    EXPECT_TRUE(SelectNodes(tree.Root(), u"r/a").empty()) << bad;
  }
}

TEST(XmlPaths, Utf16TextLoadsWhateverItsDeclarationSays) {
  XmlTree tree;
  ASSERT_TRUE(tree.Load(u"<?xml version=\"1.0\" encoding=\"utf-16\"?><r>gr\u00FC\u00DF \U0001F600</r>"));
  EXPECT_EQ(NodeText(SelectSingleNode(tree.Root(), u"r")), "gr\xC3\xBC\xC3\x9F \xF0\x9F\x98\x80");
}

TEST(XmlPaths, PathsOfAnotherFormSelectNothing) {
  XmlTree tree;
  Load(&tree, "<r><a id=\"1\"/></r>");
  // In order: empty, a descendant step, a predicate, a step after an attribute, a union and a
  // trailing slash. Each gives an empty list, so a caller cannot tell an unsupported path from one
  // that found nothing.
  for (const char16_t* path : {u"", u"r//a", u"r/a[1]", u"r/@id/a", u"r/a | r", u"r/"}) {
    EXPECT_TRUE(SelectNodes(tree.Root(), path).empty());
  }
  // A single dot is supported and stays on the current node, so this selects the same element as
  // r/a.
  EXPECT_EQ(SelectNodes(tree.Root(), u"r/./a").size(), 1u);
}

}  // namespace
}  // namespace qp::xml
