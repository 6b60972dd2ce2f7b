// The header level of a Mail: the core reads the header block; this makes
// its companions (header items, addresses) in the order of the fields.
#include "frame/companion.h"
#include "message/header_fill.h"
#include "message/mail.h"

using qp::frame::ComPtr;
using qp::message::HeaderEntry;
using qp::message::HeaderRole;

// Gives an empty pointer when the object cannot be created; TakeAddressField leaves such an
// address out of its list.
ComPtr<IMailAddress> CMail::NewAddress(const qp::message::Mailbox& box) {
  ComPtr<IMailAddress> object;
  if (FAILED(qp::frame::CreateCompanion(CLSID_MailAddress, IID_IMailAddress, object.put())) || !object) {
    return {};
  }
  qp::message::FillMailAddress(object.get(), box.name, box.address);
  return object;
}

namespace {

void AddItem(IHeaderCollection* headers, const qp::message::HeaderFieldView& field, UINT codePage) {
  ComPtr<IHeaderItem> item;
  if (FAILED(qp::frame::CreateCompanion(CLSID_HeaderItem, IID_IHeaderItem, item.put())) || !item) return;
  qp::message::FillHeaderItem(item.get(), field.name, field.value, codePage);
  headers->Add(item.get());
}

}  // namespace

ComPtr<IMailAddress> CMail::AddressOf(std::string_view text, UINT codePage) const {
  return NewAddress(qp::message::ReadMailbox(text, codePage));
}

void CMail::ParseHeaders() {
  if (m_HeadersParsed) return;
  // Set before the work starts, so a call that comes back in while the header is being read
  // returns at once.
  m_HeadersParsed = true;
  ++m_HeaderRuns;
  // The lists are appended to field by field, so they must be empty here or a second run would
  // double the recipients.
  m_To.clear();
  m_Cc.clear();
  m_Bcc.clear();
  m_Header = qp::message::ReadMessageHeader(RawView(), m_CodePage);
  MakeHeaderObjects();
  // ReadMessageHeader was given the previous code page as its input; the one it settled on
  // replaces it only now.
  m_CodePage = m_Header.codePage;
}

// No list means a single-address role. Repeated list fields add up, so two To fields with one and
// two addresses leave three in m_To, while a repeated From keeps the last one.
void CMail::TakeAddressField(const HeaderEntry& entry) {
  AddressArray* list = entry.role == HeaderRole::kTo ? &m_To : entry.role == HeaderRole::kCc ? &m_Cc
                                                         : entry.role == HeaderRole::kBcc ? &m_Bcc : nullptr;
  if (!list) {
    (entry.role == HeaderRole::kFrom ? m_From : m_ReplyTo) = AddressOf(entry.field.value, entry.codePage);
    return;
  }
  for (const qp::message::Mailbox& box : qp::message::ReadMailboxList(entry.field.value, entry.codePage)) {
    if (ComPtr<IMailAddress> address = NewAddress(box)) list->push_back(std::move(address));
  }
}

void CMail::MakeHeaderObjects() {
  m_Headers.Reset();
  qp::frame::CreateCompanion(CLSID_HeaderCollection, IID_IHeaderCollection, m_Headers.put());
  for (const HeaderEntry& entry : m_Header.entries) {
    // TakeAddressField treats any role it does not know as Reply-To, so these two roles must be
    // held back here.
    if (entry.role != HeaderRole::kOther && entry.role != HeaderRole::kSubject) TakeAddressField(entry);
    // If the collection could not be created, the items are dropped but the addresses above are
    // still filled.
    if (!entry.field.name.empty() && m_Headers) AddItem(m_Headers.get(), entry.field, m_Header.itemCodePage);
  }
}
