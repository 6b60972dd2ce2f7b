// AttachmentCollection: an ordered list of Attachment references.
#pragma once

#include "QuillpostObj.h"
#include "base/collection_class.h"

class CAttachmentCollection : public ItemCollectionClass<IAttachmentCollection, &IID_IAttachmentCollection, IAttachment> {};
