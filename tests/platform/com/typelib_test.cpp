// Loading a module's type library, the objects over it, and registering it
// machine-wide and per user.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>

#include "platform/com/typelib_desc.h"
#include "platform/registry/registry.h"
#include "tests/platform/com/typelib_module/tiny.h"
#include "tests/support/test_support.h"

namespace {

using qp::test::U16;

const std::u16string kModule = U16(QP_TYPELIB_MODULE);

std::u16string GuidText(REFGUID guid) {
  // A GUID in braces takes 38 characters, 39 with the terminator, so 40 is enough.
  OLECHAR buf[40];
  StringFromGUID2(guid, buf, 40);
  return buf;
}

// The string value of root\path (null name: the default value); "<none>" when absent.
std::u16string Read(HKEY root, const std::u16string& path, const char16_t* name = nullptr) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return u"<none>";
  char16_t buf[512] = {};
  DWORD size = sizeof(buf) - sizeof(char16_t), type = 0;
  LONG rc = RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buf), &size);
  RegCloseKey(key);
  return rc == ERROR_SUCCESS ? std::u16string(buf) : u"<none>";
}

bool Exists(HKEY root, const std::u16string& path) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  RegCloseKey(key);
  return true;
}

// REGKIND_NONE loads the library without touching the registry. The caller owns the returned
// reference; a failed load is recorded by EXPECT_EQ, which lets the test run on, so the result can
// be null.
ITypeLib* LoadTiny() {
  ITypeLib* lib = nullptr;
  EXPECT_EQ(LoadTypeLibEx(kModule.c_str(), REGKIND_NONE, &lib), S_OK);
  return lib;
}

// A stand-alone object to invoke on. It lives on the stack, so its reference counts are constants
// and nothing deletes it. Its own IDispatch methods all refuse, which means a successful call
// through the type info must have reached get_Count, put_Count or Twice directly.
class Tiny final : public ITiny {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** ppv) override {
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE get_Count(LONG* pVal) override {
    *pVal = count;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Count(LONG newVal) override {
    count = newVal;
    return S_OK;
  }
  // Only VARIANT_TRUE, which is -1, negates. With value 4 the result is 8 when negate is
  // VARIANT_FALSE and -8 when it is VARIANT_TRUE.
  HRESULT STDMETHODCALLTYPE Twice(LONG value, VARIANT_BOOL negate, LONG* pVal) override {
    *pVal = negate == VARIANT_TRUE ? -2 * value : 2 * value;
    return S_OK;
  }
  LONG count = 0;
};

TEST(TypeLibTest, LoadsTheModuleResourceAndDescribesIt) {
  ITypeLib* lib = LoadTiny();
  ASSERT_NE(lib, nullptr);
  // Two interfaces and one coclass. The interfaces take indexes 0 and 1 and the coclass follows at
  // 2, which the GetTypeInfo call further down relies on.
  EXPECT_EQ(lib->GetTypeInfoCount(), 3u);
  TLIBATTR* attr = nullptr;
  ASSERT_EQ(lib->GetLibAttr(&attr), S_OK);
  EXPECT_TRUE(attr->guid == LIBID_TinyLib);
  EXPECT_EQ(attr->lcid, 0u);
  EXPECT_EQ(attr->syskind, SYS_WIN64);
  EXPECT_EQ(attr->wMajorVerNum, 1);
  EXPECT_EQ(attr->wMinorVerNum, 0);
  lib->ReleaseTLibAttr(attr);
  BSTR name = nullptr, doc = nullptr;
  // The index -1 asks about the library itself instead of one of its types.
  ASSERT_EQ(lib->GetDocumentation(-1, &name, &doc, nullptr, nullptr), S_OK);
  EXPECT_EQ(std::u16string(name), u"TinyLib");
  EXPECT_EQ(std::u16string(doc), u"Tiny 1.0 Type Library");
  SysFreeString(name);
  SysFreeString(doc);

  ITypeInfo* info = nullptr;
  ASSERT_EQ(lib->GetTypeInfoOfGuid(IID_ITiny, &info), S_OK);
  // Starting from a non-null value shows that the failed lookup writes null and does not merely
  // leave the pointer alone.
  ITypeInfo* none = reinterpret_cast<ITypeInfo*>(1);
  EXPECT_EQ(lib->GetTypeInfoOfGuid(IID_IDispatch, &none), TYPE_E_ELEMENTNOTFOUND);
  EXPECT_EQ(none, nullptr);
  lib->Release();  // the type info keeps the library and its module alive

  TYPEATTR* type = nullptr;
  ASSERT_EQ(info->GetTypeAttr(&type), S_OK);
  EXPECT_TRUE(type->guid == IID_ITiny);
  EXPECT_EQ(type->typekind, TKIND_DISPATCH);
  EXPECT_EQ(type->cFuncs, 3);
  EXPECT_TRUE(type->wTypeFlags & TYPEFLAG_FDUAL);
  info->ReleaseTypeAttr(type);

  FUNCDESC* func = nullptr;
  // The 2 here is a position in the function table, while memid is the dispatch id. They agree for
  // Twice only because the getter and the putter of Count fill positions 0 and 1 and share id 1.
  ASSERT_EQ(info->GetFuncDesc(2, &func), S_OK);
  EXPECT_EQ(func->memid, 2);
  EXPECT_EQ(func->invkind, INVOKE_FUNC);
  EXPECT_EQ(func->cParams, 2);  // the retval became the return type
  EXPECT_EQ(func->elemdescFunc.tdesc.vt, VT_I4);
  EXPECT_EQ(func->lprgelemdescParam[1].tdesc.vt, VT_BOOL);
  ASSERT_NE(func->lprgelemdescParam[1].paramdesc.pparamdescex, nullptr);
  // The default is kept as the descriptor's text, a BSTR, although the parameter itself is a
  // VT_BOOL. Converting it is left to the call.
  EXPECT_EQ(std::u16string(func->lprgelemdescParam[1].paramdesc.pparamdescex->varDefaultValue.bstrVal), u"0");
  info->ReleaseFuncDesc(func);
  EXPECT_EQ(info->GetFuncDesc(3, &func), TYPE_E_ELEMENTNOTFOUND);

  BSTR names[4] = {};
  UINT count = 0;
  // The function's name comes first, then its parameters. The retval is not named, so only three
  // of the four slots are filled, and the caller frees those strings.
  ASSERT_EQ(info->GetNames(2, names, 4, &count), S_OK);
  ASSERT_EQ(count, 3u);
  EXPECT_EQ(std::u16string(names[0]) + u"," + names[1] + u"," + names[2], u"Twice,value,negate");
  for (UINT i = 0; i < count; ++i) SysFreeString(names[i]);
  ASSERT_EQ(info->GetDocumentation(1, &name, &doc, nullptr, nullptr), S_OK);
  EXPECT_EQ(std::u16string(name) + u"|" + doc, u"Count|property Count");
  SysFreeString(name);
  SysFreeString(doc);

  ITypeLib* owner = nullptr;
  // 99 is no valid index here, so reading 0 afterwards proves that the call wrote it.
  UINT index = 99;
  ASSERT_EQ(info->GetContainingTypeLib(&owner, &index), S_OK);
  EXPECT_EQ(index, 0u);
  ITypeInfo* coclass = nullptr;
  ASSERT_EQ(owner->GetTypeInfo(2, &coclass), S_OK);
  HREFTYPE ref = 0;
  INT flags = 0;
  // Implemented type 1 of the coclass is its event interface. The handle in ref has meaning only
  // to the type info that gave it out, so it is resolved through coclass.
  ASSERT_EQ(coclass->GetRefTypeOfImplType(1, &ref), S_OK);
  ASSERT_EQ(coclass->GetImplTypeFlags(1, &flags), S_OK);
  EXPECT_EQ(flags, IMPLTYPEFLAG_FDEFAULT | IMPLTYPEFLAG_FSOURCE);
  ITypeInfo* events = nullptr;
  ASSERT_EQ(coclass->GetRefTypeInfo(ref, &events), S_OK);
  ASSERT_EQ(events->GetDocumentation(MEMBERID_NIL, &name, nullptr, nullptr, nullptr), S_OK);
  EXPECT_EQ(std::u16string(name), u"_ITinyEvents");
  SysFreeString(name);
  events->Release();
  coclass->Release();
  owner->Release();

  // A default value fills a left-out optional argument.
  Tiny tiny;
  VARIANT arg, result;
  arg.vt = VT_I4;
  arg.lVal = 4;
  VariantInit(&result);
  // One positional argument and no named ones, so negate is left out. Its default "0" becomes
  // false and Twice returns 2 * 4 = 8.
  DISPPARAMS params{&arg, nullptr, 1, 0};
  ASSERT_EQ(info->Invoke(static_cast<ITiny*>(&tiny), 2, DISPATCH_METHOD, &params, &result, nullptr, nullptr), S_OK);
  EXPECT_EQ(result.lVal, 8);
  info->Release();
}

TEST(TypeLibTest, LoadFailures) {
  Dl_info self{};
  // Asks the dynamic linker which file holds CoTaskMemAlloc. That gives a path that surely exists,
  // so the second case fails for its lack of a resource and not for a missing file.
  ASSERT_NE(dladdr(reinterpret_cast<void*>(&CoTaskMemAlloc), &self), 0);
  const std::u16string noResource = U16(self.dli_fname);  // a module without QpGetResource
  const struct {
    std::u16string path;
    HRESULT hr;
  } cases[] = {{u"/nonexistent/tiny.so", TYPE_E_CANTLOADLIBRARY}, {noResource, TYPE_E_CANTLOADLIBRARY}};
  for (const auto& c : cases) {
    // The non-null start value shows that a failed load clears the output pointer.
    ITypeLib* lib = reinterpret_cast<ITypeLib*>(1);
    EXPECT_EQ(LoadTypeLibEx(c.path.c_str(), REGKIND_NONE, &lib), c.hr);
    EXPECT_EQ(lib, nullptr);
  }
}

// Needs a registry without this library. The tests that register it therefore unregister it again
// before they end.
TEST(TypeLibTest, NotRegistered) {
  ITypeLib* lib = nullptr;
  BSTR path = nullptr;
  EXPECT_EQ(LoadRegTypeLib(LIBID_TinyLib, 1, 0, 0, &lib), TYPE_E_LIBNOTREGISTERED);
  EXPECT_EQ(lib, nullptr);
  EXPECT_EQ(QueryPathOfRegTypeLib(LIBID_TinyLib, 1, 0, 0, &path), TYPE_E_LIBNOTREGISTERED);
  // Removing what is not there succeeds.
  EXPECT_EQ(UnRegisterTypeLib(LIBID_TinyLib, 1, 0, 0, SYS_WIN64), S_OK);
  EXPECT_EQ(UnRegisterTypeLibForUser(LIBID_TinyLib, 1, 0, 0, SYS_WIN64), S_OK);
}

TEST(TypeLibTest, RegisterAndUnregisterMachineWideAndPerUser) {
  const std::u16string libKey = u"Software\\Classes\\TypeLib\\" + GuidText(LIBID_TinyLib);
  const std::u16string version = libKey + u"\\1.0";
  // RegisterTypeLib gets a null help directory below, and HELPDIR is then expected to hold the
  // module's own directory: the path up to, but without, its last slash.
  const std::u16string dir = kModule.substr(0, kModule.rfind(u'/'));
  // One registration scope. The keys must appear under root and must not appear under other. The
  // lambdas capture nothing, which is what lets them convert to plain function pointers.
  struct Case {
    const char* label;
    HKEY root;
    HKEY other;
    HRESULT (*reg)(ITypeLib*, const std::u16string&);
    HRESULT (*unreg)();
  };
  const Case cases[] = {
      {"machine", HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER,
       [](ITypeLib* lib, const std::u16string& path) { return RegisterTypeLib(lib, path.c_str(), nullptr); },
       [] { return UnRegisterTypeLib(LIBID_TinyLib, 1, 0, 0, SYS_WIN64); }},
      {"user", HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE,
       [](ITypeLib* lib, const std::u16string& path) {
         // The per-user function takes a non-const string, hence the cast.
         return RegisterTypeLibForUser(lib, const_cast<OLECHAR*>(path.c_str()), nullptr);
       },
       [] { return UnRegisterTypeLibForUser(LIBID_TinyLib, 1, 0, 0, SYS_WIN64); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ITypeLib* lib = LoadTiny();
    ASSERT_EQ(c.reg(lib, kModule), S_OK);
    lib->Release();
    EXPECT_EQ(Read(c.root, version), u"Tiny 1.0 Type Library");
    // Below the version come the locale, 0 for neutral, and then the platform, whose default value
    // is the module's path.
    EXPECT_EQ(Read(c.root, version + u"\\0\\linux64"), kModule);
    EXPECT_EQ(Read(c.root, version + u"\\FLAGS"), u"0");
    EXPECT_EQ(Read(c.root, version + u"\\HELPDIR"), dir);
    EXPECT_FALSE(Exists(c.other, libKey));
    // Both interfaces get an entry, the event interface too, although it has no functions and no
    // type flags. Comparing addresses is enough to tell them apart, as the loop runs over these
    // two pointers.
    for (const IID* iid : {&IID_ITiny, &DIID__ITinyEvents}) {
      const std::u16string key = u"Software\\Classes\\Interface\\" + GuidText(*iid);
      EXPECT_EQ(Read(c.root, key), iid == &IID_ITiny ? u"ITiny" : u"_ITinyEvents");
      EXPECT_EQ(Read(c.root, key + u"\\ProxyStubClsid32"), u"{00020424-0000-0000-C000-000000000046}");
      EXPECT_EQ(Read(c.root, key + u"\\TypeLib"), GuidText(LIBID_TinyLib));
      EXPECT_EQ(Read(c.root, key + u"\\TypeLib", u"Version"), u"1.0");
    }
    // A coclass is not an interface, so registering the library must not list its id here.
    EXPECT_FALSE(Exists(c.root, u"Software\\Classes\\Interface\\" + GuidText(CLSID_Tiny)));

    BSTR path = nullptr;
    // Asks for US English while only the neutral locale is registered, so the lookup has to fall
    // back to locale 0.
    ASSERT_EQ(QueryPathOfRegTypeLib(LIBID_TinyLib, 1, 0, LOCALE_EN_US, &path), S_OK);
    EXPECT_EQ(std::u16string(path), kModule);
    SysFreeString(path);
    // Neither another major version nor a higher minor one may be answered by 1.0.
    EXPECT_EQ(QueryPathOfRegTypeLib(LIBID_TinyLib, 2, 0, 0, &path), TYPE_E_LIBNOTREGISTERED);
    EXPECT_EQ(QueryPathOfRegTypeLib(LIBID_TinyLib, 1, 1, 0, &path), TYPE_E_LIBNOTREGISTERED);
    // Loads by id, so the path now comes from the registry. The earlier reference in lib was
    // released above, which makes the variable free for reuse.
    ASSERT_EQ(LoadRegTypeLib(LIBID_TinyLib, 1, 0, 0, &lib), S_OK);
    ITypeInfo* info = nullptr;
    EXPECT_EQ(lib->GetTypeInfoOfGuid(IID_ITiny, &info), S_OK);
    info->Release();
    lib->Release();

    ASSERT_EQ(c.unreg(), S_OK);
    // With its only version gone, the library's whole key must go, not just the 1.0 branch. The
    // next round depends on this, since it checks that the other root has no such key.
    EXPECT_FALSE(Exists(c.root, libKey));
    EXPECT_FALSE(Exists(c.root, u"Software\\Classes\\Interface\\" + GuidText(IID_ITiny)));
    EXPECT_FALSE(Exists(c.root, u"Software\\Classes\\Interface\\" + GuidText(DIID__ITinyEvents)));
    EXPECT_EQ(LoadRegTypeLib(LIBID_TinyLib, 1, 0, 0, &lib), TYPE_E_LIBNOTREGISTERED);
    // A second removal finds nothing and still succeeds.
    EXPECT_EQ(c.unreg(), S_OK);
  }
}

// Plants an interface entry that names another type library as its owner, then registers and
// unregisters the tiny library. Removal must pick interfaces by what belongs to the library and
// not sweep the whole Interface key.
TEST(TypeLibTest, UnregisterLeavesOtherInterfacesAlone) {
  HKEY key = nullptr;
  const std::u16string other = u"Software\\Classes\\Interface\\{11111111-2222-3333-4444-555555555555}\\TypeLib";
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, other.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  const std::u16string owner = u"{99999999-2222-3333-4444-555555555555}";
  // The size is in bytes and includes the terminator: 38 characters plus one, times two, is 78.
  RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(owner.c_str()),
                 static_cast<DWORD>((owner.size() + 1) * 2));
  RegCloseKey(key);
  ITypeLib* lib = nullptr;
  // REGKIND_REGISTER registers the library as part of loading it, so no separate RegisterTypeLib
  // call is needed.
  ASSERT_EQ(LoadTypeLibEx(kModule.c_str(), REGKIND_REGISTER, &lib), S_OK);
  lib->Release();
  // The classes root shows what was written under Software\Classes, so the path starts directly at
  // TypeLib.
  ASSERT_EQ(Read(HKEY_CLASSES_ROOT, u"TypeLib\\" + GuidText(LIBID_TinyLib) + u"\\1.0\\0\\linux64"), kModule);
  ASSERT_EQ(UnRegisterTypeLib(LIBID_TinyLib, 1, 0, 0, SYS_WIN64), S_OK);
  EXPECT_EQ(Read(HKEY_LOCAL_MACHINE, other), owner);
}

}  // namespace
