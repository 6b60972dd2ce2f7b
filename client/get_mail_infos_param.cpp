/*
 * Stores the filter a host builds up before mails are listed. The constructor and Reset share
 * SetDefaults, the text setters share SetText, and the getters check their out pointer before
 * writing. m_ValueChanged gathers changes until put_ValueChanged writes it back, because reading
 * the flag does not clear it.
 */
#include "client/get_mail_infos_param.h"

namespace {

// In IMAP "*" stands for the highest number in the mailbox, so this range covers every message.
constexpr const char16_t* kWholeRange = u"1:*";

// Hands out a copy because under COM rules the caller frees the returned BSTR.
HRESULT GetText(const qp::frame::OwnedBstr& value, BSTR* out) {
  if (!out) return E_POINTER;
  *out = value.Copy();
  return S_OK;
}

HRESULT GetDate(DATE value, DATE* out) {
  if (!out) return E_POINTER;
  *out = value;
  return S_OK;
}

}  // namespace

CGetMailInfosParamType::CGetMailInfosParamType() {
  SetDefaults();
  // SetDefaults leaves these two fields alone, so they get their first value here. m_ValueChanged
  // stays false: a new object reports no change.
  m_CategoryFilter.Assign(u"");
  m_FollowUpFlag.Assign(u"");
}

// Every text setter marks the settings changed, even when the text is the
// one already stored; the fields are never null.
HRESULT CGetMailInfosParamType::SetText(qp::frame::OwnedBstr& field, BSTR value) {
  // COM treats a null BSTR as an empty string, so null is stored as one.
  field.Assign(value ? value : u"");
  m_ValueChanged = true;
  return S_OK;
}

HRESULT CGetMailInfosParamType::get_GetMailInfosOptions(LONG* pVal) {
  if (!pVal) return E_POINTER;
  *pVal = m_GetMailInfosOptions;
  return S_OK;
}

HRESULT CGetMailInfosParamType::put_GetMailInfosOptions(LONG newVal) {
  // Writing the value already stored leaves the flag as it was, unlike the text setters.
  if (newVal != m_GetMailInfosOptions) {
    m_GetMailInfosOptions = newVal;
    m_ValueChanged = true;
  }
  return S_OK;
}

HRESULT CGetMailInfosParamType::get_ValueChanged(VARIANT_BOOL* pVal) {
  if (!pVal) return E_POINTER;
  *pVal = m_ValueChanged ? VARIANT_TRUE : VARIANT_FALSE;
  return S_OK;
}

HRESULT CGetMailInfosParamType::put_ValueChanged(VARIANT_BOOL newVal) {
  // Compared with VARIANT_TRUE (-1) itself, so any other value stores false.
  m_ValueChanged = newVal == VARIANT_TRUE;
  return S_OK;
}

HRESULT CGetMailInfosParamType::get_DateRangeSINCE(DATE* pVal) { return GetDate(m_DateRangeSINCE, pVal); }
HRESULT CGetMailInfosParamType::put_DateRangeSINCE(DATE newVal) {
  m_DateRangeSINCE = newVal;
  return S_OK;
}

HRESULT CGetMailInfosParamType::get_DateRangeBEFORE(DATE* pVal) { return GetDate(m_DateRangeBEFORE, pVal); }
HRESULT CGetMailInfosParamType::put_DateRangeBEFORE(DATE newVal) {
  m_DateRangeBEFORE = newVal;
  return S_OK;
}

// CategoryFilter and FollowUpFlag are not defaults: Reset keeps them.
void CGetMailInfosParamType::SetDefaults() {
  m_GetMailInfosOptions = GetMailInfosAll;
  m_SeqRange.Assign(kWholeRange);
  m_UIDRange.Assign(kWholeRange);
  for (qp::frame::OwnedBstr* field : {&m_SenderContains, &m_SubjectContains, &m_ToContains, &m_CcContains,
                                      &m_ToOrCcContains, &m_BodyContains, &m_SubjectOrBodyContains,
                                      &m_HeaderContains}) {
    field->Assign(u"");
  }
  m_DateRangeSINCE = 0;
  m_DateRangeBEFORE = 0;
}

HRESULT CGetMailInfosParamType::Reset() {
  SetDefaults();
  // Raised here and not in SetDefaults, which the constructor also runs.
  m_ValueChanged = true;
  return S_OK;
}

// Name is pasted into both the method names and the field name, so a property X needs a field
// called m_X: SeqRange gives get_SeqRange and put_SeqRange over m_SeqRange.
#define QP_TEXT_PROPERTY(Name)                                                                  \
  HRESULT CGetMailInfosParamType::get_##Name(BSTR* pVal) { return GetText(m_##Name, pVal); } \
  HRESULT CGetMailInfosParamType::put_##Name(BSTR newVal) { return SetText(m_##Name, newVal); }

QP_TEXT_PROPERTY(SeqRange)
QP_TEXT_PROPERTY(UIDRange)
QP_TEXT_PROPERTY(SubjectContains)
QP_TEXT_PROPERTY(SenderContains)
QP_TEXT_PROPERTY(ToContains)
QP_TEXT_PROPERTY(CcContains)
QP_TEXT_PROPERTY(ToOrCcContains)
QP_TEXT_PROPERTY(BodyContains)
QP_TEXT_PROPERTY(SubjectOrBodyContains)
QP_TEXT_PROPERTY(HeaderContains)
QP_TEXT_PROPERTY(CategoryFilter)
QP_TEXT_PROPERTY(FollowUpFlag)

#undef QP_TEXT_PROPERTY
