// GetMailInfosParamType: the filter settings a host puts on a MailClient
// before it lists. ValueChanged tells the client's snapshot that something
// was set since it last looked.
#pragma once

#include "QuillpostObj.h"
#include "frame/com_object.h"
#include "frame/dispatch_impl.h"
#include "frame/owned_bstr.h"

// The bits of GetMailInfosOptions.
enum GetMailInfosOptionBits : LONG {
  // Each option is a bit of its own, so they combine with OR: unread mails within a date range are
  // 0x2 | 0x40 = 0x42.
  GetMailInfosAll = 0x1,             // no filter (the default; tested nowhere)
  GetMailInfosUnreadOnly = 0x2,      // wins over ReadOnly in the IMAP4 search
  GetMailInfosReadOnly = 0x4,
  GetMailInfosSeqRange = 0x8,        // SeqRange; wins over UIDRange in IMAP4
  GetMailInfosUIDRange = 0x10,
  GetMailInfosEntryId = 0x20,        // ask for PR_ENTRYID (Exchange)
  GetMailInfosDateRange = 0x40,      // DateRangeSINCE and DateRangeBEFORE
  GetMailInfosOldestFirst = 0x80,    // Exchange
  GetMailInfosCategories = 0x100,    // Exchange Web Services and Graph
  GetMailInfosDeletedOnly = 0x200,   // wins over UndeletedOnly
  GetMailInfosUndeletedOnly = 0x400,
  GetMailInfosFollowUpFlag = 0x800,  // Exchange Web Services and Graph
  GetMailInfosWholeMailbox = 0x1000, // Graph
};

// A passive settings object: it holds no reference to a client or server, and its setters store
// values without judging whether they fit together. A text or date filter is therefore kept even
// while its option bit is off.
class CGetMailInfosParamType
    : public qp::frame::ComObjectRoot,
      public qp::frame::IDispatchImpl<IGetMailInfosParamType, &IID_IGetMailInfosParamType> {
 public:
  CGetMailInfosParamType();
  // Answers through the dual interface alone; there is no fallback to an error-info interface as
  // in the folder classes.
  void* GetInterface(REFIID riid) { return DualInterface(riid); }

  HRESULT STDMETHODCALLTYPE get_GetMailInfosOptions(LONG* pVal) override;
  // The mask is stored as given, with no check for unknown bits or for pairs that exclude each
  // other, such as 0x2 with 0x4.
  HRESULT STDMETHODCALLTYPE put_GetMailInfosOptions(LONG newVal) override;
  HRESULT STDMETHODCALLTYPE get_SeqRange(BSTR* pVal) override;
  // The range is not parsed here, so malformed text is accepted and returns S_OK.
  HRESULT STDMETHODCALLTYPE put_SeqRange(BSTR newVal) override;
  HRESULT STDMETHODCALLTYPE get_UIDRange(BSTR* pVal) override;
  HRESULT STDMETHODCALLTYPE put_UIDRange(BSTR newVal) override;
  HRESULT STDMETHODCALLTYPE get_SubjectContains(BSTR* pVal) override;
  HRESULT STDMETHODCALLTYPE put_SubjectContains(BSTR newVal) override;
  HRESULT STDMETHODCALLTYPE get_SenderContains(BSTR* pVal) override;
  HRESULT STDMETHODCALLTYPE put_SenderContains(BSTR newVal) override;
  // Reading does not clear the flag. Whoever acts on a change has to write VARIANT_FALSE to notice
  // the next one.
  HRESULT STDMETHODCALLTYPE get_ValueChanged(VARIANT_BOOL* pVal) override;
  HRESULT STDMETHODCALLTYPE put_ValueChanged(VARIANT_BOOL newVal) override;
  HRESULT STDMETHODCALLTYPE get_DateRangeSINCE(DATE* pVal) override;
  // Stored unchecked; nothing here compares it with DateRangeBEFORE.
  HRESULT STDMETHODCALLTYPE put_DateRangeSINCE(DATE newVal) override;
  HRESULT STDMETHODCALLTYPE get_DateRangeBEFORE(DATE* pVal) override;
  HRESULT STDMETHODCALLTYPE put_DateRangeBEFORE(DATE newVal) override;
  // Puts the options, both ranges, the dates and the "Contains" texts back to their defaults, and
  // counts as a change even if they already had those values.
  HRESULT STDMETHODCALLTYPE Reset() override;
  HRESULT STDMETHODCALLTYPE get_ToContains(BSTR* pVal) override;
  HRESULT STDMETHODCALLTYPE put_ToContains(BSTR newVal) override;
  HRESULT STDMETHODCALLTYPE get_CcContains(BSTR* pVal) override;
  HRESULT STDMETHODCALLTYPE put_CcContains(BSTR newVal) override;
  HRESULT STDMETHODCALLTYPE get_ToOrCcContains(BSTR* pVal) override;
  HRESULT STDMETHODCALLTYPE put_ToOrCcContains(BSTR newVal) override;
  HRESULT STDMETHODCALLTYPE get_BodyContains(BSTR* pVal) override;
  HRESULT STDMETHODCALLTYPE put_BodyContains(BSTR newVal) override;
  HRESULT STDMETHODCALLTYPE get_SubjectOrBodyContains(BSTR* pVal) override;
  HRESULT STDMETHODCALLTYPE put_SubjectOrBodyContains(BSTR newVal) override;
  HRESULT STDMETHODCALLTYPE get_HeaderContains(BSTR* pVal) override;
  HRESULT STDMETHODCALLTYPE put_HeaderContains(BSTR newVal) override;
  HRESULT STDMETHODCALLTYPE get_CategoryFilter(BSTR* pVal) override;
  // Since Reset keeps this text, a host that wants it gone has to put an empty string or null.
  HRESULT STDMETHODCALLTYPE put_CategoryFilter(BSTR newVal) override;
  HRESULT STDMETHODCALLTYPE get_FollowUpFlag(BSTR* pVal) override;
  HRESULT STDMETHODCALLTYPE put_FollowUpFlag(BSTR newVal) override;

 private:
  // Does not touch m_ValueChanged, so each caller decides: a new object starts unchanged, a reset
  // one changed.
  void SetDefaults();
  HRESULT SetText(qp::frame::OwnedBstr& field, BSTR value);

  // A LONG and not the enum type, since it holds combinations of the bits.
  LONG m_GetMailInfosOptions = GetMailInfosAll;
  qp::frame::OwnedBstr m_SeqRange;
  qp::frame::OwnedBstr m_UIDRange;
  qp::frame::OwnedBstr m_SenderContains;
  qp::frame::OwnedBstr m_ToContains;
  qp::frame::OwnedBstr m_CcContains;
  qp::frame::OwnedBstr m_ToOrCcContains;
  qp::frame::OwnedBstr m_SubjectContains;
  qp::frame::OwnedBstr m_BodyContains;
  qp::frame::OwnedBstr m_SubjectOrBodyContains;
  qp::frame::OwnedBstr m_CategoryFilter;
  qp::frame::OwnedBstr m_FollowUpFlag;
  bool m_ValueChanged = false;
  // OLE dates count days from 30 December 1899, with the time of day as the fraction: 1.5 is noon
  // on 31 December 1899.
  DATE m_DateRangeSINCE = 0;
  DATE m_DateRangeBEFORE = 0;
  qp::frame::OwnedBstr m_HeaderContains;
};
