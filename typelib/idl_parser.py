"""Reads the strict MIDL subset of QuillpostObj.idl into plain objects.

Only what the component's IDL uses is accepted; anything else is an error
that names the file and line, so a typo never turns into a silent default.
"""

import os
import re
from dataclasses import dataclass, field


class IdlError(Exception):
    def __init__(self, path, line, message):
        super().__init__(f"{path}:{line}: {message}")


@dataclass
class Param:
    name: str
    type: str          # base type name: long, BSTR, IMailServer ...
    pointers: int      # number of '*'
    attrs: dict
    line: int


@dataclass
class Member:
    name: str
    kind: str          # 'method', 'get', 'put', 'putref'
    params: list
    attrs: dict
    returns: str       # HRESULT or void
    line: int
    dispid: int = 0
    help: str = None


@dataclass
class Interface:
    name: str
    uuid: str
    base: str
    attrs: dict
    members: list
    dispatch_only: bool
    line: int
    doc: str = None


@dataclass
class CoClass:
    name: str
    uuid: str
    attrs: dict
    default: str = None
    source: str = None
    line: int = 0
    doc: str = None


@dataclass
class Library:
    name: str = None
    uuid: str = None
    version: str = None
    doc: str = None
    line: int = 0
    interfaces: list = field(default_factory=list)
    coclasses: list = field(default_factory=list)


_GUID = r"[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}"
_TOKEN = re.compile(
    r"(?P<ws>[ \t\r]+)|(?P<nl>\n)|(?P<comment>//[^\n]*|/\*.*?\*/)"
    rf"|(?P<guid>{_GUID})|(?P<string>\"(?:[^\"\\\n]|\\.)*\")"
    r"|(?P<number>-?[0-9]+(?:\.[0-9]+)?)|(?P<ident>[A-Za-z_][A-Za-z0-9_]*)"
    r"|(?P<punct>[\[\](){};:,*=])",
    re.S)

# Attributes the subset knows, by where they may stand.
INTERFACE_ATTRS = {"object", "uuid", "dual", "nonextensible", "oleautomation", "pointer_default",
                   "helpstring"}
DISPINTERFACE_ATTRS = {"uuid", "helpstring"}
MEMBER_ATTRS = {"id", "propget", "propput", "propputref", "helpstring"}
PARAM_ATTRS = {"in", "out", "retval", "optional", "defaultvalue"}
LIBRARY_ATTRS = {"uuid", "version", "helpstring"}
COCLASS_ATTRS = {"uuid", "helpstring"}
COCLASS_ITEM_ATTRS = {"default", "source"}


class _Tokens:
    def __init__(self, path, text):
        self.path = path
        self.items = []
        line = 1
        pos = 0
        while pos < len(text):
            m = _TOKEN.match(text, pos)
            if not m:
                raise IdlError(path, line, f"unexpected character {text[pos]!r}")
            kind = m.lastgroup
            value = m.group()
            if kind == "nl":
                line += 1
            elif kind == "comment":
                line += value.count("\n")
            elif kind != "ws":
                self.items.append((kind, value, line))
            pos = m.end()
        self.pos = 0

    def peek(self, offset=0):
        i = self.pos + offset
        return self.items[i] if i < len(self.items) else ("eof", "", self.line())

    def line(self):
        if self.pos < len(self.items):
            return self.items[self.pos][2]
        return self.items[-1][2] if self.items else 1

    def fail(self, message):
        raise IdlError(self.path, self.line(), message)

    def next(self):
        item = self.peek()
        if item[0] == "eof":
            self.fail("unexpected end of file")
        self.pos += 1
        return item

    def accept(self, value):
        if self.peek()[1] == value and self.peek()[0] != "string":
            self.pos += 1
            return True
        return False

    def expect(self, value):
        if not self.accept(value):
            self.fail(f"expected '{value}', found '{self.peek()[1]}'")

    def ident(self, what="a name"):
        kind, value, _ = self.next()
        if kind != "ident":
            self.pos -= 1
            self.fail(f"expected {what}, found '{value}'")
        return value


def _unquote(text):
    return bytes(text[1:-1], "utf-8").decode("unicode_escape")


def _attributes(tok, allowed, where):
    attrs = {}
    if not tok.accept("["):
        return attrs
    while True:
        line = tok.line()
        name = tok.ident("an attribute")
        if name not in allowed:
            raise IdlError(tok.path, line, f"attribute '{name}' is not allowed on {where}")
        if name in attrs:
            raise IdlError(tok.path, line, f"attribute '{name}' given twice")
        value = True
        if tok.accept("("):
            kind, text, _ = tok.next()
            if kind == "string":
                value = _unquote(text)
            elif kind in ("guid", "number", "ident"):
                value = text
            else:
                tok.pos -= 1
                tok.fail(f"bad value for attribute '{name}'")
            tok.expect(")")
        attrs[name] = value
        if tok.accept("]"):
            return attrs
        tok.expect(",")


def _type(tok):
    name = tok.ident("a type")
    if name == "unsigned":
        name = "unsigned " + tok.ident("a type")
    pointers = 0
    while tok.accept("*"):
        pointers += 1
    return name, pointers


def _params(tok):
    params = []
    tok.expect("(")
    if tok.peek()[1] == "void" and tok.peek(1)[1] == ")":
        tok.next()
    while not tok.accept(")"):
        if params:
            tok.expect(",")
        line = tok.line()
        attrs = _attributes(tok, PARAM_ATTRS, "a parameter")
        type_name, pointers = _type(tok)
        name = tok.ident("a parameter name")
        params.append(Param(name, type_name, pointers, attrs, line))
    return params


def _member(tok, dispatch_only):
    line = tok.line()
    attrs = _attributes(tok, MEMBER_ATTRS, "a member")
    returns = tok.ident("a return type")
    if returns != "HRESULT" and not (dispatch_only and returns == "void"):
        raise IdlError(tok.path, line, f"members return HRESULT, not '{returns}'")
    name = tok.ident("a member name")
    kinds = [k for k in ("propget", "propput", "propputref") if k in attrs]
    if len(kinds) > 1:
        raise IdlError(tok.path, line, f"member '{name}' has more than one property kind")
    kind = {"propget": "get", "propput": "put", "propputref": "putref"}[kinds[0]] if kinds else "method"
    params = _params(tok)
    tok.expect(";")
    return Member(name, kind, params, attrs, returns, line)


def _interface(tok, attrs, line):
    name = tok.ident("an interface name")
    tok.expect(":")
    base = tok.ident("a base interface")
    tok.expect("{")
    members = []
    while not tok.accept("}"):
        members.append(_member(tok, False))
    tok.expect(";")
    return Interface(name, attrs.get("uuid"), base, attrs, members, False, line)


def _dispinterface(tok, attrs, line):
    name = tok.ident("a dispinterface name")
    tok.expect("{")
    tok.expect("properties")
    tok.expect(":")
    tok.expect("methods")
    tok.expect(":")
    members = []
    while not tok.accept("}"):
        members.append(_member(tok, True))
    tok.expect(";")
    return Interface(name, attrs.get("uuid"), "IDispatch", attrs, members, True, line)


def _coclass(tok, attrs, line):
    cls = CoClass(tok.ident("a class name"), attrs.get("uuid"), attrs, line=line)
    tok.expect("{")
    while not tok.accept("}"):
        item_line = tok.line()
        item_attrs = _attributes(tok, COCLASS_ITEM_ATTRS, "a coclass item")
        kind = tok.ident("'interface' or 'dispinterface'")
        if kind not in ("interface", "dispinterface"):
            raise IdlError(tok.path, item_line, f"expected 'interface' or 'dispinterface', found '{kind}'")
        name = tok.ident("an interface name")
        tok.expect(";")
        slot = "source" if "source" in item_attrs else "default"
        if "default" not in item_attrs:
            raise IdlError(tok.path, item_line, f"coclass '{cls.name}' item '{name}' must be [default]")
        if getattr(cls, slot):
            raise IdlError(tok.path, item_line, f"coclass '{cls.name}' has two {slot} interfaces")
        setattr(cls, slot, (name, kind, item_line))
    tok.accept(";")
    return cls


def _library(tok, attrs, line, lib):
    lib.name = tok.ident("a library name")
    lib.uuid = attrs.get("uuid")
    lib.version = attrs.get("version")
    lib.doc = attrs.get("helpstring")
    lib.line = line
    tok.expect("{")
    while not tok.accept("}"):
        if tok.accept("importlib"):
            tok.expect("(")
            if tok.next()[0] != "string":
                tok.fail("importlib takes a file name")
            tok.expect(")")
            tok.expect(";")
            continue
        _definition(tok, lib, inside_library=True)
    tok.accept(";")


def _definition(tok, lib, inside_library, imported=False):
    line = tok.line()
    # The attribute block comes before the keyword; read the keyword first to
    # know which attributes are allowed there.
    start = tok.pos
    depth = 0
    while True:
        kind, value, _ = tok.next()
        if kind == "punct" and value == "[":
            depth += 1
        elif kind == "punct" and value == "]":
            depth -= 1
        elif depth == 0:
            keyword = value
            break
    tok.pos = start
    allowed = {"interface": INTERFACE_ATTRS, "dispinterface": DISPINTERFACE_ATTRS,
               "coclass": COCLASS_ATTRS, "library": LIBRARY_ATTRS}.get(keyword)
    if allowed is None:
        tok.fail(f"unexpected '{keyword}'")
    attrs = _attributes(tok, allowed, f"a {keyword}")
    line = tok.line()
    tok.expect(keyword)
    if keyword == "interface":
        lib.interfaces.append(_interface(tok, attrs, line))
    elif keyword == "dispinterface":
        lib.interfaces.append(_dispinterface(tok, attrs, line))
    elif keyword == "coclass":
        if not inside_library:
            raise IdlError(tok.path, line, "a coclass belongs inside the library")
        lib.coclasses.append(_coclass(tok, attrs, line))
    else:
        if inside_library or lib.name or imported:
            raise IdlError(tok.path, line, "only one library is allowed, in the main file")
        _library(tok, attrs, line, lib)


# Imports of the platform's own definitions; everything else named by an
# import is one of ours, read relative to the importing file.
SYSTEM_IMPORTS = {"oaidl.idl", "ocidl.idl"}


def _import(tok, lib, base_dir, seen):
    kind, value, line = tok.next()
    if kind != "string":
        tok.fail("import takes a file name")
    tok.expect(";")
    name = _unquote(value)
    if name in SYSTEM_IMPORTS or base_dir is None:
        return
    path = os.path.normpath(os.path.join(base_dir, name))
    if path in seen:
        raise IdlError(tok.path, line, f"'{name}' is imported twice")
    seen.add(path)
    try:
        with open(path, encoding="utf-8") as f:
            text = f.read()
    except OSError as e:
        raise IdlError(tok.path, line, f"cannot read '{name}': {e.strerror}")
    _parse_into(name, text, lib, base_dir, seen, imported=True)


def _parse_into(path, text, lib, base_dir, seen, imported):
    tok = _Tokens(path, text)
    while tok.peek()[0] != "eof":
        if tok.accept("import"):
            _import(tok, lib, base_dir, seen)
        elif tok.accept(";"):
            pass
        else:
            _definition(tok, lib, inside_library=False, imported=imported)
    return tok


_OWN_IMPORT = re.compile(r'^import "([^"]+)";[ \t]*$', re.M)


def inline_imports(text, base_dir):
    """The main file with our own imports replaced by the files' text: one
    self-contained source, for tools and tests that edit the IDL as text."""
    def one(m):
        if m.group(1) in SYSTEM_IMPORTS:
            return m.group(0)
        with open(os.path.join(base_dir, m.group(1)), encoding="utf-8") as f:
            return f.read()
    return _OWN_IMPORT.sub(one, text)


def parse(path, text, base_dir=None):
    """Parses the main IDL file; with base_dir, its imports of our own files
    (one interface or dispinterface each) are read from there."""
    lib = Library()
    tok = _parse_into(path, text, lib, base_dir, set(), imported=False)
    if not lib.name:
        raise IdlError(path, tok.line(), "no library block")
    return lib
