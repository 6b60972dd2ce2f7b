// Retrieval over Exchange WebDAV: a whole message is the GET answer of its
// href, byte for byte; a header block is the message's stored transport
// headers, or, when the server keeps none, a block composed from the
// message's httpmail properties (both asked for with one PROPFIND).
#pragma once

#include <string>

#include "QuillpostObj.h"
#include "exchange/dom_nodes.h"
#include "exchange/webdav_sender.h"

namespace qp::exchange {

// The PROPFIND body of a header-only retrieval.
std::string HeaderPropfindBody();

// The block made of the first response's properties: every line ends with
// CR LF, no empty line at the end; the MIME-Version, Subject and
// Content-Type lines are always there. Fault set when a DOM call failed.
std::string ComposeWebDavHeaderBlock(IXMLDOMNode* response, DomFault* fault);

// *data is set only on success. A whole message's length becomes the
// MailInfo's Size.
bool WebDavGetMail(WebDavContext& dav, IMailInfo* info, bool headerOnly, std::string* data);

}  // namespace qp::exchange
