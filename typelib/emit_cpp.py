"""Writes the C++ side of the type library: the interface header, the
descriptor tables with one thunk per member, and the class table."""

from idl_rules import CLASS_TRAITS, SCALAR_TYPES, SIGN_IN_FORM, APPID, APPID_SCRIPT

BANNER = "// Generated from typelib/QuillpostObj.idl by typelib/gen_typelib.py. Do not edit.\n"

CPP_SCALARS = {"long": "LONG", "short": "SHORT", "unsigned char": "BYTE", "unsigned long": "ULONG",
               "unsigned __int64": "ULONGLONG", "float": "FLOAT",
               "double": "DOUBLE", "BSTR": "BSTR", "VARIANT_BOOL": "VARIANT_BOOL", "DATE": "DATE",
               "VARIANT": "VARIANT"}
VALUE_FIELD = {"VT_I4": "lVal", "VT_I2": "iVal", "VT_UI1": "bVal", "VT_UI4": "ulVal", "VT_UI8": "ullVal",
               "VT_R4": "fltVal",
               "VT_R8": "dblVal", "VT_BSTR": "bstrVal", "VT_BOOL": "boolVal", "VT_DATE": "date"}
REF_FIELD = {"VT_I4": "plVal", "VT_I2": "piVal", "VT_UI1": "pbVal", "VT_UI4": "pulVal", "VT_UI8": "pullVal",
             "VT_R4": "pfltVal",
             "VT_R8": "pdblVal", "VT_BSTR": "pbstrVal", "VT_BOOL": "pboolVal", "VT_DATE": "pdate",
             "VT_VARIANT": "pvarVal"}
PREFIX = {"get": "get_", "put": "put_", "putref": "putref_", "method": ""}
INVOKE = {"get": "INVOKE_PROPERTYGET", "put": "INVOKE_PROPERTYPUT", "putref": "INVOKE_PROPERTYPUTREF",
          "method": "INVOKE_FUNC"}


def guid_init(text):
    h = text.replace("-", "")
    data4 = ", ".join(f"0x{h[16 + 2 * i:18 + 2 * i]}" for i in range(8))
    return f"{{0x{h[0:8]}, 0x{h[8:12]}, 0x{h[12:16]}, {{{data4}}}}}"


def u16(text):
    if text is None:
        return "nullptr"
    escaped = text.replace("\\", "\\\\").replace('"', '\\"')
    return f'u"{escaped}"'


def guid_name(iface):
    return ("DIID_" if iface.dispatch_only else "IID_") + iface.name


def vartype(param):
    if param.type in SCALAR_TYPES:
        return SCALAR_TYPES[param.type]
    return "VT_UNKNOWN" if param.type == "IUnknown" else "VT_DISPATCH"


def iid_ref(param, interfaces):
    if param.type in SCALAR_TYPES:
        return "nullptr"
    if param.type in ("IDispatch", "IUnknown"):
        return "&IID_" + param.type
    return "&" + guid_name(interfaces[param.type])


def cpp_type(param):
    base = CPP_SCALARS.get(param.type, param.type)
    return base + "*" * param.pointers


def cpp_name(member):
    return PREFIX[member.kind] + member.name


# --- QuillpostObj.h --------------------------------------------------------

def header(lib):
    out = [BANNER, "#pragma once\n", '#include "platform/com/oleauto.h"\n']
    out.append(f"inline constexpr GUID LIBID_{lib.name} = {guid_init(lib.uuid)};")
    for iface in lib.interfaces:
        out.append(f"inline constexpr IID {guid_name(iface)} = {guid_init(iface.uuid)};")
    for cls in lib.coclasses:
        out.append(f"inline constexpr CLSID CLSID_{cls.name} = {guid_init(cls.uuid)};")
    out.append("")
    for iface in lib.interfaces:
        out.append(f"struct {iface.name};")
    for iface in lib.interfaces:
        out.append("")
        if iface.dispatch_only:
            out.append(f"struct {iface.name} : IDispatch {{}};")
        else:
            out.append(f"struct {iface.name} : IDispatch {{")
            for m in iface.members:
                params = ", ".join(f"{cpp_type(p)} {p.name}" for p in m.params)
                out.append(f"  virtual HRESULT STDMETHODCALLTYPE {cpp_name(m)}({params}) = 0;")
            out.append("};")
        ids = {}
        for m in iface.members:
            ids.setdefault(m.name, m.dispid)
        if ids:
            body = ", ".join(f"DISPID_{iface.name}_{n} = {d}" for n, d in ids.items())
            out.append(f"enum : DISPID {{ {body} }};")
    return "\n".join(out) + "\n"


# --- QuillpostObj_typelib.cpp ----------------------------------------------

def thunk(iface, m):
    """One typed call per member: a wrong signature in the implementation
    fails to compile here, not at run time."""
    args = []
    pre = []
    post = []
    for i, p in enumerate(m.params):
        vt = vartype(p)
        if "retval" in p.attrs:
            if vt == "VT_VARIANT":
                args.append("result")
                continue
            base = cpp_type(p)[:-1]
            pre.append(f"  {base} value{{}};")
            args.append("&value")
            field = VALUE_FIELD.get(vt, "pdispVal" if vt == "VT_DISPATCH" else "punkVal")
            post.append(f"    result->vt = {vt};\n    result->{field} = value;")
        elif "out" in p.attrs:
            if vt in REF_FIELD:
                args.append(f"args[{i}].{REF_FIELD[vt]}")
            else:
                args.append(f"reinterpret_cast<{cpp_type(p)}>(args[{i}].byref)")
        elif vt == "VT_VARIANT":
            args.append(f"args[{i}]")
        elif vt in VALUE_FIELD:
            args.append(f"args[{i}].{VALUE_FIELD[vt]}")
        else:
            args.append(f"static_cast<{cpp_type(p)}>(args[{i}].punkVal)")
    uses_args = any("retval" not in p.attrs for p in m.params)
    uses_result = any("retval" in p.attrs for p in m.params)
    sig = (f"HRESULT Call_{iface.name}_{cpp_name(m)}(void* iface, VARIANT*{' args' if uses_args else ''}, "
           f"VARIANT*{' result' if uses_result else ''})")
    call = f"static_cast<{iface.name}*>(iface)->{cpp_name(m)}({', '.join(args)})"
    lines = [sig + " {"] + pre
    if post:
        lines.append(f"  HRESULT hr = {call};")
        lines.append("  if (SUCCEEDED(hr)) {")
        lines += post
        lines.append("  }")
        lines.append("  return hr;")
    else:
        lines.append(f"  return {call};")
    lines.append("}")
    return "\n".join(lines)


def param_flags(p):
    flags = []
    if "in" in p.attrs or "out" not in p.attrs:
        flags.append("PARAMFLAG_FIN")
    if "out" in p.attrs:
        flags.append("PARAMFLAG_FOUT")
    if "retval" in p.attrs:
        flags.append("PARAMFLAG_FRETVAL")
    if "optional" in p.attrs or "defaultvalue" in p.attrs:
        flags.append("PARAMFLAG_FOPT")
    if "defaultvalue" in p.attrs:
        flags.append("PARAMFLAG_FHASDEFAULT")
    return " | ".join(flags)


def typelib_source(lib):
    interfaces = {i.name: i for i in lib.interfaces}
    out = [BANNER, '#include "QuillpostObj_classes.h"\n', "namespace qp::gen {", "namespace {\n",
           "using qp::com::CoClassDesc;", "using qp::com::FuncDesc;", "using qp::com::InterfaceDesc;",
           "using qp::com::ParamDesc;", ""]
    for iface in lib.interfaces:
        if iface.dispatch_only:
            continue
        for m in iface.members:
            out.append(thunk(iface, m))
            out.append("")
    for iface in lib.interfaces:
        for m in iface.members:
            if not m.params:
                continue
            out.append(f"constexpr ParamDesc kParams_{iface.name}_{cpp_name(m)}[] = {{")
            for p in m.params:
                default = p.attrs.get("defaultvalue")
                out.append(f"    {{{u16(p.name)}, {vartype(p)}, {iid_ref(p, interfaces)}, "
                           f"{param_flags(p)}, {u16(default)}}},")
            out.append("};")
        if iface.members:
            out.append(f"constexpr FuncDesc kFuncs_{iface.name}[] = {{")
            for slot, m in enumerate(iface.members):
                params = f"kParams_{iface.name}_{cpp_name(m)}" if m.params else "nullptr"
                call = "nullptr" if iface.dispatch_only else f"Call_{iface.name}_{cpp_name(m)}"
                vtable = -1 if iface.dispatch_only else 7 + slot
                out.append(f"    {{{u16(m.name)}, {m.dispid}, {INVOKE[m.kind]}, {vtable}, {params}, "
                           f"{len(m.params)}, {u16(m.help)}, {call}}},")
            out.append("};")
    out.append("\nconstexpr WORD kDualFlags = TYPEFLAG_FDUAL | TYPEFLAG_FNONEXTENSIBLE | "
               "TYPEFLAG_FOLEAUTOMATION | TYPEFLAG_FDISPATCHABLE;")
    out.append("constexpr InterfaceDesc kInterfaces[] = {")
    for iface in lib.interfaces:
        flags = "0" if iface.dispatch_only else "kDualFlags"
        funcs = f"kFuncs_{iface.name}" if iface.members else "nullptr"
        out.append(f"    {{{u16(iface.name)}, &{guid_name(iface)}, TKIND_DISPATCH, {flags}, "
                   f"{u16(iface.doc)}, {funcs}, {len(iface.members)}}},")
    out.append("};")
    out.append("constexpr CoClassDesc kCoClasses[] = {")
    for cls in lib.coclasses:
        source = "&" + guid_name(interfaces[cls.source[0]]) if cls.source else "nullptr"
        out.append(f"    {{{u16(cls.name)}, &CLSID_{cls.name}, {u16(cls.doc)}, "
                   f"&{guid_name(interfaces[cls.default[0]])}, {source}}},")
    out.append("};\n")
    out.append("}  // namespace\n")
    major, minor = lib.version.split(".")
    out.append(f"const qp::com::TypeLibDesc kTypeLib = {{{u16(lib.name)}, &LIBID_{lib.name}, {major}, "
               f"{minor}, 0, {u16(lib.doc)}, kInterfaces, {len(lib.interfaces)}, kCoClasses, "
               f"{len(lib.coclasses)}}};\n")
    out.append("}  // namespace qp::gen")
    return "\n".join(out) + "\n"


# --- QuillpostObj_classes.h / .cpp -----------------------------------------

def classes_header(lib):
    return BANNER + f"""#pragma once

#include "QuillpostObj.h"
#include "platform/com/typelib_desc.h"

namespace qp::gen {{

struct ClassInfo {{
  const char16_t* name;  // u"MailServer"
  const CLSID* clsid;
  const IID* iid;        // the class's dual interface
  const IID* eventIid;   // null unless the class fires events
  int scriptId;          // its registry script
  bool signInForm;       // registered with the sign-in form of the script
  bool errorInfo;        // implements ISupportErrorInfo
}};

inline constexpr int kClassCount = {len(lib.coclasses)};
inline constexpr int kAppIdScript = {APPID_SCRIPT};
extern const ClassInfo kClasses[{len(lib.coclasses)}];
// Null when the class is not one of ours.
const ClassInfo* FindClass(const CLSID& clsid);
const ClassInfo* FindClassByName(const char16_t* name);
extern const GUID kAppId;
// Registry script by resource id (UTF-8 text), null when there is none.
const char* RegistryScript(int id);
// The type library, served as resource TYPELIB 1.
extern const qp::com::TypeLibDesc kTypeLib;

}}  // namespace qp::gen
"""


def classes_source(lib, scripts):
    interfaces = {i.name: i for i in lib.interfaces}
    out = [BANNER, '#include "QuillpostObj_classes.h"\n', "#include <string_view>\n",
           "namespace qp::gen {\n", f"const GUID kAppId = {guid_init(APPID)};\n",
           f"const ClassInfo kClasses[{len(lib.coclasses)}] = {{"]
    for cls in lib.coclasses:
        script, error_info = CLASS_TRAITS[cls.name]
        event = "&" + guid_name(interfaces[cls.source[0]]) if cls.source else "nullptr"
        out.append(f"    {{{u16(cls.name)}, &CLSID_{cls.name}, &{guid_name(interfaces[cls.default[0]])}, "
                   f"{event}, {script}, {str(cls.name in SIGN_IN_FORM).lower()}, "
                   f"{str(error_info).lower()}}},")
    out.append("};\n")
    out.append("""const ClassInfo* FindClass(const CLSID& clsid) {
  for (const ClassInfo& info : kClasses) {
    if (*info.clsid == clsid) return &info;
  }
  return nullptr;
}

const ClassInfo* FindClassByName(const char16_t* name) {
  if (!name) return nullptr;
  for (const ClassInfo& info : kClasses) {
    if (std::u16string_view(info.name) == name) return &info;
  }
  return nullptr;
}

namespace {
struct Script {
  int id;
  const char* text;
};
const Script kScripts[] = {""")
    for script_id, text in scripts:
        out.append(f'    {{{script_id}, R"rgs({text})rgs"}},')
    out.append("""};
}  // namespace

const char* RegistryScript(int id) {
  for (const Script& script : kScripts) {
    if (script.id == id) return script.text;
  }
  return nullptr;
}

}  // namespace qp::gen""")
    return "\n".join(out) + "\n"


# --- QuillpostObj_boundary.h -----------------------------------------------

def boundary_layer(iface):
    """The layer that serves one dual interface's members through the method
    boundary, and its entry in the table of layers."""
    name = f"Boundary_{iface.name}"
    out = ["template <class Impl>",
           f"struct {name} : Impl {{",
           "  using Impl::Impl;"]
    for m in iface.members:
        params = ", ".join(f"{cpp_type(p)} {p.name}" for p in m.params)
        args = ", ".join(p.name for p in m.params)
        out.append(f"  HRESULT STDMETHODCALLTYPE {cpp_name(m)}({params}) override {{")
        out.append(f"    return ::qp::frame::CallAtBoundary(static_cast<Impl&>(*this), {guid_name(iface)},")
        out.append(f"                                       [&] {{ return Impl::{cpp_name(m)}({args}); }});")
        out.append("  }")
    out.append("};")
    out.append("template <>")
    out.append(f"struct BoundaryLayer<{iface.name}> {{")
    out.append("  template <class Impl>")
    out.append(f"  using Over = {name}<Impl>;")
    out.append("};")
    return "\n".join(out)


BOUNDED = """// Wraps Impl in the layer of each listed interface that it implements.
template <class Impl, class... Interfaces>
struct BoundedBy {
  using Type = Impl;
};
template <class Impl, class First, class... Rest>
struct BoundedBy<Impl, First, Rest...> {
  using Inner = typename BoundedBy<Impl, Rest...>::Type;
  using Type = std::conditional_t<std::is_base_of_v<First, Impl>,
                                  typename BoundaryLayer<First>::template Over<Inner>, Inner>;
};
"""


def boundary_header(lib):
    duals = [i for i in lib.interfaces if not i.dispatch_only and i.members]
    out = [BANNER, "#pragma once\n", "#include <type_traits>\n", '#include "QuillpostObj.h"\n',
           "namespace qp::frame {",
           "// Runs one member call and turns what it throws into a status (frame/method_boundary.h).",
           "template <class Impl, class Call>",
           "HRESULT CallAtBoundary(Impl& impl, const IID& iid, Call&& call) noexcept;",
           "}  // namespace qp::frame\n",
           "namespace qp::gen {\n",
           "template <class Interface>",
           "struct BoundaryLayer;\n"]
    for iface in duals:
        out.append(boundary_layer(iface))
        out.append("")
    out.append(BOUNDED)
    names = ", ".join(i.name for i in duals)
    out.append("// Impl with every member of each dual interface it implements through the boundary.")
    out.append("template <class Impl>")
    out.append(f"using Bounded = typename BoundedBy<Impl, {names}>::Type;\n")
    out.append("}  // namespace qp::gen")
    return "\n".join(out) + "\n"
