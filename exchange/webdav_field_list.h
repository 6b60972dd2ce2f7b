// Header fields of WebDAV requests as HeaderCollection objects, the form the
// sender takes a request's extra fields and gives an answer's fields in.
#pragma once

#include <string>
#include <vector>

#include "QuillpostObj.h"
#include "exchange/webdav_answer_fields.h"
#include "frame/com_ptr.h"

namespace qp::exchange {

// A new collection holding the fields in order; false when an object
// cannot be made.
bool MakeFieldList(const std::vector<WebDavField>& fields, frame::ComPtr<IHeaderCollection>* out);

// The value of the first field named name (without regard to case); empty
// when there is none.
std::string FieldValue(const std::vector<WebDavField>& fields, const char* name);

}  // namespace qp::exchange
