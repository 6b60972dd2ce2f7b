/*
 * Checks the COM error info object and the per-thread slot that SetErrorInfo fills and
 * GetErrorInfo empties. Raise creates an object, fills it and leaves the slot as its sole owner,
 * and the tests then follow that one reference to a reader, a replacement or the end of a thread.
 * Tests that share the main thread share its slot, so each one leaves it empty.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "platform/com/oleauto.h"

namespace {

// Raises error info with the given description on the calling thread.
void Raise(const char16_t* description) {
  ICreateErrorInfo* create = nullptr;
  ASSERT_EQ(CreateErrorInfo(&create), S_OK);
  create->SetDescription(const_cast<LPOLESTR>(description));
  create->SetSource(const_cast<LPOLESTR>(u"Test.Source"));
  create->SetHelpContext(7);
  IErrorInfo* info = nullptr;
  ASSERT_EQ(create->QueryInterface(IID_IErrorInfo, reinterpret_cast<void**>(&info)), S_OK);
  // info still holds a reference, so the object outlives this release; after the one below, the
  // slot's reference is the last.
  create->Release();
  ASSERT_EQ(SetErrorInfo(0, info), S_OK);
  info->Release();
}

// An error info whose releases the test counts.
class CountedErrorInfo : public IErrorInfo {
 public:
  // Refuses every query, so the tests need SetErrorInfo to work with the pointer as given. The
  // count is atomic because the final release happens on another thread than the one that reads
  // it.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** ppv) override {
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
  ULONG STDMETHODCALLTYPE Release() override { return --refs; }
  HRESULT STDMETHODCALLTYPE GetGUID(GUID*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetSource(BSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetDescription(BSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetHelpFile(BSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetHelpContext(DWORD*) override { return E_NOTIMPL; }
  std::atomic<ULONG> refs{1};
};

}  // namespace

TEST(ErrorInfo, OneObjectServesBothInterfaces) {
  ICreateErrorInfo* create = nullptr;
  ASSERT_EQ(CreateErrorInfo(&create), S_OK);
  EXPECT_EQ(create->SetGUID(IID_IDispatch), S_OK);
  EXPECT_EQ(create->SetHelpFile(nullptr), S_OK);
  IErrorInfo* info = nullptr;
  ASSERT_EQ(create->QueryInterface(IID_IErrorInfo, reinterpret_cast<void**>(&info)), S_OK);
  IUnknown *u1 = nullptr, *u2 = nullptr;
  create->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&u1));
  info->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&u2));
  // COM identity: both interfaces must give the same IUnknown pointer if they belong to one
  // object.
  EXPECT_EQ(u1, u2);
  // Starts as a non-null value, so the null check below proves that the failed query wrote to it.
  // The file variable further down does the same.
  void* other = &other;
  EXPECT_EQ(info->QueryInterface(IID_IDispatch, &other), E_NOINTERFACE);
  EXPECT_EQ(other, nullptr);
  GUID g;
  ASSERT_EQ(info->GetGUID(&g), S_OK);
  EXPECT_TRUE(g == IID_IDispatch);
  BSTR file = reinterpret_cast<BSTR>(&g);
  ASSERT_EQ(info->GetHelpFile(&file), S_OK);
  EXPECT_EQ(file, nullptr);
  u1->Release();
  u2->Release();
  info->Release();
  EXPECT_EQ(create->Release(), 0u);  // freed (ASan checks)
}

TEST(ErrorInfo, GetHandsOverOwnershipAndClearsTheSlot) {
  Raise(u"first");
  Raise(u"second");  // replaces (and releases) the first
  IErrorInfo* info = nullptr;
  ASSERT_EQ(GetErrorInfo(0, &info), S_OK);
  ASSERT_NE(info, nullptr);
  BSTR text = nullptr;
  ASSERT_EQ(info->GetDescription(&text), S_OK);
  EXPECT_EQ(std::u16string(text), u"second");
  SysFreeString(text);
  ASSERT_EQ(info->GetSource(&text), S_OK);
  EXPECT_EQ(std::u16string(text), u"Test.Source");
  SysFreeString(text);
  DWORD context = 0;
  info->GetHelpContext(&context);
  EXPECT_EQ(context, 7u);
  // Zero shows that the slot gave its reference away and kept none.
  EXPECT_EQ(info->Release(), 0u);

  IErrorInfo* again = reinterpret_cast<IErrorInfo*>(&context);
  EXPECT_EQ(GetErrorInfo(0, &again), S_FALSE);
  EXPECT_EQ(again, nullptr);

  Raise(u"cleared");
  EXPECT_EQ(SetErrorInfo(0, nullptr), S_OK);
  EXPECT_EQ(GetErrorInfo(0, &again), S_FALSE);
  EXPECT_EQ(GetErrorInfo(0, nullptr), E_INVALIDARG);
}

TEST(ErrorInfo, EachThreadHasItsOwnSlot) {
  Raise(u"main");
  std::thread([] {
    IErrorInfo* info = nullptr;
    EXPECT_EQ(GetErrorInfo(0, &info), S_FALSE);
    // Left in the worker's slot on purpose: it must not replace "main", which is read after the
    // join.
    Raise(u"worker");
  }).join();
  IErrorInfo* info = nullptr;
  ASSERT_EQ(GetErrorInfo(0, &info), S_OK);
  BSTR text = nullptr;
  info->GetDescription(&text);
  EXPECT_EQ(std::u16string(text), u"main");
  SysFreeString(text);
  info->Release();
}

TEST(ErrorInfo, LeftOverInfoIsReleasedAtThreadExit) {
  CountedErrorInfo counted;
  std::thread([&] {
    ASSERT_EQ(SetErrorInfo(0, &counted), S_OK);
    EXPECT_EQ(counted.refs, 2u);
  }).join();
  // By the time join returns, the ended thread must have dropped the slot's reference, which
  // leaves the 1 the object started with.
  EXPECT_EQ(counted.refs, 1u);
}
