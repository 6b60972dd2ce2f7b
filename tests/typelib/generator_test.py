"""Checks of the type-library generator: the real IDL passes, each broken
rule fails with a message naming the line, and the computed rules hold."""

import os
import subprocess
import sys
import tempfile
import unittest

TYPELIB_DIR = os.environ.get(
    "QP_TYPELIB_DIR", os.path.join(os.path.dirname(__file__), "..", "..", "typelib"))
sys.dont_write_bytecode = True
sys.path.insert(0, TYPELIB_DIR)

import emit_cpp  # noqa: E402
import emit_rgs  # noqa: E402
from idl_parser import IdlError, inline_imports, parse  # noqa: E402
from idl_rules import check, help_string  # noqa: E402

IDL_PATH = os.path.join(TYPELIB_DIR, "QuillpostObj.idl")
with open(IDL_PATH, encoding="utf-8") as f:
    IDL = inline_imports(f.read(), TYPELIB_DIR)

MAIL_SERVER_PUT_PORT = "[propput, id(3)] HRESULT Port([in] long newVal);"
MAIL_SERVER_COCLASS = "[default] interface IMailServer;"


def load(text):
    lib = parse("QuillpostObj.idl", text)
    check("QuillpostObj.idl", lib)
    return lib


def interface(lib, name):
    return next(i for i in lib.interfaces if i.name == name)


class BrokenIdlTest(unittest.TestCase):
    CASES = [
        ("explicit id disagrees", MAIL_SERVER_PUT_PORT,
         "[propput, id(4)] HRESULT Port([in] long newVal);", "id(4) disagrees with the computed DISPID 3"),
        ("duplicate member", MAIL_SERVER_PUT_PORT,
         MAIL_SERVER_PUT_PORT + "\n\t[propput] HRESULT Port([in] long newVal);", "duplicate member 'Port'"),
        ("method repeats a property", MAIL_SERVER_PUT_PORT,
         MAIL_SERVER_PUT_PORT + "\n\tHRESULT Port();", "duplicate member 'Port'"),
        ("undeclared interface", MAIL_SERVER_COCLASS, "[default] interface IMailServr;",
         "undeclared interface 'IMailServr'"),
        ("missing dual", "interface IMailReport", "interface IMailReport : IDispatch {};\n"
         "[object, uuid(0F0F0F0F-0000-4000-8000-000000000001), nonextensible, oleautomation]\n"
         "interface IExtra", "must derive from IDispatch and be"),
        ("unknown attribute", "\tnonextensible,\n\toleautomation,\n\tpointer_default(unique)\n]\n"
         "interface IMailServer", "\tnonextensible,\n\tlocal,\n\toleautomation,\n\tpointer_default(unique)\n]\n"
         "interface IMailServer", "attribute 'local' is not allowed"),
        ("retval not last", "HRESULT ToConversationString([out, retval] BSTR* pVal);",
         "HRESULT ToConversationString([out, retval] BSTR* pVal, [in] long x);", "[retval] must be the last"),
        ("get and put types differ", MAIL_SERVER_PUT_PORT,
         "[propput, id(3)] HRESULT Port([in] BSTR newVal);", "get and put disagree"),
        ("unknown type", MAIL_SERVER_PUT_PORT, "[propput, id(3)] HRESULT Port([in] wibble newVal);",
         "unknown type 'wibble'"),
        ("class without traits", "coclass MailServer", "coclass MailServerX", "no row in CLASS_TRAITS"),
        ("syntax", "interface IMailServer : IDispatch", "interface IMailServer IDispatch", "expected ':'"),
    ]

    def test_each_broken_rule_fails_with_its_message(self):
        for label, old, new, message in self.CASES:
            with self.subTest(label):
                self.assertIn(old, IDL)
                with self.assertRaises(IdlError) as caught:
                    load(IDL.replace(old, new, 1))
                self.assertIn(message, str(caught.exception))
                self.assertRegex(str(caught.exception), r"^QuillpostObj\.idl:\d+: ")

    def test_duplicate_guid(self):
        first = interface(load(IDL), "IMailClient").uuid
        second = interface(load(IDL), "IAttachment").uuid
        with self.assertRaises(IdlError) as caught:
            load(IDL.replace(second, first))
        self.assertIn("repeats the GUID of 'IMailClient'", str(caught.exception))

    def test_check_mode_fails_the_build_with_the_message(self):
        with tempfile.TemporaryDirectory() as tmp:
            bad = os.path.join(tmp, "QuillpostObj.idl")
            with open(bad, "w", encoding="utf-8") as f:
                f.write(IDL.replace(MAIL_SERVER_COCLASS, "[default] interface INothing;"))
            run = subprocess.run([sys.executable, os.path.join(TYPELIB_DIR, "gen_typelib.py"),
                                  "--idl", bad, "--check"], capture_output=True, text=True)
            self.assertEqual(run.returncode, 1)
            self.assertIn("undeclared interface 'INothing'", run.stderr)
            good = subprocess.run([sys.executable, os.path.join(TYPELIB_DIR, "gen_typelib.py"),
                                   "--idl", IDL_PATH, "--check"], capture_output=True, text=True)
            self.assertEqual(good.returncode, 0, good.stderr)


class RulesTest(unittest.TestCase):
    def test_mail_server_dispids_and_order(self):
        members = interface(load(IDL), "IMailServer").members
        self.assertEqual(sorted({m.dispid for m in members}), list(range(1, 18)))
        self.assertEqual([(m.name, m.kind, m.dispid) for m in members[-2:]],
                         [("EWSImpersonatedUser", "put", 17), ("EWSImpersonatedUser", "get", 17)])
        self.assertEqual([(m.name, m.dispid) for m in members if m.kind == "method"],
                         [("Copy", 13), ("ToConversationString", 15)])

    def test_an_explicit_id_ahead_leaves_a_gap(self):
        members = interface(load(IDL), "IMailClient").members
        ids = {m.name: m.dispid for m in members}
        self.assertEqual((ids["Timeout"], ids["GetMailsByQueue"], ids["RenameFolder"]), (32, 34, 35))
        self.assertNotIn(33, ids.values())
        behind = IDL.replace("[id(34)] HRESULT GetMailsByQueue", "[id(30)] HRESULT GetMailsByQueue")
        with self.assertRaisesRegex(IdlError, "id\\(30\\) disagrees with the computed DISPID 33"):
            load(behind)

    def test_help_and_doc_strings(self):
        lib = load(IDL)
        docs = {i.name: i.doc for i in lib.interfaces}
        self.assertEqual(docs["IMail"], "IMail Interface")
        self.assertEqual(docs["IBrowserUi"], "IHttpListener IBrowserUi")
        self.assertIsNone(docs["IOAuthCodeChallenge"])
        self.assertEqual(docs["_IMailClientEvents"], "_IMailClientEvents Interface")
        self.assertEqual({c.name: c.doc for c in lib.coclasses}["Mail"], "Mail Class")
        members = interface(lib, "IMailServer").members
        self.assertEqual(members[0].help, "property AuthType")
        self.assertEqual(next(m.help for m in members if m.name == "Copy"), "method Copy")

    def test_help_exceptions_by_kind(self):
        source = """[object, uuid(0F0F0F0F-0000-4000-8000-00000000000A), dual, nonextensible, oleautomation]
interface IGetMailInfosParamType : IDispatch {
  [propget] HRESULT FollowUpFlag([out, retval] long* pVal);
  [propput] HRESULT FollowUpFlag([in] long newVal);
  [helpstring("as written")] HRESULT Other();
};"""
        lib = parse("x.idl", source + "\n[uuid(0F0F0F0F-0000-4000-8000-00000000000B)] library L {};")
        iface = lib.interfaces[0]
        self.assertEqual([help_string(iface, m) for m in iface.members],
                         ["property FollowUpFlag - Graph API only",
                          "property FollowUpFlag - notFlagged, complete, flagged - Graph API only",
                          "as written"])


class ScriptsTest(unittest.TestCase):
    def test_28_scripts_in_both_forms(self):
        scripts = dict(emit_rgs.scripts(load(IDL)))
        self.assertEqual(len(scripts), 28)
        self.assertEqual(sorted(scripts)[:2], [101, 102])
        self.assertNotIn(114, scripts)
        standard, sign_in = scripts[111], scripts[128]
        self.assertIn("'QuillpostObj.MailServer' = s 'MailServer Class'", standard)
        self.assertEqual(standard.count("CLSID = s '{"), 2)
        self.assertNotIn("Version =", standard)
        self.assertIn("= s 'OAuthResponseParser class'", sign_in)
        self.assertEqual(sign_in.count("CLSID = s '{"), 1)
        self.assertIn("Version = s '1.0'", sign_in)
        for text in (standard, sign_in):
            self.assertIn("NoRemove CLSID", text)
            self.assertIn("ForceRemove '{", text)
            self.assertIn("ForceRemove Programmable", text)
            self.assertIn("InprocServer32 = s '%MODULE%'", text)
        self.assertIn("'%APPID%' = s 'QuillpostObj'", scripts[101])
        self.assertIn("val AppID = s '%APPID%'", scripts[101])


class UnsignedTypesTest(unittest.TestCase):
    SOURCE = """[object, uuid(0F0F0F0F-0000-4000-8000-00000000000C), dual, nonextensible, oleautomation]
interface IUnsigned : IDispatch {
  HRESULT Take([in] unsigned long flags, [in] unsigned __int64 id);
  HRESULT Give([out] unsigned long* flags, [out] unsigned __int64* id);
  [propget] HRESULT Flags([out, retval] unsigned long* pVal);
  [propget] HRESULT Id([out, retval] unsigned __int64* pVal);
};
[uuid(0F0F0F0F-0000-4000-8000-00000000000D), version(1.0), helpstring("L")] library L {};"""

    def test_unsigned_long_and_int64_in_every_position(self):
        lib = parse("x.idl", self.SOURCE)
        iface = lib.interfaces[0]
        thunks = [emit_cpp.thunk(iface, m) for m in iface.members]
        header = emit_cpp.header(lib)
        cases = [
            (header, "Take(ULONG flags, ULONGLONG id) = 0;"),
            (header, "Give(ULONG* flags, ULONGLONG* id) = 0;"),
            (header, "get_Flags(ULONG* pVal) = 0;"),
            (header, "get_Id(ULONGLONG* pVal) = 0;"),
            (thunks[0], "->Take(args[0].ulVal, args[1].ullVal)"),
            (thunks[1], "->Give(args[0].pulVal, args[1].pullVal)"),
            (thunks[2], "ULONG value{};"),
            (thunks[2], "result->vt = VT_UI4;\n    result->ulVal = value;"),
            (thunks[3], "ULONGLONG value{};"),
            (thunks[3], "result->vt = VT_UI8;\n    result->ullVal = value;"),
        ]
        for text, expected in cases:
            with self.subTest(expected=expected):
                self.assertIn(expected, text)
        tables = emit_cpp.typelib_source(lib)
        self.assertIn('{u"flags", VT_UI4, nullptr, PARAMFLAG_FOUT, nullptr}', tables)
        self.assertIn('{u"pVal", VT_UI8, nullptr, PARAMFLAG_FOUT | PARAMFLAG_FRETVAL, nullptr}', tables)

    def test_unsigned_types_pass_the_rules(self):
        get_port = "[propget, id(3)] HRESULT Port([out, retval] long* pVal);"
        for base in ("unsigned long", "unsigned __int64"):
            with self.subTest(base=base):
                text = IDL.replace(get_port, get_port.replace("long", base))
                load(text.replace(MAIL_SERVER_PUT_PORT, MAIL_SERVER_PUT_PORT.replace("long", base)))
        with self.assertRaisesRegex(IdlError, "unknown type 'unsigned int'"):
            load(IDL.replace(MAIL_SERVER_PUT_PORT, MAIL_SERVER_PUT_PORT.replace("long", "unsigned int")))


if __name__ == "__main__":
    unittest.main()
