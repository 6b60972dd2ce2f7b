// MailInfoCollection: a listing handed to the host, an ordered list of
// MailInfo references.
#pragma once

#include "QuillpostObj.h"
#include "base/collection_class.h"

class CMailInfoCollection : public ItemCollectionClass<IMailInfoCollection, &IID_IMailInfoCollection, IMailInfo> {};
