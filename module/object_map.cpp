// The classes the module serves. Each class adds its one line here.
#include "module/object_map.h"

#include "QuillpostObj.h"
#include "base/certificate.h"
#include "base/error_record.h"
#include "client/category.h"
#include "client/category_collection.h"
#include "client/folder_collection.h"
#include "client/get_mail_infos_param.h"
#include "client/imap4_folder.h"
#include "client/mail_client.h"
#include "client/mail_info.h"
#include "client/mail_info_collection.h"
#include "client/mail_server.h"
#include "frame/com_object.h"
#include "frame/method_boundary.h"
#include "frame/module.h"
#include "message/address_collection.h"
#include "message/attachment.h"
#include "message/attachment_collection.h"
#include "message/header_collection.h"
#include "message/header_item.h"
#include "message/mail.h"
#include "message/mail_address.h"
#include "message/mail_report.h"
#include "module/back_end_makers.h"
#include "signin/browser_ui.h"
#include "signin/code_challenge.h"
#include "signin/http_listener.h"
#include "signin/json_array.h"
#include "signin/json_parser.h"
#include "signin/oauth_response.h"
#include "signin/tools.h"
#include "signin/uidl_item.h"
#include "signin/uidl_manager.h"

#define QP_OBJECT_ENTRY(Class) {&CLSID_##Class, &::qp::frame::CreateObject<C##Class>}

namespace qp::module {

using frame::ObjectDefinition;

std::span<const ObjectDefinition> ObjectDefinitions() {
  static const ObjectDefinition kObjects[] = {
      QP_OBJECT_ENTRY(MailServer),
      QP_OBJECT_ENTRY(Certificate),
      QP_OBJECT_ENTRY(MailClient),
      QP_OBJECT_ENTRY(HeaderItem),
      QP_OBJECT_ENTRY(HeaderCollection),
      QP_OBJECT_ENTRY(MailAddress),
      QP_OBJECT_ENTRY(AddressCollection),
      QP_OBJECT_ENTRY(Attachment),
      QP_OBJECT_ENTRY(AttachmentCollection),
      QP_OBJECT_ENTRY(Mail),
      QP_OBJECT_ENTRY(MailReport),
      QP_OBJECT_ENTRY(MailInfo),
      QP_OBJECT_ENTRY(MailInfoCollection),
      QP_OBJECT_ENTRY(GetMailInfosParamType),
      QP_OBJECT_ENTRY(Category),
      QP_OBJECT_ENTRY(CategoryCollection),
      QP_OBJECT_ENTRY(Imap4Folder),
      QP_OBJECT_ENTRY(FolderCollection),
      QP_OBJECT_ENTRY(Tools),
      QP_OBJECT_ENTRY(UIDLManager),
      QP_OBJECT_ENTRY(UIDLItem),
      QP_OBJECT_ENTRY(BrowserUi),
      QP_OBJECT_ENTRY(OAuthCodeChallenge),
      QP_OBJECT_ENTRY(SimpleJsonArray),
      QP_OBJECT_ENTRY(SimpleJsonParser),
      QP_OBJECT_ENTRY(OAuthResponseParser),
      QP_OBJECT_ENTRY(HttpListener),
  };
  return kObjects;
}

namespace {
// A member that threw: its status raised as a native error of the class
// (0x8007xxxx as the system error number it carries).
void RaiseBoundaryError(REFCLSID clsid, HRESULT status) {
  ErrorRecord record;
  record.SetNativeError(frame::NativeCodeOfStatus(status));
  record.ReportError(clsid);
}

// The frame gets the map when the module loads, before DllMain can be asked
// about it.
[[maybe_unused]] frame::CQuillpostObjModule& g_loaded = frame::LoadModule(ObjectDefinitions());
// The client makes the HTTP protocols' back ends through these.
[[maybe_unused]] bool g_backEnds = InstallBackEndMakers();
[[maybe_unused]] bool g_boundary = frame::InstallBoundaryErrorRaiser(&RaiseBoundaryError);
}  // namespace

}  // namespace qp::module
