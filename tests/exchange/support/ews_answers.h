// SOAP answers shaped after the public Exchange Web Services examples:
// FindFolder and GetFolder responses with either envelope prefix, pretty
// or compact, error responses, a SOAP fault and non-SOAP bodies.
#pragma once

#include <string>
#include <vector>

#include "exchange/xml_escape.h"

namespace qp::test {

// Builds Exchange Web Services answers as strings by nesting text builders. A content fragment
// goes into ResponseOf, which names the operation and its response code, and Envelope then wraps
// the result with the XML declaration and a server version header. The AnswerStyle handed down the
// chain picks the envelope prefix and decides whether Nl yields line breaks or nothing, so one
// answer can be produced in several layouts. The SOAP fault and the HTML page bypass the chain and
// are fixed, style-free texts. No builder parses its input, so fragments must arrive as valid XML.
struct AnswerFolder {
  std::string name, id, changeKey;
  std::string childCount = "0";
  std::string element = "t:Folder";  // t:CalendarFolder, t:ContactsFolder ...
};

// The prefix reaches only the Envelope, Header and Body tags and its own xmlns declaration; the m:
// and t: prefixes inside the body stay fixed.
struct AnswerStyle {
  std::string prefix = "s";  // or "soap"
  bool pretty = false;
};

// The search resumes behind the inserted text, so a replacement containing the searched text is
// not replaced again: "a" to "aa" turns "aba" into "aabaa". The searched text must not be empty,
// since it would match at every position and the loop would not end.
inline std::string ReplaceAll(std::string text, const std::string& find, const std::string& with) {
  for (size_t at = text.find(find); at != std::string::npos; at = text.find(find, at + with.size()))
    text.replace(at, find.size(), with);
  return text;
}

// Depth 2 in pretty style gives CR LF and four spaces; compact style gives "", so neighbouring
// elements touch.
inline std::string Nl(const AnswerStyle& style, int depth) {
  return style.pretty ? "\r\n" + std::string(2 * depth, ' ') : "";
}

// The body follows the opening Body tag directly, so a pretty body has to begin with its own Nl,
// as the one from ResponseOf does.
inline std::string Envelope(const AnswerStyle& st, const std::string& body) {
  const std::string& p = st.prefix;
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?>" + Nl(st, 0) + "<" + p + ":Envelope xmlns:" + p +
         "=\"http://schemas.xmlsoap.org/soap/envelope/\">" + Nl(st, 1) + "<" + p + ":Header>" + Nl(st, 2) +
         "<h:ServerVersionInfo MajorVersion=\"15\" MinorVersion=\"1\" MajorBuildNumber=\"2507\" "
         "MinorBuildNumber=\"6\" Version=\"V2017_07_11\" "
         "xmlns:h=\"http://schemas.microsoft.com/exchange/services/2006/types\" "
         "xmlns=\"http://schemas.microsoft.com/exchange/services/2006/types\" "
         "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"/>" +
         Nl(st, 1) + "</" + p + ":Header>" + Nl(st, 1) + "<" + p +
         ":Body xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
         "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\">" +
         body + Nl(st, 1) + "</" + p + ":Body>" + Nl(st, 0) + "</" + p + ":Envelope>";
}

// The response message of op around content, ResponseClass Success.
inline std::string ResponseOf(const AnswerStyle& st, const std::string& op, const std::string& code,
                              const std::string& content) {
  // The m: and t: prefixes are bound on this element, and the content relies on that.
  // ResponseClass is derived from the code: "NoError" gives Success, anything else gives Error.
  return Nl(st, 2) + "<m:" + op +
         "Response xmlns:m=\"http://schemas.microsoft.com/exchange/services/2006/messages\" "
         "xmlns:t=\"http://schemas.microsoft.com/exchange/services/2006/types\">" +
         Nl(st, 3) + "<m:ResponseMessages>" + Nl(st, 4) + "<m:" + op + "ResponseMessage ResponseClass=\"" +
         (code == "NoError" ? "Success" : "Error") + "\">" + Nl(st, 5) + "<m:ResponseCode>" + code +
         "</m:ResponseCode>" + content + Nl(st, 4) + "</m:" + op + "ResponseMessage>" + Nl(st, 3) +
         "</m:ResponseMessages>" + Nl(st, 2) + "</m:" + op + "Response>";
}

// Text as an answer carries it.
inline std::string Esc(const std::string& text) { return qp::exchange::XmlEscape(text); }

// Name, id and change key are escaped; childCount, element and extra go in as they stand, so a
// test can supply a count that is no number. The element starts at depth 7 to sit inside the
// t:Folders of depth 6.
inline std::string FolderXml(const AnswerStyle& st, const AnswerFolder& f, const std::string& extra = "") {
  return Nl(st, 7) + "<" + f.element + ">" + Nl(st, 8) + "<t:FolderId Id=\"" + Esc(f.id) + "\" ChangeKey=\"" +
         Esc(f.changeKey) + "\"/>" + Nl(st, 8) + "<t:DisplayName>" + Esc(f.name) + "</t:DisplayName>" + Nl(st, 8) +
         "<t:TotalCount>0</t:TotalCount>" + Nl(st, 8) + "<t:ChildFolderCount>" + f.childCount +
         "</t:ChildFolderCount>" + extra + Nl(st, 8) + "<t:UnreadCount>0</t:UnreadCount>" + Nl(st, 7) + "</" +
         f.element + ">";
}

// An empty vector still gives a complete answer, with TotalItemsInView 0 and an empty t:Folders
// element.
inline std::string FindFolderAnswer(const std::vector<AnswerFolder>& folders, const AnswerStyle& st = {}) {
  std::string list;
  for (const AnswerFolder& f : folders) list += FolderXml(st, f);
  std::string root = Nl(st, 5) + "<m:RootFolder TotalItemsInView=\"" + std::to_string(folders.size()) +
                     "\" IncludesLastItemInRange=\"true\">" + Nl(st, 6) + "<t:Folders>" + list + Nl(st, 6) +
                     "</t:Folders>" + Nl(st, 5) + "</m:RootFolder>";
  return Envelope(st, ResponseOf(st, "FindFolder", "NoError", root));
}

// The total is a string inserted unchecked, so a missing or malformed number can be tried too.
inline std::string GetFolderAnswer(const std::string& totalCount, const AnswerStyle& st = {}) {
  std::string folders = Nl(st, 5) + "<m:Folders>" + Nl(st, 6) + "<t:Folder>" + Nl(st, 7) +
                        "<t:FolderId Id=\"AAMkInbox\" ChangeKey=\"AQAAAB\"/>" + Nl(st, 7) +
                        "<t:DisplayName>Inbox</t:DisplayName>" + Nl(st, 7) + "<t:TotalCount>" + totalCount +
                        "</t:TotalCount>" + Nl(st, 7) + "<t:ChildFolderCount>0</t:ChildFolderCount>" + Nl(st, 7) +
                        "<t:UnreadCount>3</t:UnreadCount>" + Nl(st, 6) + "</t:Folder>" + Nl(st, 5) + "</m:Folders>";
  return Envelope(st, ResponseOf(st, "GetFolder", "NoError", folders));
}

// An error response; message empty: no MessageText element.
inline std::string ErrorAnswer(const std::string& op, const std::string& code, const std::string& message,
                               const AnswerStyle& st = {}) {
  // The message is not escaped here, unlike folder names; a caller with markup characters in it
  // passes it through Esc first.
  std::string text = message.empty() ? "" : Nl(st, 5) + "<m:MessageText>" + message + "</m:MessageText>";
  return Envelope(st, ResponseOf(st, op, code, text + Nl(st, 5) + "<m:DescriptiveLinkKey>0</m:DescriptiveLinkKey>"));
}

// The fault has no response message and no m:ResponseCode. Its code is a qualified name whose
// prefix is declared on the faultcode element itself.
inline std::string SoapFault() {
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?><s:Envelope "
         "xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body><s:Fault><faultcode "
         "xmlns:a=\"http://schemas.microsoft.com/exchange/services/2006/types\">a:ErrorSchemaValidation</faultcode>"
         "<faultstring xml:lang=\"en-US\">The request failed schema validation.</faultstring></s:Fault></s:Body>"
         "</s:Envelope>";
}

// The input elements are left open, which is fine in HTML but not well-formed XML, so an XML
// parser rejects this body.
inline std::string HtmlLoginPage() {
  return "<!DOCTYPE html>\r\n<html><head><title>Outlook</title></head><body><form method=\"POST\" "
         "action=\"/owa/auth.owa\"><input type=\"text\" name=\"username\"><input type=\"password\" "
         "name=\"password\"></form></body></html>";
}

}  // namespace qp::test
