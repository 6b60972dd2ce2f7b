/*
 * Runs registrar scripts against the registry in both directions, registering with true and
 * removing with false, and checks which keys and values exist afterwards. A builder makes a full
 * class script whose module path comes in through a replacement; other tests use short handwritten
 * scripts for the remaining syntax, for malformed text and for a name the registry refuses.
 * Removal is checked as closely as registration, because it must take the script's own entries and
 * leave those of others.
 */
#include "platform/registry/registrar.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/platform/registry/registry_test_util.h"
#include "tests/support/test_support.h"

using qp::registry::Replacements;
using qp::registry::RunRegistrarScript;
using qp::test::CreateKey;
using qp::test::GetString;
using qp::test::Key;
using qp::test::KeyExists;
using qp::test::OpenKey;
using qp::test::SetString;
using qp::test::SubkeyNames;
using qp::test::U16;

namespace {

constexpr char16_t kClsid[] = u"{1B0D7E2A-3C4F-4A5B-8C6D-7E8F9A0B1C2D}";
constexpr char16_t kLibid[] = u"{2C1E8F3B-4D50-4B6C-9D7E-8F9A0B1C2D3E}";

// A class script in the standard form.
std::u16string ClassScript(const std::u16string& name, const std::u16string& clsid) {
  // For the name Certificate this gives QuillpostObj.Certificate.1; the key without the .1 names
  // it in CurVer, and both ProgIDs carry the same class id.
  const std::u16string progid = u"QuillpostObj." + name + u".1";
  const std::u16string title = name + u" Class";
  return u"HKCR\n{\n"
         u"\t'" +
         progid + u"' = s '" + title + u"'\n\t{\n\t\tCLSID = s '" + clsid +
         u"'\n\t}\n"
         u"\t'QuillpostObj." +
         name + u"' = s '" + title +
         u"'\n\t{\n"
         u"\t\tCLSID = s '" +
         clsid + u"'\n\t\tCurVer = s '" + progid +
         u"'\n\t}\n"
         u"\tNoRemove CLSID\n\t{\n"
         u"\t\tForceRemove '" +
         clsid + u"' = s '" + title +
         u"'\n\t\t{\n"
         u"\t\t\tProgID = s '" +
         progid +
         u"'\n"
         u"\t\t\tVersionIndependentProgID = s 'QuillpostObj." +
         name +
         u"'\n"
         u"\t\t\tForceRemove Programmable\n"
         u"\t\t\tInprocServer32 = s '%MODULE%'\n\t\t\t{\n\t\t\t\tval ThreadingModel = s "
         u"'Apartment'\n\t\t\t}\n"
         u"\t\t\tTypeLib = s '" +
         kLibid +
         u"'\n"
         u"\t\t}\n\t}\n}\n";
}

// The apostrophe is there on purpose: the script holds '%MODULE%' in quotes, and the inserted path
// must not end that string early.
const Replacements kReplacements = {{u"MODULE", u"/opt/it's here/QuillpostObj.so"}};

// Without a leaf this is the class key itself, relative to HKEY_CLASSES_ROOT.
std::u16string ClassKey(const char16_t* leaf = nullptr) {
  std::u16string key = u"CLSID\\" + std::u16string(kClsid);
  if (leaf) key += u"\\" + std::u16string(leaf);
  return key;
}

}  // namespace

TEST(Registrar, RegistersAndRemovesAClass) {
  const std::u16string script = ClassScript(u"Certificate", kClsid);
  // A neighbouring class, so that the test can tell removing one class from clearing the whole
  // CLSID key.
  ASSERT_TRUE(CreateKey(HKEY_CLASSES_ROOT, u"CLSID\\{00000000-0000-0000-0000-000000000001}"));
  ASSERT_EQ(RunRegistrarScript(script, true, kReplacements), S_OK);

  // A null value name reads the default value of the key.
  struct {
    std::u16string key;
    const char16_t* value;
    std::u16string expected;
  } expected[] = {
      {u"QuillpostObj.Certificate.1", nullptr, u"Certificate Class"},
      {u"QuillpostObj.Certificate.1\\CLSID", nullptr, kClsid},
      {u"QuillpostObj.Certificate\\CurVer", nullptr, u"QuillpostObj.Certificate.1"},
      {ClassKey(), nullptr, u"Certificate Class"},
      {ClassKey(u"ProgID"), nullptr, u"QuillpostObj.Certificate.1"},
      {ClassKey(u"InprocServer32"), nullptr, u"/opt/it's here/QuillpostObj.so"},
      {ClassKey(u"InprocServer32"), u"ThreadingModel", u"Apartment"},
      {ClassKey(u"TypeLib"), nullptr, kLibid},
  };
  for (const auto& e : expected) {
    EXPECT_EQ(GetString(HKEY_CLASSES_ROOT, e.key.c_str(), e.value), e.expected)
        << qp::test::U8(e.key);
  }
  // Programmable is written without a value, so only its existence can be checked.
  EXPECT_TRUE(KeyExists(HKEY_CLASSES_ROOT, ClassKey(u"Programmable").c_str()));
  // Machine-wide: the keys landed in HKLM.
  EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, (u"Software\\Classes\\" + ClassKey()).c_str()));

  // ForceRemove replaces the class key whole on registration.
  ASSERT_TRUE(CreateKey(HKEY_CLASSES_ROOT, ClassKey(u"Stale").c_str()));
  // Registering over an existing registration has to succeed too; the Stale subkey shows whether
  // the old key was emptied first.
  ASSERT_EQ(RunRegistrarScript(script, true, kReplacements), S_OK);
  EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, ClassKey(u"Stale").c_str()));

  // Something of another tool's below the ProgID keeps that key.
  ASSERT_TRUE(CreateKey(HKEY_CLASSES_ROOT, u"QuillpostObj.Certificate\\Foreign"));
  for (int round = 0; round < 2; ++round) {  // a second removal finds nothing and succeeds
    ASSERT_EQ(RunRegistrarScript(script, false, kReplacements), S_OK) << round;
    EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, ClassKey().c_str()));
    EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, u"QuillpostObj.Certificate.1"));
    EXPECT_TRUE(KeyExists(HKEY_CLASSES_ROOT, u"QuillpostObj.Certificate\\Foreign"));
    EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, u"QuillpostObj.Certificate\\CurVer"));
    // The kept ProgID key loses the script's subkeys, such as CurVer, but its default value stays
    // with it. A default value alone does not keep a key: QuillpostObj.Certificate.1 has one as
    // well and is gone.
    EXPECT_EQ(GetString(HKEY_CLASSES_ROOT, u"QuillpostObj.Certificate", nullptr),
              u"Certificate Class");
    Key clsid = OpenKey(HKEY_CLASSES_ROOT, u"CLSID");  // NoRemove: stays, other classes too
    ASSERT_TRUE(clsid);
    EXPECT_EQ(SubkeyNames(clsid.get()),
              std::vector<std::u16string>{u"{00000000-0000-0000-0000-000000000001}"});
  }
}

// Redirects HKEY_CLASSES_ROOT to the user's classes while the script runs, so the same HKCR script
// registers for one user. The override is lifted before the checks, which then see the ordinary
// view again.
TEST(Registrar, PerUserThroughTheOverride) {
  const std::u16string script = ClassScript(u"Mail", kClsid);
  Key userClasses = CreateKey(HKEY_CURRENT_USER, u"Software\\Classes");
  ASSERT_EQ(RegOverridePredefKey(HKEY_CLASSES_ROOT, userClasses.get()), ERROR_SUCCESS);
  ASSERT_EQ(RunRegistrarScript(script, true, kReplacements), S_OK);
  ASSERT_EQ(RegOverridePredefKey(HKEY_CLASSES_ROOT, nullptr), ERROR_SUCCESS);
  EXPECT_TRUE(
      KeyExists(HKEY_CURRENT_USER, (u"Software\\Classes\\" + ClassKey(u"InprocServer32")).c_str()));
  // This needs machine classes that were empty at the start, since a machine-wide registration
  // leaves CLSID behind.
  EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, u"Software\\Classes\\CLSID"));
  // With the override gone, the normal HKEY_CLASSES_ROOT view still finds the per-user class.
  EXPECT_EQ(GetString(HKEY_CLASSES_ROOT, u"QuillpostObj.Mail\\CLSID", nullptr), kClsid);

  // Removal needs the same override as registration, so that it works on the user's keys.
  ASSERT_EQ(RegOverridePredefKey(HKEY_CLASSES_ROOT, userClasses.get()), ERROR_SUCCESS);
  ASSERT_EQ(RunRegistrarScript(script, false, kReplacements), S_OK);
  ASSERT_EQ(RegOverridePredefKey(HKEY_CLASSES_ROOT, nullptr), ERROR_SUCCESS);
  EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, u"QuillpostObj.Mail"));
  // CLSID is marked NoRemove in the script and stays, even in the user's classes.
  EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, u"Software\\Classes\\CLSID"));
}

// Covers the syntax the class script does not use: the long root name, several items on one line,
// numbers, doubled quotes and percent signs, quoted value names and Delete.
TEST(Registrar, OtherForms) {
  const std::u16string script =
      u"HKEY_LOCAL_MACHINE {\n"
      u"  NoRemove Software { NoRemove Quillpost {\n"
      u"    Settings = s 'it''s %%'\n"
      u"    { val Count = d '42'  val Hex = d 0x10  val 'Spaced Name' = s '%NAME%' }\n"
      u"    Delete Obsolete\n"
      u"  } }\n"
      u"}\n";
  // The subkey below Obsolete makes Delete prove that it removes a whole tree.
  ASSERT_TRUE(CreateKey(HKEY_LOCAL_MACHINE, u"Software\\Quillpost\\Obsolete\\Deep"));
  // The lower-case name fills %NAME%, so replacement names ignore case. The quotes and braces in
  // its text must arrive as plain characters, not as script syntax.
  ASSERT_EQ(RunRegistrarScript(script, true, {{u"name", u"a 'quoted' }{ value"}}), S_OK);
  EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, u"Software\\Quillpost\\Obsolete"));
  // In the script '' stands for one quote and %% for one percent sign, so 'it''s %%' becomes it's
  // %.
  EXPECT_EQ(GetString(HKEY_LOCAL_MACHINE, u"Software\\Quillpost\\Settings", nullptr), u"it's %");
  EXPECT_EQ(GetString(HKEY_LOCAL_MACHINE, u"Software\\Quillpost\\Settings", u"Spaced Name"),
            u"a 'quoted' }{ value");
  Key settings = OpenKey(HKEY_LOCAL_MACHINE, u"Software\\Quillpost\\Settings");
  // Numbers may be quoted decimal or bare hexadecimal: '42' gives 42 and 0x10 gives 16.
  for (auto [name, number] : {std::pair{u"Count", 42u}, std::pair{u"Hex", 16u}}) {
    DWORD value = 0, size = 4, type = 0;
    ASSERT_EQ(RegQueryValueExW(settings.get(), name, nullptr, &type,
                               reinterpret_cast<BYTE*>(&value), &size),
              ERROR_SUCCESS);
    EXPECT_EQ(type, REG_DWORD);
    EXPECT_EQ(value, number);
  }
  // A value someone else added keeps the key; the script's own values go.
  ASSERT_EQ(SetString(HKEY_LOCAL_MACHINE, u"Software\\Quillpost\\Settings", u"Extra", u"e"),
            ERROR_SUCCESS);
  // Removal also gets a replacement for NAME, because an unknown one is an error in this direction
  // too. Its text may differ from the registered one, as the value goes by its name.
  ASSERT_EQ(RunRegistrarScript(script, false, {{u"NAME", u"x"}}), S_OK);
  EXPECT_EQ(GetString(HKEY_LOCAL_MACHINE, u"Software\\Quillpost\\Settings", u"Extra"), u"e");
  EXPECT_EQ(GetString(HKEY_LOCAL_MACHINE, u"Software\\Quillpost\\Settings", u"Spaced Name"),
            u"<none>");
  ASSERT_EQ(RegDeleteValueW(settings.get(), u"Extra"), ERROR_SUCCESS);
  // With the foreign value gone, a second removal can take the key that the first had to keep.
  ASSERT_EQ(RunRegistrarScript(script, false, {{u"NAME", u"x"}}), S_OK);
  EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, u"Software\\Quillpost\\Settings"));
  EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, u"Software\\Quillpost"));
}

// Each text has one or more faults and must be refused in both directions. 4294967296 is one more
// than a 32-bit number can hold.
TEST(Registrar, ASyntaxErrorChangesNothing) {
  const char* broken[] = {
      "HKCR { Key = s 'open quote }",
      "HKCR { Key = s 'x' ",   // no closing brace
      "HKXX { Key }",          // unknown root
      "HKCR { Key = q 'x' }",  // unknown type
      "HKCR { Key = d 'twelve' }",
      "HKCR { Key = d 4294967296 }",
      "HKCR { Key = s '%UNKNOWN%' }",
      "HKCR { Key = s '50% }",
      "HKCR { val = s 'x' }",
      "HKCR { First } { Second }",
  };
  for (const char* text : broken) {
    // The valid block comes first, so a runner that wrote while it was still parsing would create
    // Written before it met the fault.
    std::u16string script = u"HKCR { Written }\n" + U16(text);
    EXPECT_EQ(RunRegistrarScript(script, true, {}), HRESULT_FROM_WIN32(13)) << text;
    EXPECT_EQ(RunRegistrarScript(script, false, {}), HRESULT_FROM_WIN32(13)) << text;
  }
  EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, u"Written"));
}

// The script itself parses; the C++ literal gives a\\b, whose middle part is empty, and the
// registry's own error must come back as an HRESULT.
TEST(Registrar, RegistryFailuresComeBackAsStatus) {
  // A key name the registry refuses (an empty path part).
  EXPECT_EQ(RunRegistrarScript(u"HKCR { 'a\\\\b' }", true, {}),
            HRESULT_FROM_WIN32(ERROR_INVALID_PARAMETER));
}
