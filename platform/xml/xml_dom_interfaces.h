// The XML DOM as its callers use it: dual interfaces, so the component calls
// them early-bound and scripts late-bound by name, with the DISPIDs of the
// platform's DOM. Only the members the callers read are here; the vtables
// hold them in this order after the seven IUnknown and IDispatch slots.
#pragma once

#include "platform/com/oleauto.h"

// "MSXML.DOMDocument", served by the platform module QuillpostXml.so.
QP_DEFINE_IID(CLSID_QpDomDocument, 0x6B1E2A40, 0x3C5D, 0x4E7F, 0x90, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E, 0x6F, 0x70);
QP_DEFINE_IID(IID_IXMLDOMNode, 0x6B1E2A41, 0x3C5D, 0x4E7F, 0x90, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E, 0x6F, 0x70);
QP_DEFINE_IID(IID_IXMLDOMElement, 0x6B1E2A42, 0x3C5D, 0x4E7F, 0x90, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E, 0x6F, 0x70);
QP_DEFINE_IID(IID_IXMLDOMDocument, 0x6B1E2A43, 0x3C5D, 0x4E7F, 0x90, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E, 0x6F, 0x70);
QP_DEFINE_IID(IID_IXMLDOMNodeList, 0x6B1E2A44, 0x3C5D, 0x4E7F, 0x90, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E, 0x6F, 0x70);

enum : DISPID {
  DISPID_XMLDOM_NODENAME = 2,
  DISPID_XMLDOM_NODETYPE = 4,
  DISPID_XMLDOM_CHILDNODES = 7,
  DISPID_XMLDOM_FIRSTCHILD = 8,
  DISPID_XMLDOM_LASTCHILD = 9,
  DISPID_XMLDOM_NEXTSIBLING = 11,
  DISPID_XMLDOM_TEXT = 24,
  DISPID_XMLDOM_SELECTNODES = 29,
  DISPID_XMLDOM_SELECTSINGLENODE = 30,
  DISPID_XMLDOM_DOCUMENTELEMENT = 38,
  DISPID_XMLDOM_LOADXML = 58,
  DISPID_XMLDOM_LIST_ITEM = 0,
  DISPID_XMLDOM_LIST_LENGTH = 74,
  DISPID_XMLDOM_GETATTRIBUTE = 99,
};

struct IXMLDOMNodeList;

// Any node. A missing node or attribute comes back as null with S_FALSE.
struct IXMLDOMNode : IDispatch {
  virtual HRESULT STDMETHODCALLTYPE get_nodeName(BSTR* name) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_nodeType(LONG* type) = 0;  // 1 element ... 9 document
  virtual HRESULT STDMETHODCALLTYPE get_childNodes(IXMLDOMNodeList** list) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_firstChild(IXMLDOMNode** child) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_lastChild(IXMLDOMNode** child) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_nextSibling(IXMLDOMNode** sibling) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_text(BSTR* text) = 0;
  virtual HRESULT STDMETHODCALLTYPE selectNodes(BSTR path, IXMLDOMNodeList** list) = 0;
  virtual HRESULT STDMETHODCALLTYPE selectSingleNode(BSTR path, IXMLDOMNode** node) = 0;
};

struct IXMLDOMElement : IXMLDOMNode {
  // The attribute's text as VT_BSTR, or VT_NULL when the element has none.
  virtual HRESULT STDMETHODCALLTYPE getAttribute(BSTR name, VARIANT* value) = 0;
};

struct IXMLDOMDocument : IXMLDOMNode {
  virtual HRESULT STDMETHODCALLTYPE get_documentElement(IXMLDOMElement** element) = 0;
  // VARIANT_FALSE, and an empty document, for text that does not load.
  virtual HRESULT STDMETHODCALLTYPE loadXML(BSTR text, VARIANT_BOOL* loaded) = 0;
};

struct IXMLDOMNodeList : IDispatch {
  virtual HRESULT STDMETHODCALLTYPE get_item(LONG index, IXMLDOMNode** node) = 0;  // from 0
  virtual HRESULT STDMETHODCALLTYPE get_length(LONG* length) = 0;
};
