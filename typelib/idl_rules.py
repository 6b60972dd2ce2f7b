"""The rules the type library follows, computed once and checked.

DISPIDs run 1, 2, 3 in member order and a get/put pair of one property
shares its id; help strings are "method X" / "property X" with a table of
exceptions; doc strings are "<Interface> Interface" and "<Class> Class".
"""

from idl_parser import IdlError

# Interfaces whose doc string breaks the "<Interface> Interface" rule
# (None: no doc string at all).
DOC_EXCEPTIONS = {
    "IBrowserUi": "IHttpListener IBrowserUi",
    "IOAuthCodeChallenge": None,
}

# (interface, member, kind) -> help string; kind "*" matches every kind.
HELP_EXCEPTIONS = {
    ("IMailClient", "GetMailInfos", "*"):
        "method GetMailInfos, please use GetMailInfoList instead of this method",
    ("IMailClient", "SearchMail", "*"):
        "method SearchMail, please SearchMailList method instead of this method",
    ("IMailClient", "Imap4Folders", "get"):
        "property Imap4Folders, please use GetFolderList method instead of this property",
    ("IMailClient", "QueryEWSPublicFolders", "*"):
        "method QueryEWSPublicFolders, please use GetEWSPublicFolderList instead of this method",
    ("IMailInfo", "FollowUpFlag", "*"): "property FollowUpFlag - notFlagged, complete or flagged",
    ("IMail", "Attachments", "get"): "Use AttachmentList instead of this property is recommended.",
    ("IMail", "Cc", "get"): "Use CcList instead of this property is recommended.",
    ("IMail", "To", "get"): "Use ToList instead of this property is recommended.",
    ("IMail", "Bcc", "get"): "Use BccList instead of this property is recommended.",
    ("IMail", "TNEFToMail", "*"): "method TNEFToEML",
    ("IGetMailInfosParamType", "CategoryFilter", "*"): "property CategoryFilter - Graph API only",
    ("IGetMailInfosParamType", "FollowUpFlag", "get"): "property FollowUpFlag - Graph API only",
    ("IGetMailInfosParamType", "FollowUpFlag", "put"):
        "property FollowUpFlag - notFlagged, complete, flagged - Graph API only",
    ("ITools", "RenameFile", "*"): "method RenameFile or folder",
    ("IUIDLManager", "RemoveUIDLEX", "*"): "method RemoveUIDLEx",
    ("IUIDLManager", "RemoveAt", "*"): "Obsolete method",
    ("IUIDLManager", "Item", "*"): "Obsolete method",
    ("ISimpleJsonParser", "GetBoolValue", "*"): "method GetIntValue",
    ("IHttpListener", "RequestUrl", "get"): "method RequestUrl",
    ("IHttpListener", "ListenPort", "get"): "method ListenPort",
}

# What MIDL has no syntax for: registry script id, ISupportErrorInfo, and
# whether the class uses the sign-in form of the registry script.
CLASS_TRAITS = {
    "MailClient": (102, True), "Attachment": (103, True), "Certificate": (104, True),
    "HeaderCollection": (105, True), "HeaderItem": (106, True), "Imap4Folder": (107, True),
    "Mail": (108, True), "MailAddress": (109, True), "MailInfo": (110, True),
    "MailServer": (111, True), "MailReport": (112, True), "AddressCollection": (113, True),
    "FolderCollection": (115, True), "Tools": (116, True), "UIDLManager": (117, True),
    "UIDLItem": (118, True), "GetMailInfosParamType": (119, False),
    "AttachmentCollection": (120, True), "MailInfoCollection": (121, True),
    "CategoryCollection": (124, True), "Category": (125, False), "SimpleJsonArray": (126, False),
    "SimpleJsonParser": (127, False), "OAuthResponseParser": (128, False),
    "BrowserUi": (129, False), "HttpListener": (130, False), "OAuthCodeChallenge": (131, False),
}
SIGN_IN_FORM = {"OAuthResponseParser", "BrowserUi", "HttpListener", "OAuthCodeChallenge"}
APPID = "1E166985-0311-47DE-B88A-DA6189B587B5"
APPID_SCRIPT = 101

# IDL base type -> VARTYPE of its value.
SCALAR_TYPES = {
    "long": "VT_I4", "short": "VT_I2", "unsigned char": "VT_UI1", "unsigned long": "VT_UI4",
    "unsigned __int64": "VT_UI8", "float": "VT_R4",
    "double": "VT_R8", "BSTR": "VT_BSTR", "VARIANT_BOOL": "VT_BOOL", "DATE": "VT_DATE",
    "VARIANT": "VT_VARIANT",
}
DUAL_ATTRS = ("object", "uuid", "dual", "nonextensible", "oleautomation")


def help_string(iface, member):
    if "helpstring" in member.attrs:
        return member.attrs["helpstring"]
    for kind in (member.kind, "*"):
        text = HELP_EXCEPTIONS.get((iface.name, member.name, kind))
        if text is not None:
            return text
    return ("method " if member.kind == "method" else "property ") + member.name


def doc_string(iface):
    if "helpstring" in iface.attrs:
        return iface.attrs["helpstring"]
    if iface.name in DOC_EXCEPTIONS:
        return DOC_EXCEPTIONS[iface.name]
    return iface.name + " Interface"


def _fail(lib_path, line, message):
    raise IdlError(lib_path, line, message)


def _check_param(path, iface, member, param, index, names):
    base, pointers = param.type, param.pointers
    if base not in SCALAR_TYPES and base not in names and base not in ("IDispatch", "IUnknown"):
        _fail(path, param.line, f"{iface.name}.{member.name}: unknown type '{base}'")
    value_pointers = 1 if base not in SCALAR_TYPES else 0
    out = "out" in param.attrs
    if "retval" in param.attrs and (not out or index != len(member.params) - 1):
        _fail(path, param.line, f"{iface.name}.{member.name}: [retval] must be the last parameter and [out]")
    if pointers != value_pointers + (1 if out else 0):
        _fail(path, param.line,
              f"{iface.name}.{member.name}: parameter '{param.name}' has the wrong number of '*'")
    if ("optional" in param.attrs or "defaultvalue" in param.attrs) and out:
        _fail(path, param.line, f"{iface.name}.{member.name}: an [out] parameter cannot be optional")


def _check_kind(path, iface, member):
    params = member.params
    retval = bool(params) and "retval" in params[-1].attrs
    if member.kind == "get" and not retval:
        _fail(path, member.line, f"{iface.name}.{member.name}: a propget needs an [out, retval] parameter")
    if member.kind in ("put", "putref"):
        if not params or "out" in params[-1].attrs:
            _fail(path, member.line, f"{iface.name}.{member.name}: a propput needs an [in] value last")


def _explicit_id(path, iface, member):
    if "id" not in member.attrs:
        return None
    try:
        return int(member.attrs["id"], 0)
    except ValueError:
        _fail(path, member.line, f"{iface.name}.{member.name}: id() takes a number")


def compute_dispids(path, iface):
    """Numbers the members; a property's get and put share one id."""
    next_id = 1
    seen = {}   # name -> (dispid, kinds, is_property)
    for member in iface.members:
        is_property = member.kind != "method"
        if member.name in seen:
            dispid, kinds, was_property = seen[member.name]
            if not (is_property and was_property) or member.kind in kinds:
                _fail(path, member.line, f"{iface.name}: duplicate member '{member.name}'")
            kinds.add(member.kind)
        else:
            dispid = next_id
            given = _explicit_id(path, iface, member)
            # An explicit id beyond the next one leaves a gap on purpose (a
            # number the interface does not use); numbering goes on after it.
            if given is not None and given > dispid:
                dispid = given
            next_id = dispid + 1
            seen[member.name] = (dispid, {member.kind}, is_property)
        if "id" in member.attrs:
            given = _explicit_id(path, iface, member)
            if given != dispid:
                _fail(path, member.line,
                      f"{iface.name}.{member.name}: id({given}) disagrees with the computed DISPID {dispid}")
        member.dispid = dispid


def _check_pairs(path, iface):
    by_name = {}
    for member in iface.members:
        by_name.setdefault(member.name, []).append(member)
    for name, group in by_name.items():
        gets = [m for m in group if m.kind == "get"]
        puts = [m for m in group if m.kind in ("put", "putref")]
        if gets and puts:
            got = gets[0].params[-1]
            put = puts[0].params[-1]
            if got.type != put.type:
                _fail(path, puts[0].line, f"{iface.name}.{name}: get and put disagree on the type")


def check(path, lib):
    """Applies and checks every rule; raises IdlError on the first break."""
    if not lib.uuid or lib.version != "1.0" or not lib.doc:
        _fail(path, lib.line, "the library needs uuid, version(1.0) and helpstring")
    guids = {lib.uuid.upper(): lib.name, APPID.upper(): "the AppID"}
    names = {}
    for item in lib.interfaces + lib.coclasses:
        if item.name in names:
            _fail(path, item.line, f"duplicate name '{item.name}'")
        names[item.name] = item
        if not item.uuid:
            _fail(path, item.line, f"'{item.name}' has no uuid")
        key = item.uuid.upper()
        if key in guids:
            _fail(path, item.line, f"'{item.name}' repeats the GUID of '{guids[key]}'")
        guids[key] = item.name
    interfaces = {i.name: i for i in lib.interfaces}
    for iface in lib.interfaces:
        if not iface.dispatch_only:
            missing = [a for a in DUAL_ATTRS if a not in iface.attrs]
            if missing or iface.base != "IDispatch":
                _fail(path, iface.line,
                      f"interface '{iface.name}' must derive from IDispatch and be "
                      f"{', '.join(DUAL_ATTRS)} (missing: {', '.join(missing) or 'base'})")
        compute_dispids(path, iface)
        for member in iface.members:
            _check_kind(path, iface, member)
            for index, param in enumerate(member.params):
                _check_param(path, iface, member, param, index, interfaces)
            member.help = help_string(iface, member)
        _check_pairs(path, iface)
        iface.doc = doc_string(iface)
    for cls in lib.coclasses:
        _check_coclass(path, cls, interfaces)
    coclass_names = {c.name for c in lib.coclasses}
    for name in CLASS_TRAITS:
        if name not in coclass_names:
            _fail(path, lib.line, f"class '{name}' has traits but no coclass")
    scripts = [CLASS_TRAITS[c.name][0] for c in lib.coclasses]
    if len(set(scripts)) != len(scripts) or APPID_SCRIPT in scripts:
        _fail(path, lib.line, "registry script ids repeat")


def _check_coclass(path, cls, interfaces):
    if cls.name not in CLASS_TRAITS:
        _fail(path, cls.line, f"coclass '{cls.name}' has no row in CLASS_TRAITS")
    if not cls.default:
        _fail(path, cls.line, f"coclass '{cls.name}' names no default interface")
    for slot, want_dispatch in (("default", False), ("source", True)):
        item = getattr(cls, slot)
        if not item:
            continue
        name, keyword, line = item
        iface = interfaces.get(name)
        if iface is None:
            _fail(path, line, f"coclass '{cls.name}' names undeclared interface '{name}'")
        if iface.dispatch_only != want_dispatch or (keyword == "dispinterface") != want_dispatch:
            _fail(path, line, f"coclass '{cls.name}': '{name}' is not a valid {slot} interface")
    cls.doc = cls.attrs.get("helpstring", cls.name + " Class")
