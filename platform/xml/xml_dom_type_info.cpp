// The DOM interfaces as late binding reads them: names, DISPIDs, parameters
// and one thunk per member, served as a type library of the module's own.
#include "platform/com/typelib_desc.h"
#include "platform/xml/xml_dom_interfaces.h"
#include "platform/xml/xml_dom_object.h"

namespace qp::xml {

namespace {

using qp::com::FuncDesc;
using qp::com::InterfaceDesc;
using qp::com::ParamDesc;
using qp::com::TypeLibDesc;

// The PutResult overloads pick the VARIANT tag from the value's static type. Strings and objects
// are neither copied nor given another reference: result takes over the one the getter returned.
void PutResult(VARIANT* result, BSTR value) {
  result->vt = VT_BSTR;
  result->bstrVal = value;
}
void PutResult(VARIANT* result, LONG value) {
  result->vt = VT_I4;
  result->lVal = value;
}
// VARIANT_BOOL is a short, so it matches this overload exactly and does not turn into a VT_I4.
void PutResult(VARIANT* result, VARIANT_BOOL value) {
  result->vt = VT_BOOL;
  result->boolVal = value;
}
// A null pointer is allowed and is how a missing node reaches a script: VT_DISPATCH holding null.
void PutResult(VARIANT* result, IDispatch* value) {
  result->vt = VT_DISPATCH;
  result->pdispVal = value;
}

// A property read: calls (iface->*get)(&value) and moves the value into result.
template <class Iface, class Value, class Out = Value>
HRESULT Get(void* iface, VARIANT* result, HRESULT (STDMETHODCALLTYPE Iface::*get)(Value*)) {
  // Starts as null or zero, so a getter that reports S_FALSE without a node still leaves a defined
  // value.
  Value value{};
  HRESULT hr = (static_cast<Iface*>(iface)->*get)(&value);
  // S_FALSE counts as success and is stored as well; on a real failure result is left untouched.
  // Out turns an interface pointer into IDispatch* so that the object overload takes it.
  if (SUCCEEDED(hr)) PutResult(result, static_cast<Out>(value));
  return hr;
}

// In these thunks i is the object's interface pointer, the second parameter holds the input
// arguments and r receives the result. The cast from void* inside Get relies on the base interface
// sharing the address of the derived one, which single inheritance gives.
HRESULT NodeName(void* i, VARIANT*, VARIANT* r) { return Get(i, r, &IXMLDOMNode::get_nodeName); }
HRESULT NodeType(void* i, VARIANT*, VARIANT* r) { return Get(i, r, &IXMLDOMNode::get_nodeType); }
HRESULT ChildNodes(void* i, VARIANT*, VARIANT* r) {
  // The template arguments are spelled out because Out cannot be deduced and would default to the
  // list pointer type.
  return Get<IXMLDOMNode, IXMLDOMNodeList*, IDispatch*>(i, r, &IXMLDOMNode::get_childNodes);
}
HRESULT FirstChild(void* i, VARIANT*, VARIANT* r) {
  return Get<IXMLDOMNode, IXMLDOMNode*, IDispatch*>(i, r, &IXMLDOMNode::get_firstChild);
}
HRESULT LastChild(void* i, VARIANT*, VARIANT* r) {
  return Get<IXMLDOMNode, IXMLDOMNode*, IDispatch*>(i, r, &IXMLDOMNode::get_lastChild);
}
HRESULT NextSibling(void* i, VARIANT*, VARIANT* r) {
  return Get<IXMLDOMNode, IXMLDOMNode*, IDispatch*>(i, r, &IXMLDOMNode::get_nextSibling);
}
HRESULT Text(void* i, VARIANT*, VARIANT* r) { return Get(i, r, &IXMLDOMNode::get_text); }

HRESULT SelectNodes(void* i, VARIANT* a, VARIANT* r) {
  IXMLDOMNodeList* list = nullptr;
  // The argument's tag is not checked, so a[0] must already be a VT_BSTR, as the kSelectNodes
  // entry declares.
  HRESULT hr = static_cast<IXMLDOMNode*>(i)->selectNodes(a[0].bstrVal, &list);
  if (SUCCEEDED(hr)) PutResult(r, static_cast<IDispatch*>(list));
  return hr;
}
HRESULT SelectSingleNode(void* i, VARIANT* a, VARIANT* r) {
  IXMLDOMNode* node = nullptr;
  HRESULT hr = static_cast<IXMLDOMNode*>(i)->selectSingleNode(a[0].bstrVal, &node);
  // With no match node is null and hr is S_FALSE, so the script receives a null object and no
  // error.
  if (SUCCEEDED(hr)) PutResult(r, static_cast<IDispatch*>(node));
  return hr;
}
HRESULT GetAttribute(void* i, VARIANT* a, VARIANT* r) {
  // getAttribute fills the VARIANT itself, as VT_BSTR or VT_NULL, so no PutResult is needed. The
  // cast is valid only for objects described by kElementFuncs: in a document the same vtable slot
  // holds get_documentElement.
  return static_cast<IXMLDOMElement*>(i)->getAttribute(a[0].bstrVal, r);
}
HRESULT DocumentElement(void* i, VARIANT*, VARIANT* r) {
  return Get<IXMLDOMDocument, IXMLDOMElement*, IDispatch*>(i, r,
                                                           &IXMLDOMDocument::get_documentElement);
}
HRESULT LoadXml(void* i, VARIANT* a, VARIANT* r) {
  VARIANT_BOOL loaded = VARIANT_FALSE;
  HRESULT hr = static_cast<IXMLDOMDocument*>(i)->loadXML(a[0].bstrVal, &loaded);
  // Text that does not load returns S_FALSE, so the script gets the boolean false instead of a
  // failed call.
  if (SUCCEEDED(hr)) PutResult(r, loaded);
  return hr;
}
HRESULT Item(void* i, VARIANT* a, VARIANT* r) {
  IXMLDOMNode* node = nullptr;
  // Reads lVal directly, so the index must arrive as VT_I4, the type kItem declares.
  HRESULT hr = static_cast<IXMLDOMNodeList*>(i)->get_item(a[0].lVal, &node);
  if (SUCCEEDED(hr)) PutResult(r, static_cast<IDispatch*>(node));
  return hr;
}
HRESULT Length(void* i, VARIANT*, VARIANT* r) { return Get(i, r, &IXMLDOMNodeList::get_length); }

// Marks the last parameter as the call's return value: late-bound callers do not pass it but
// receive it as the result.
constexpr USHORT kRetval = PARAMFLAG_FOUT | PARAMFLAG_FRETVAL;
constexpr ParamDesc kBstrOut[] = {{u"value", VT_BSTR, nullptr, kRetval, nullptr}};
constexpr ParamDesc kLongOut[] = {{u"value", VT_I4, nullptr, kRetval, nullptr}};
constexpr ParamDesc kNodeOut[] = {{u"node", VT_DISPATCH, &IID_IXMLDOMNode, kRetval, nullptr}};
constexpr ParamDesc kListOut[] = {{u"list", VT_DISPATCH, &IID_IXMLDOMNodeList, kRetval, nullptr}};
// Inputs come first, so queryString at position 0 is what the thunk reads as a[0]. Reordering
// these entries would mean changing the thunks as well.
constexpr ParamDesc kSelectNodes[] = {
    {u"queryString", VT_BSTR, nullptr, PARAMFLAG_FIN, nullptr},
    {u"resultList", VT_DISPATCH, &IID_IXMLDOMNodeList, kRetval, nullptr}};
constexpr ParamDesc kSelectSingleNode[] = {
    {u"queryString", VT_BSTR, nullptr, PARAMFLAG_FIN, nullptr},
    {u"resultNode", VT_DISPATCH, &IID_IXMLDOMNode, kRetval, nullptr}};
constexpr ParamDesc kGetAttribute[] = {
    {u"name", VT_BSTR, nullptr, PARAMFLAG_FIN, nullptr},
    {u"value", VT_VARIANT, nullptr, kRetval, nullptr}};
constexpr ParamDesc kElementOut[] = {
    {u"DOMElement", VT_DISPATCH, &IID_IXMLDOMElement, kRetval, nullptr}};
constexpr ParamDesc kLoadXml[] = {
    {u"bstrXML", VT_BSTR, nullptr, PARAMFLAG_FIN, nullptr},
    {u"isSuccessful", VT_BOOL, nullptr, kRetval, nullptr}};
constexpr ParamDesc kItem[] = {
    {u"index", VT_I4, nullptr, PARAMFLAG_FIN, nullptr},
    {u"listItem", VT_DISPATCH, &IID_IXMLDOMNode, kRetval, nullptr}};

// Late binding tells property reads from method calls by this kind, so each entry must carry the
// one its callers use.
constexpr INVOKEKIND kGet = INVOKE_PROPERTYGET;
constexpr INVOKEKIND kCall = INVOKE_FUNC;

// The IXMLDOMNode members, slots 7 to 15; the derived interfaces add theirs.
#define QP_XML_NODE_FUNCS                                                                    \
  {u"nodeName", DISPID_XMLDOM_NODENAME, kGet, 7, kBstrOut, 1, nullptr, NodeName},            \
  {u"nodeType", DISPID_XMLDOM_NODETYPE, kGet, 8, kLongOut, 1, nullptr, NodeType},            \
  {u"childNodes", DISPID_XMLDOM_CHILDNODES, kGet, 9, kListOut, 1, nullptr, ChildNodes},      \
  {u"firstChild", DISPID_XMLDOM_FIRSTCHILD, kGet, 10, kNodeOut, 1, nullptr, FirstChild},     \
  {u"lastChild", DISPID_XMLDOM_LASTCHILD, kGet, 11, kNodeOut, 1, nullptr, LastChild},        \
  {u"nextSibling", DISPID_XMLDOM_NEXTSIBLING, kGet, 12, kNodeOut, 1, nullptr, NextSibling},  \
  {u"text", DISPID_XMLDOM_TEXT, kGet, 13, kBstrOut, 1, nullptr, Text},                       \
  {u"selectNodes", DISPID_XMLDOM_SELECTNODES, kCall, 14, kSelectNodes, 2, nullptr, SelectNodes}, \
  {u"selectSingleNode", DISPID_XMLDOM_SELECTSINGLENODE, kCall, 15, kSelectSingleNode, 2, nullptr, \
   SelectSingleNode}

// In each entry the number after the kind is the vtable slot, and the one after the parameter
// table is that table's length. Both are written by hand: nodeName is 7 because slots 0 to 6
// belong to IUnknown and IDispatch, and selectSingleNode, the ninth member, is 15.
constexpr FuncDesc kNodeFuncs[] = {QP_XML_NODE_FUNCS};
// The node members are repeated in front because the derived vtable begins with them; getAttribute
// follows at 16.
constexpr FuncDesc kElementFuncs[] = {
    QP_XML_NODE_FUNCS,
    {u"getAttribute", DISPID_XMLDOM_GETATTRIBUTE, kCall, 16, kGetAttribute, 2, nullptr, GetAttribute}};
// The document also continues at 16, independently of the element, since both derive directly from
// IXMLDOMNode.
constexpr FuncDesc kDocumentFuncs[] = {
    QP_XML_NODE_FUNCS,
    {u"documentElement", DISPID_XMLDOM_DOCUMENTELEMENT, kGet, 16, kElementOut, 1, nullptr,
     DocumentElement},
    {u"loadXML", DISPID_XMLDOM_LOADXML, kCall, 17, kLoadXml, 2, nullptr, LoadXml}};
// The list derives from IDispatch alone, so its slots start at 7 again. DISPID 0 makes item the
// default member, and item is a property read even though it takes an index.
constexpr FuncDesc kNodeListFuncs[] = {
    {u"item", DISPID_XMLDOM_LIST_ITEM, kGet, 7, kItem, 2, nullptr, Item},
    {u"length", DISPID_XMLDOM_LIST_LENGTH, kGet, 8, kLongOut, 1, nullptr, Length}};
#undef QP_XML_NODE_FUNCS

// All four interfaces share these flags; dual means that the vtable and IDispatch reach the same
// members.
constexpr WORD kDualFlags = TYPEFLAG_FDUAL | TYPEFLAG_FNONEXTENSIBLE | TYPEFLAG_FOLEAUTOMATION |
                            TYPEFLAG_FDISPATCHABLE;

// Takes N from the array type, so the function count cannot drift from the table.
template <size_t N>
constexpr InterfaceDesc Describe(const char16_t* name, const IID* iid, const FuncDesc (&funcs)[N]) {
  return {name, iid, TKIND_DISPATCH, kDualFlags, nullptr, funcs, static_cast<WORD>(N)};
}

constexpr InterfaceDesc kInterfaces[] = {
    Describe(u"IXMLDOMNode", &IID_IXMLDOMNode, kNodeFuncs),
    Describe(u"IXMLDOMElement", &IID_IXMLDOMElement, kElementFuncs),
    Describe(u"IXMLDOMDocument", &IID_IXMLDOMDocument, kDocumentFuncs),
    Describe(u"IXMLDOMNodeList", &IID_IXMLDOMNodeList, kNodeListFuncs),
};

QP_DEFINE_IID(kLibId, 0x6B1E2A4F, 0x3C5D, 0x4E7F, 0x90, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E, 0x6F, 0x70);

// The 4 after kInterfaces is its number of entries and must change when an interface is added
// there.
constexpr TypeLibDesc kDomTypeLib = {
    u"QuillpostXmlDom", &kLibId, 1, 0, 0, nullptr, kInterfaces, 4, nullptr, 0};

}  // namespace

// Builds the library anew on each call; DomObject keeps the type info it gets, so an object asks
// again only after a failure.
HRESULT LoadDomTypeInfo(REFIID iid, ITypeInfo** info) {
  ITypeLib* lib = nullptr;
  HRESULT hr = qp::com::CreateTypeLibFromDesc(kDomTypeLib, &lib);
  if (FAILED(hr)) return hr;
  hr = lib->GetTypeInfoOfGuid(iid, info);
  // Released whether or not the lookup succeeded, so the caller is left owning only the type info.
  lib->Release();
  return hr;
}

}  // namespace qp::xml
