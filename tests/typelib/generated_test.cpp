// The generated type library: IMailServer's DISPIDs and slot order, the
// thunks reaching the right methods by name, and the class table.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "QuillpostObj_classes.h"

namespace {

using qp::com::FuncDesc;
using qp::com::InterfaceDesc;

// Checks the generated tables from three sides: the descriptions of IMailServer's members, real
// calls through a type library built from them, and the class entries with their registry scripts.
// Find picks an interface description by IID, giving null when the table has none. For the calls,
// a fake server notes the method it was entered by, so a wrong slot or a wrongly converted
// argument shows up as different text. Much of the expected data is exact names, ids and counts,
// so a change to the interface definitions has to be matched here.
const InterfaceDesc* Find(const IID& iid) {
  for (UINT i = 0; i < qp::gen::kTypeLib.interfaceCount; ++i) {
    if (*qp::gen::kTypeLib.interfaces[i].iid == iid) return &qp::gen::kTypeLib.interfaces[i];
  }
  return nullptr;
}

// Cuts each UTF-16 unit down to one char, which is right for ASCII text only. A null pointer
// becomes "<null>", so a missing string shows in a failure message instead of crashing the test.
std::string Narrow(const char16_t* s) { return s ? std::string(s, s + std::char_traits<char16_t>::length(s)) : "<null>"; }

TEST(GeneratedTest, MailServerMembersInOrder) {
  const InterfaceDesc* desc = Find(IID_IMailServer);
  ASSERT_NE(desc, nullptr);
  EXPECT_EQ(Narrow(desc->docString), "IMailServer Interface");
  // Masking first means that other flags may be set without failing the test; these three must all
  // be there.
  EXPECT_EQ(desc->typeFlags & (TYPEFLAG_FDUAL | TYPEFLAG_FNONEXTENSIBLE | TYPEFLAG_FOLEAUTOMATION),
            TYPEFLAG_FDUAL | TYPEFLAG_FNONEXTENSIBLE | TYPEFLAG_FOLEAUTOMATION);
  const char* props[] = {"AuthType", "Password", "Port", "Protocol", "ProxyProtocol", "Server",
                         "SocksProxyPassword", "SocksProxyPort", "SocksProxyServer", "SocksProxyUser",
                         "SSLType", "User"};
  // (name, kind, DISPID) in slot order.
  std::vector<std::string> expected;
  // Get and put of a property share one DISPID, so the id moves on only after the put. AuthType
  // takes 1 for both, Password 2, and User, the twelfth, takes 12, which is why Copy follows with
  // 13.
  DISPID id = 1;
  for (const char* p : props) {
    expected.push_back(std::string(p) + " get " + std::to_string(id));
    expected.push_back(std::string(p) + " put " + std::to_string(id++));
  }
  // These rows are spelled out because they break the pattern: methods have a single entry, and
  // EWSImpersonatedUser has its put before its get. Slot order is part of the binary interface, so
  // that order matters to early-bound callers.
  for (const char* row : {"Copy method 13", "SSLConnection get 14", "SSLConnection put 14",
                          "ToConversationString method 15", "Alias get 16", "Alias put 16",
                          "EWSImpersonatedUser put 17", "EWSImpersonatedUser get 17"}) {
    expected.push_back(row);
  }
  std::vector<std::string> actual;
  for (WORD i = 0; i < desc->funcCount; ++i) {
    const FuncDesc& f = desc->funcs[i];
    // Whatever is neither a method nor a get counts as a put here.
    const char* kind = f.invokeKind == INVOKE_FUNC ? "method" : f.invokeKind == INVOKE_PROPERTYGET ? "get" : "put";
    actual.push_back(Narrow(f.name) + " " + kind + " " + std::to_string(f.dispid));
    // The first seven slots, 0 to 6, belong to the three IUnknown and four IDispatch methods, so
    // the interface's own members start at 7.
    EXPECT_EQ(f.vtableIndex, 7 + i);
    EXPECT_EQ(Narrow(f.helpString), (f.invokeKind == INVOKE_FUNC ? "method " : "property ") + Narrow(f.name));
  }
  // Comparing whole lists catches a missing, extra or moved member at once, and prints both
  // orders.
  EXPECT_EQ(actual, expected);
  EXPECT_EQ(DISPID_IMailServer_EWSImpersonatedUser, 17);
  EXPECT_EQ(DISPID_IMailServer_Copy, 13);
}

// Records which method a call reached.
class FakeMailServer final : public IMailServer {
 public:
  std::string last;
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** ppv) override {
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  // The fake lives on the test's stack, so the counts are fixed values and Release never deletes
  // it.
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  // The IDispatch methods refuse, so a call can only succeed by going from the type info straight
  // to a vtable slot of the fake.
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
    return E_NOTIMPL;
  }
// Each use defines a getter and a setter. The setter writes its value into the record, so
// put_Port(995) leaves "put_Port=995" and the converted argument can be checked as well as the
// method.
#define QP_FAKE_LONG(name)                                          \
  HRESULT STDMETHODCALLTYPE get_##name(LONG* v) override {          \
    last = "get_" #name;                                            \
    *v = 1;                                                         \
    return S_OK;                                                    \
  }                                                                 \
  HRESULT STDMETHODCALLTYPE put_##name(LONG v) override {           \
    last = "put_" #name "=" + std::to_string(v);                    \
    return S_OK;                                                    \
  }
// Same pattern for strings. Putting u"" before the stringised name makes the joined literal
// UTF-16, as SysAllocString needs. The getter's new string belongs to the caller, who frees it by
// clearing the result.
#define QP_FAKE_BSTR(name)                                          \
  HRESULT STDMETHODCALLTYPE get_##name(BSTR* v) override {          \
    last = "get_" #name;                                            \
    *v = SysAllocString(u"" #name);                                 \
    return S_OK;                                                    \
  }                                                                 \
  HRESULT STDMETHODCALLTYPE put_##name(BSTR v) override {           \
    last = "put_" #name "=" + Narrow(v);                            \
    return S_OK;                                                    \
  }
  QP_FAKE_LONG(AuthType)
  QP_FAKE_BSTR(Password)
  QP_FAKE_LONG(Port)
  QP_FAKE_LONG(Protocol)
  QP_FAKE_LONG(ProxyProtocol)
  QP_FAKE_BSTR(Server)
  QP_FAKE_BSTR(SocksProxyPassword)
  QP_FAKE_LONG(SocksProxyPort)
  QP_FAKE_BSTR(SocksProxyServer)
  QP_FAKE_BSTR(SocksProxyUser)
  QP_FAKE_LONG(SSLType)
  QP_FAKE_BSTR(User)
  QP_FAKE_BSTR(Alias)
  QP_FAKE_BSTR(EWSImpersonatedUser)
#undef QP_FAKE_LONG
#undef QP_FAKE_BSTR
  HRESULT STDMETHODCALLTYPE Copy(IMailServer** v) override {
    last = "Copy";
    *v = this;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_SSLConnection(VARIANT_BOOL* v) override {
    last = "get_SSLConnection";
    *v = VARIANT_TRUE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_SSLConnection(VARIANT_BOOL v) override {
    // VARIANT_TRUE is -1, not 1, so a true value is recorded as "put_SSLConnection=-1".
    last = "put_SSLConnection=" + std::to_string(v);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE ToConversationString(BSTR* v) override {
    last = "ToConversationString";
    *v = SysAllocString(u"text");
    return S_OK;
  }
};

TEST(GeneratedTest, ThunksReachTheNamedMethod) {
  ITypeLib* lib = nullptr;
  ASSERT_EQ(qp::com::CreateTypeLibFromDesc(qp::gen::kTypeLib, &lib), S_OK);
  ITypeInfo* info = nullptr;
  ASSERT_EQ(lib->GetTypeInfoOfGuid(IID_IMailServer, &info), S_OK);
  FakeMailServer fake;
  struct Case {
    const char16_t* name;
    WORD flags;
    const char16_t* value;  // put argument (as a string, coerced), null for none
    std::string reached;
    VARTYPE resultType;
  };
  // Some names are in another case, as the lookup must ignore case. Some flags combine method and
  // property get, as callers do that cannot tell the two apart. The values are strings on purpose:
  // "995" must arrive as the LONG 995 and "-1" as a VARIANT_BOOL.
  const Case cases[] = {
      {u"ewsimpersonateduser", DISPATCH_PROPERTYPUT, u"boss", "put_EWSImpersonatedUser=boss", VT_EMPTY},
      {u"EWSImpersonatedUser", DISPATCH_PROPERTYGET, nullptr, "get_EWSImpersonatedUser", VT_BSTR},
      {u"Alias", DISPATCH_PROPERTYGET, nullptr, "get_Alias", VT_BSTR},
      {u"PORT", DISPATCH_PROPERTYPUT, u"995", "put_Port=995", VT_EMPTY},
      {u"SocksProxyPort", DISPATCH_PROPERTYGET | DISPATCH_METHOD, nullptr, "get_SocksProxyPort", VT_I4},
      {u"SSLConnection", DISPATCH_PROPERTYPUT, u"-1", "put_SSLConnection=-1", VT_EMPTY},
      {u"SSLConnection", DISPATCH_PROPERTYGET, nullptr, "get_SSLConnection", VT_BOOL},
      {u"Copy", DISPATCH_METHOD, nullptr, "Copy", VT_DISPATCH},
      {u"ToConversationString", DISPATCH_METHOD | DISPATCH_PROPERTYGET, nullptr, "ToConversationString", VT_BSTR},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Narrow(c.name));
    LPOLESTR name = const_cast<LPOLESTR>(c.name);
    DISPID id = 0;
    ASSERT_EQ(info->GetIDsOfNames(&name, 1, &id), S_OK);
    VARIANT arg, result;
    VariantInit(&result);
    arg.vt = VT_BSTR;
    // With no value the string is null, which VariantClear accepts, so both kinds of case share
    // the same clean-up.
    arg.bstrVal = c.value ? SysAllocString(c.value) : nullptr;
    // Automation requires the new value of a property put to be a named argument with this DISPID.
    // Gets and methods pass counts of 0, so neither pointer is read for them.
    DISPID named = DISPID_PROPERTYPUT;
    DISPPARAMS params{&arg, &named, c.value ? 1u : 0u, c.value ? 1u : 0u};
    // Invoke takes the instance as an untyped pointer and calls through its vtable, so it has to
    // be exactly the IMailServer pointer.
    EXPECT_EQ(info->Invoke(static_cast<IMailServer*>(&fake), id, c.flags, &params, &result, nullptr, nullptr),
              S_OK);
    EXPECT_EQ(fake.last, c.reached);
    // A put has no return value, so its result must be VT_EMPTY.
    EXPECT_EQ(result.vt, c.resultType);
    if (result.vt == VT_DISPATCH) result.vt = VT_EMPTY;  // the fake does not count references
    VariantClear(&result);
    VariantClear(&arg);
  }
  info->Release();
  lib->Release();
}

TEST(GeneratedTest, ClassTableAndScripts) {
  const qp::gen::ClassInfo* server = qp::gen::FindClass(CLSID_MailServer);
  ASSERT_NE(server, nullptr);
  EXPECT_EQ(server->scriptId, 111);
  EXPECT_TRUE(server->errorInfo);
  EXPECT_TRUE(*server->iid == IID_IMailServer);
  // Compares pointers: both lookups must give the same table entry, not just an equal one.
  EXPECT_EQ(qp::gen::FindClassByName(u"MailServer"), server);
  // An interface's IID is not a class id, and class names, unlike member names in GetIDsOfNames,
  // are matched by exact case.
  EXPECT_EQ(qp::gen::FindClass(IID_IMailServer), nullptr);
  EXPECT_EQ(qp::gen::FindClassByName(u"mailserver"), nullptr);
  EXPECT_TRUE(*qp::gen::FindClassByName(u"MailClient")->eventIid == DIID__IMailClientEvents);
  EXPECT_TRUE(*qp::gen::FindClassByName(u"HttpListener")->eventIid == DIID__ILocalHttpListenerEvents);

  int errorInfo = 0, signIn = 0;
  std::set<std::string> guids;
  // A GUID in braces takes 38 characters and a terminator, so 40 is enough.
  OLECHAR text[40];
  StringFromGUID2(LIBID_QuillpostObjLib, text, 40);
  const std::string libid = Narrow(text);
  for (const qp::gen::ClassInfo& c : qp::gen::kClasses) {
    // Both flags count as 0 or 1, so the sums are the numbers of classes that have them.
    errorInfo += c.errorInfo;
    signIn += c.signInForm;
    StringFromGUID2(*c.clsid, text, 40);
    guids.insert(Narrow(text));
    const char* script = qp::gen::RegistryScript(c.scriptId);
    ASSERT_NE(script, nullptr) << Narrow(c.name);
    // Ties each script to its class: it must register this entry's CLSID and name this library's
    // id, so a script id pointing to another class fails here.
    EXPECT_NE(std::string(script).find("ForceRemove '" + Narrow(text) + "'"), std::string::npos);
    EXPECT_NE(std::string(script).find("TypeLib = s '" + libid + "'"), std::string::npos);
    // The sign-in form classes are told apart by a lower-case "class" in their description.
    EXPECT_NE(std::string(script).find(c.signInForm ? " class'" : " Class'"), std::string::npos);
  }
  EXPECT_EQ(errorInfo, 19);
  EXPECT_EQ(signIn, 4);
  // The set drops duplicates, so 27 also shows that many distinct CLSIDs, in step with the coclass
  // count below.
  EXPECT_EQ(guids.size(), 27u);
  EXPECT_NE(qp::gen::RegistryScript(101), nullptr);
  // Ids without a script must give null, including gaps between numbers in use.
  for (int missing : {100, 114, 122, 123, 132}) EXPECT_EQ(qp::gen::RegistryScript(missing), nullptr);

  EXPECT_EQ(qp::gen::kTypeLib.lcid, 0u);
  EXPECT_EQ(Narrow(qp::gen::kTypeLib.docString), "QuillpostObj ActiveX Object 1.0 Type Library");
  EXPECT_EQ(qp::gen::kTypeLib.coclassCount, 27u);
  EXPECT_EQ(qp::gen::kTypeLib.interfaceCount, 29u);
  EXPECT_EQ(Narrow(Find(IID_IBrowserUi)->docString), "IHttpListener IBrowserUi");
  // A missing description stays a null pointer and does not turn into an empty string.
  EXPECT_EQ(Find(IID_IOAuthCodeChallenge)->docString, nullptr);
  EXPECT_EQ(Find(DIID__IMailClientEvents)->typeFlags & TYPEFLAG_FDUAL, 0);
  EXPECT_EQ(Narrow(qp::gen::kTypeLib.coclasses[0].docString), "MailClient Class");
}

}  // namespace
