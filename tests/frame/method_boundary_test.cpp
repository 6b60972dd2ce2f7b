// Members that throw, called early-bound and by name: the method boundary
// turns a failed allocation into E_OUTOFMEMORY and any other exception into
// E_UNEXPECTED, raising error info only for a class the table marks with it.
#include <gtest/gtest.h>

#include <new>
#include <stdexcept>
#include <string>

#include "QuillpostObj.h"
#include "frame/com_object.h"
#include "frame/com_ptr.h"
#include "frame/dispatch_impl.h"
#include "frame/error_info.h"
#include "platform/com/activation.h"
#include "platform/com/oleauto.h"
#include "tests/client/support/script_host.h"
#include "tests/frame/loaded_module.h"
#include "tests/frame/thread_error_info.h"

namespace {

using qp::frame::ComPtr;

// Gives test classes members that throw and checks what a caller sees. ThrowingChallenge and
// ThrowingAddress have the same outcomes, lack of memory, a fault, a thrown number and a normal
// answer, but only the second supports error info. One test calls them through their interfaces
// and reads the thread's error info; the next calls by name and reads what ScriptHost kept. The
// last test moves the throw into a constructor.
[[noreturn]] void ThrowOutOfMemory() { throw std::bad_alloc(); }
[[noreturn]] void ThrowFault() { throw std::logic_error("a fault"); }
// An int is not a std::exception, so only a handler that catches everything can stop it.
[[noreturn]] void ThrowAnything() { throw 42; }

// The normal outcome: a new string that the caller must free.
HRESULT Answer(BSTR* pVal) {
  *pVal = SysAllocString(u"ok");
  return S_OK;
}

// A class without error info: every kind of member outcome.
class ThrowingChallenge : public qp::frame::ComObjectRoot,
                          public qp::frame::IDispatchImpl<IOAuthCodeChallenge, &IID_IOAuthCodeChallenge> {
 public:
  void* GetInterface(REFIID riid) { return DualInterface(riid); }
  // The throwing helpers are marked noreturn, so these bodies need no return value.
  HRESULT STDMETHODCALLTYPE Reset() override { ThrowOutOfMemory(); }
  HRESULT STDMETHODCALLTYPE get_Challenge(BSTR*) override { ThrowFault(); }
  HRESULT STDMETHODCALLTYPE get_Verifier(BSTR* pVal) override { return Answer(pVal); }
  HRESULT STDMETHODCALLTYPE get_ChallengeMethod(BSTR*) override { ThrowAnything(); }
};

// A class with error info, the same outcomes.
class ThrowingAddress : public qp::frame::ComObjectRoot,
                        public qp::frame::IDispatchImpl<IMailAddress, &IID_IMailAddress>,
                        public qp::frame::SupportErrorInfoImpl<&IID_IMailAddress> {
 public:
  void* GetInterface(REFIID riid) {
    // A null answer means the dual interface does not know the id, and only then is the error info
    // support asked.
    if (void* itf = DualInterface(riid)) return itf;
    return ErrorInfoInterface(riid);
  }
  HRESULT STDMETHODCALLTYPE get_Name(BSTR*) override { ThrowOutOfMemory(); }
  HRESULT STDMETHODCALLTYPE put_Name(BSTR) override { ThrowFault(); }
  HRESULT STDMETHODCALLTYPE get_Address(BSTR* pVal) override { return Answer(pVal); }
  HRESULT STDMETHODCALLTYPE put_Address(BSTR) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE EncodeAddr(BSTR, BSTR*) override { ThrowAnything(); }
};

class MethodBoundary : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(module_.ok());
    ASSERT_EQ(module_.DllRegisterServer(), S_OK);  // calls by name need the type library
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
  }
  void TearDown() override { CoUninitialize(); }

  // As a member it outlives TearDown, so the module is closed only after CoUninitialize has run.
  qp::test::LoadedModule module_;
};

struct Case {
  const char* member;
  HRESULT status;
  const char* errorText;  // in the error info, when the class raises it
};

// The number in this text is 14, the low word of E_OUTOFMEMORY, 0x8007000E. The fault text instead
// carries the whole of E_UNEXPECTED: 0x8000FFFF read as a signed number is -2147418113.
constexpr char kMemoryText[] = "Too little memory was left to finish the operation.\r\nNativeErrorCode: 14\r\n";
constexpr char kFaultText[] =
    "The operation failed in a way it was not written to expect.\r\nNativeErrorCode: -2147418113\r\n";

TEST_F(MethodBoundary, ExceptionsBecomeStatusesEarlyBound) {
  ComPtr<IOAuthCodeChallenge> challenge;
  ASSERT_EQ(qp::frame::CreateObject<ThrowingChallenge>(nullptr, IID_IOAuthCodeChallenge, challenge.put_void()),
            S_OK);
  BSTR text = nullptr;
  EXPECT_EQ(challenge->Reset(), E_OUTOFMEMORY);
  EXPECT_EQ(challenge->get_Challenge(&text), E_UNEXPECTED);
  EXPECT_EQ(challenge->get_ChallengeMethod(&text), E_UNEXPECTED);
  // Read once after three failed calls, so it shows that none of them left any error info.
  EXPECT_EQ(qp::test::TakeErrorDescription(), "");  // the class raises no error info
  ASSERT_EQ(challenge->get_Verifier(&text), S_OK);
  EXPECT_EQ(qp::test::U8(text), "ok");
  SysFreeString(text);

  ComPtr<IMailAddress> address;
  ASSERT_EQ(qp::frame::CreateObject<ThrowingAddress>(nullptr, IID_IMailAddress, address.put_void()), S_OK);
  // The string was freed above, so the stale pointer is cleared before the variable is passed
  // again.
  text = nullptr;
  EXPECT_EQ(address->get_Name(&text), E_OUTOFMEMORY);
  // The description is read straight after each failing call, so each text is matched to the call
  // that raised it.
  EXPECT_EQ(qp::test::TakeErrorDescription(), kMemoryText);
  EXPECT_EQ(address->put_Name(nullptr), E_UNEXPECTED);
  EXPECT_EQ(qp::test::TakeErrorDescription(), kFaultText);
  EXPECT_EQ(address->EncodeAddr(nullptr, &text), E_UNEXPECTED);
  EXPECT_EQ(qp::test::TakeErrorDescription(), kFaultText);
  EXPECT_EQ(address->put_Address(nullptr), S_OK);
}

TEST_F(MethodBoundary, ExceptionsBecomeStatusesByName) {
  ComPtr<IOAuthCodeChallenge> challenge;
  ASSERT_EQ(qp::frame::CreateObject<ThrowingChallenge>(nullptr, IID_IOAuthCodeChallenge, challenge.put_void()),
            S_OK);
  qp::test::ScriptHost plain(challenge.get());
  const Case plainCases[] = {
      {"Reset", E_OUTOFMEMORY, ""}, {"Challenge", E_UNEXPECTED, ""}, {"ChallengeMethod", E_UNEXPECTED, ""}};
  for (const Case& c : plainCases) {
    // Without error info the status itself is the result of the call by name, just as in a direct
    // call.
    EXPECT_EQ(plain.Call(c.member), c.status) << c.member;
  }
  EXPECT_EQ(plain.Get("Verifier"), "ok");

  // With error info the call by name fails with an exception that carries
  // the status and the text.
  ComPtr<IMailAddress> address;
  ASSERT_EQ(qp::frame::CreateObject<ThrowingAddress>(nullptr, IID_IMailAddress, address.put_void()), S_OK);
  qp::test::ScriptHost named(address.get());
  const Case namedCases[] = {{"Name", E_OUTOFMEMORY, kMemoryText}, {"EncodeAddr", E_UNEXPECTED, kFaultText}};
  for (const Case& c : namedCases) {
    std::vector<VARIANT> args;
    // EncodeAddr takes one input, and its second parameter is the return value. Reading Name takes
    // no input, so its list stays empty.
    if (std::string(c.member) == "EncodeAddr") args.push_back(qp::test::Text("utf-8"));
    EXPECT_EQ(named.Call(c.member, args), DISP_E_EXCEPTION) << c.member;
    // For Name the row gives DISP_E_EXCEPTION as the result, E_OUTOFMEMORY in scode and the memory
    // text as the description.
    EXPECT_EQ(named.scode, c.status) << c.member;
    EXPECT_EQ(named.description, c.errorText) << c.member;
  }
  // A put goes the same way as a read: put_Name throws a logic_error, so scode becomes
  // E_UNEXPECTED.
  EXPECT_EQ(named.Put("Name", qp::test::Text("x")), DISP_E_EXCEPTION);
  EXPECT_EQ(named.scode, E_UNEXPECTED);
  // A good call after the failed ones shows that the object can still be used.
  EXPECT_EQ(named.Get("Address"), "ok");
}

// A constructor that runs out of memory fails the creation, not the host.
class UnbuildableAddress : public ThrowingAddress {
 public:
  // The base part is already built when this throws, so C++ destroys it during unwinding and no
  // finished object is left to release.
  UnbuildableAddress() { ThrowOutOfMemory(); }
};

TEST_F(MethodBoundary, ACreationThatRunsOutOfMemoryFails) {
  ComPtr<IMailAddress> address;
  // The exception must end inside CreateObject and come back as a status, with address still
  // empty.
  EXPECT_EQ(qp::frame::CreateObject<UnbuildableAddress>(nullptr, IID_IMailAddress, address.put_void()),
            E_OUTOFMEMORY);
  EXPECT_FALSE(address);
}

}  // namespace
