// Serves the tiny type library's descriptor tables, as a component module does.
#include <string_view>

#include "platform/com/module.h"
#include "platform/com/typelib_desc.h"
#include "tests/platform/com/typelib_module/tiny.h"

namespace {

using qp::com::FuncDesc;
using qp::com::ParamDesc;

// The cast adjusts nothing, so iface has to be a pointer that was an ITiny* before it became
// void*; a pointer to another base of the object would call through the wrong table.
ITiny* As(void* iface) { return static_cast<ITiny*>(iface); }
HRESULT CallGetCount(void* iface, VARIANT*, VARIANT* result) {
  LONG v{};
  HRESULT hr = As(iface)->get_Count(&v);
  // The comma keeps both assignments under the if, so a failed call leaves result untouched.
  if (SUCCEEDED(hr)) result->vt = VT_I4, result->lVal = v;
  return hr;
}
HRESULT CallPutCount(void* iface, VARIANT* args, VARIANT*) { return As(iface)->put_Count(args[0].lVal); }
// args follows the order of kTwice, value first and negate second. The retval has no slot there;
// it comes back through result.
HRESULT CallTwice(void* iface, VARIANT* args, VARIANT* result) {
  LONG v{};
  HRESULT hr = As(iface)->Twice(args[0].lVal, args[1].boolVal, &v);
  if (SUCCEEDED(hr)) result->vt = VT_I4, result->lVal = v;
  return hr;
}

constexpr USHORT kRetval = PARAMFLAG_FOUT | PARAMFLAG_FRETVAL;
constexpr ParamDesc kGet[] = {{u"pVal", VT_I4, nullptr, kRetval, nullptr}};
constexpr ParamDesc kPut[] = {{u"newVal", VT_I4, nullptr, PARAMFLAG_FIN, nullptr}};
constexpr ParamDesc kTwice[] = {
    {u"value", VT_I4, nullptr, PARAMFLAG_FIN, nullptr},
    {u"negate", VT_BOOL, nullptr, PARAMFLAG_FIN | PARAMFLAG_FOPT | PARAMFLAG_FHASDEFAULT, u"0"},
    {u"pVal", VT_I4, nullptr, kRetval, nullptr}};
// The counts are written by hand and must match the arrays. Twice has 3 because its retval counts
// here, though the loaded type info reports 2 parameters.
constexpr FuncDesc kFuncs[] = {
    {u"Count", 1, INVOKE_PROPERTYGET, 7, kGet, 1, u"property Count", CallGetCount},
    {u"Count", 1, INVOKE_PROPERTYPUT, 8, kPut, 1, u"property Count", CallPutCount},
    {u"Twice", 2, INVOKE_FUNC, 9, kTwice, 3, u"method Twice", CallTwice},
};
constexpr WORD kDual = TYPEFLAG_FDUAL | TYPEFLAG_FNONEXTENSIBLE | TYPEFLAG_FOLEAUTOMATION | TYPEFLAG_FDISPATCHABLE;
constexpr qp::com::InterfaceDesc kInterfaces[] = {
    {u"ITiny", &IID_ITiny, TKIND_DISPATCH, kDual, u"ITiny Interface", kFuncs, 3},
    {u"_ITinyEvents", &DIID__ITinyEvents, TKIND_DISPATCH, 0, u"_ITinyEvents Interface", nullptr, 0},
};
constexpr qp::com::CoClassDesc kCoClasses[] = {
    {u"Tiny", &CLSID_Tiny, u"Tiny Class", &IID_ITiny, &DIID__ITinyEvents}};
constexpr qp::com::TypeLibDesc kTypeLib = {u"TinyLib", &LIBID_TinyLib, 1, 0, 0, u"Tiny 1.0 Type Library",
                                           kInterfaces, 2, kCoClasses, 1};
// The size covers only the top-level struct. The other tables are reached through pointers into
// this module, so it must stay loaded while they are used.
constexpr QpResource kTypeLibResource = {&kTypeLib, sizeof(kTypeLib)};

}  // namespace

// C linkage and default visibility let a loader find the function by its plain name. The type is
// compared by content, and another type or id gives null.
extern "C" __attribute__((visibility("default"))) const QpResource* QpGetResource(const char* type, int id) {
  return std::string_view(type) == "TYPELIB" && id == 1 ? &kTypeLibResource : nullptr;
}
