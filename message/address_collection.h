// AddressCollection: an ordered list of MailAddress references.
#pragma once

#include "QuillpostObj.h"
#include "base/collection_class.h"

class CAddressCollection : public ItemCollectionClass<IAddressCollection, &IID_IAddressCollection, IMailAddress> {};
