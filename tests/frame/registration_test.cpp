// Registration and removal, machine-wide and per user, including a failed
// install that is taken back.
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <string>

#include "QuillpostObj.h"
#include "frame/module.h"
#include "module/object_map.h"
#include "platform/sys/codepage.h"
#include "tests/frame/loaded_module.h"
#include "tests/support/test_support.h"

namespace {

using qp::test::KeyExists;
using qp::test::LoadedModule;
using qp::test::ReadDefault;

// A GUID in braces takes 38 characters and a terminating zero, 39 in all, so the buffer of 40 is
// enough.
std::u16string Braced(const GUID& guid) {
  OLECHAR text[40] = {};
  StringFromGUID2(guid, text, 40);
  return text;
}

// Symbolic links are resolved because the tests compare this text with the path found in the
// registry, which must match character for character.
std::u16string RealModulePath() {
  char resolved[PATH_MAX];
  EXPECT_NE(realpath(qp::test::ModuleFile().c_str(), resolved), nullptr);
  return qp::test::Utf16(resolved);
}

const std::u16string kClasses = u"Software\\Classes\\";
// This key and the two below are relative to the classes root: they are used as they are under
// HKEY_CLASSES_ROOT, and behind kClasses under the machine or user hive.
std::u16string ClassKey() { return u"CLSID\\" + Braced(CLSID_MailServer); }
std::u16string TypeLibKey() { return u"TypeLib\\" + Braced(LIBID_QuillpostObjLib) + u"\\1.0\\0\\linux64"; }
std::u16string AppIdKey() { return u"AppID\\" + Braced(qp::gen::kAppId); }

// What one registration leaves under root\Software\Classes.
struct Registered {
  // Kept as separate flags so that a registration that stopped partway can be told from a full or
  // an absent one.
  bool classKey, progId, versionIndependent, typeLib, appId;
};

// Takes the hive from the caller, so machine and user registrations are looked at apart and a
// write to the wrong one shows.
Registered Look(HKEY root) {
  return {KeyExists(root, kClasses + ClassKey()),
          KeyExists(root, kClasses + u"QuillpostObj.MailServer.1"),
          KeyExists(root, kClasses + u"QuillpostObj.MailServer"),
          KeyExists(root, kClasses + TypeLibKey()),
          KeyExists(root, kClasses + AppIdKey())};
}

// Demands that all five keys agree. Each has its own check, so a failure names the key that
// differs, and the label tells which call in the test it belongs to.
void ExpectAll(HKEY root, bool present, const char* where) {
  Registered r = Look(root);
  EXPECT_EQ(r.classKey, present) << where;
  EXPECT_EQ(r.progId, present) << where;
  EXPECT_EQ(r.versionIndependent, present) << where;
  EXPECT_EQ(r.typeLib, present) << where;
  EXPECT_EQ(r.appId, present) << where;
}

TEST(Registration, MachineWideWritesClassesAppIdAndTypeLibAndRemovesThem) {
  LoadedModule module;
  ASSERT_TRUE(module.ok());
  ASSERT_EQ(module.DllRegisterServer(), S_OK);
  ExpectAll(HKEY_LOCAL_MACHINE, true, "machine");
  ExpectAll(HKEY_CURRENT_USER, false, "user");

  std::u16string value;
  // The reads are asserted because value is reused: after a failed read the comparison would look
  // at the text of the one before.
  ASSERT_TRUE(ReadDefault(HKEY_CLASSES_ROOT, ClassKey() + u"\\InprocServer32", &value));
  EXPECT_EQ(value, RealModulePath());
  ASSERT_TRUE(ReadDefault(HKEY_CLASSES_ROOT, ClassKey() + u"\\InprocServer32", &value, u"ThreadingModel"));
  EXPECT_EQ(value, u"Apartment");
  ASSERT_TRUE(ReadDefault(HKEY_CLASSES_ROOT, u"QuillpostObj.MailServer\\CurVer", &value));
  EXPECT_EQ(value, u"QuillpostObj.MailServer.1");
  ASSERT_TRUE(ReadDefault(HKEY_CLASSES_ROOT, AppIdKey(), &value));
  EXPECT_EQ(value, u"QuillpostObj");
  // The AppID is also found by the module's file name, through a named value holding the braced
  // GUID.
  ASSERT_TRUE(ReadDefault(HKEY_CLASSES_ROOT, u"AppID\\QuillpostObj.DLL", &value, u"AppID"));
  EXPECT_EQ(value, Braced(qp::gen::kAppId));
  ASSERT_TRUE(ReadDefault(HKEY_CLASSES_ROOT, TypeLibKey(), &value));
  EXPECT_EQ(value, RealModulePath());

  ASSERT_EQ(module.DllUnregisterServer(), S_OK);
  ExpectAll(HKEY_LOCAL_MACHINE, false, "machine after removal");
  // CLSID and AppID are parents shared with other registrations, so removal may take only the
  // module's own keys below them.
  EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, kClasses + u"CLSID")) << "CLSID itself stays";
  EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, kClasses + u"AppID")) << "AppID itself stays";
  EXPECT_EQ(module.DllUnregisterServer(), S_OK) << "nothing left to remove is success";
}

TEST(Registration, RemovingWhatWasNeverRegisteredSucceeds) {
  LoadedModule module;
  ASSERT_TRUE(module.ok());
  EXPECT_EQ(module.DllUnregisterServer(), S_OK);
  EXPECT_EQ(module.DllInstall(FALSE, u"user"), S_OK);
}

struct InstallCase {
  const char* name;
  const char16_t* cmd;
  // The hive expected to receive the registration: the user's when true, the machine's when false.
  bool perUser;
};

class InstallCommandLine : public testing::TestWithParam<InstallCase> {};

// Each case runs in a process of its own, so per-user mode starts off.
TEST_P(InstallCommandLine, SelectsWhereTheRegistrationGoes) {
  LoadedModule module;
  ASSERT_TRUE(module.ok());
  const InstallCase& c = GetParam();
  // Exactly one hive may hold the keys after the install. The uninstall gets the same command
  // line, so it looks where the install wrote.
  ASSERT_EQ(module.DllInstall(TRUE, c.cmd), S_OK);
  ExpectAll(HKEY_CURRENT_USER, c.perUser, "user");
  ExpectAll(HKEY_LOCAL_MACHINE, !c.perUser, "machine");
  ASSERT_EQ(module.DllInstall(FALSE, c.cmd), S_OK);
  ExpectAll(HKEY_CURRENT_USER, false, "user after uninstall");
  ExpectAll(HKEY_LOCAL_MACHINE, false, "machine after uninstall");
}

// The command line must be the whole word, in any mix of capitals. "users" and "user " with a
// trailing blank do not match and go to the machine hive, as do an empty string and null.
INSTANTIATE_TEST_SUITE_P(Cases, InstallCommandLine,
                         testing::Values(InstallCase{"Capitals", u"USER", true},
                                         InstallCase{"LowerCase", u"user", true},
                                         InstallCase{"Mixed", u"User", true},
                                         InstallCase{"MoreLetters", u"users", false},
                                         InstallCase{"TrailingBlank", u"user ", false},
                                         InstallCase{"Empty", u"", false},
                                         InstallCase{"Null", nullptr, false}),
                         [](const testing::TestParamInfo<InstallCase>& info) { return info.param.name; });

TEST(Registration, PerUserModeStaysOnForTheProcess) {
  LoadedModule module;
  ASSERT_TRUE(module.ok());
  ASSERT_EQ(module.DllInstall(TRUE, u"user"), S_OK);
  // No command line is given from here on, yet both the removal and the next install work on the
  // user hive, since the first call switched the mode on.
  ASSERT_EQ(module.DllInstall(FALSE, nullptr), S_OK);
  ExpectAll(HKEY_CURRENT_USER, false, "user after uninstall");
  ASSERT_EQ(module.DllInstall(TRUE, nullptr), S_OK);
  ExpectAll(HKEY_CURRENT_USER, true, "user");
  ExpectAll(HKEY_LOCAL_MACHINE, false, "machine");
  // Runs over the registration already present for the user, which must succeed and still leave
  // the machine hive untouched.
  ASSERT_EQ(module.DllRegisterServer(), S_OK);
  ExpectAll(HKEY_LOCAL_MACHINE, false, "machine after DllRegisterServer");
  ASSERT_EQ(module.DllUnregisterServer(), S_OK);
  ExpectAll(HKEY_CURRENT_USER, false, "user after DllUnregisterServer");
}

// A module object of the test's own, registering a module path whose type
// library cannot be loaded: the scripts run, the last step fails.
class FailedInstall : public testing::TestWithParam<const char16_t*> {};

TEST_P(FailedInstall, IsTakenBackAndReportsTheRegistrationStatus) {
  const std::u16string badPath = u"/nonexistent/QuillpostObj.so";
  // Derived from the parameter by the module's own rule, so null selects the machine hive and
  // u"user" the user hive.
  const HKEY root = qp::frame::IsPerUserCommandLine(GetParam()) ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE;
  qp::frame::CQuillpostObjModule module(qp::module::ObjectDefinitions());
  // DllRegisterServer receives no command line, so the mode has to be set by hand for the direct
  // call below.
  if (root == HKEY_CURRENT_USER) module.SetPerUser();
  qp::sys::SetThreadLocale(0x0409);

  // Called directly first, to record the failing status and to show that registration alone leaves
  // its partial keys behind.
  const HRESULT registration = module.DllRegisterServer(badPath);
  ASSERT_TRUE(FAILED(registration));
  Registered halfway = Look(root);
  EXPECT_TRUE(halfway.classKey && halfway.appId && !halfway.typeLib) << "stopped at the type library";

  // The install starts over the leftovers of the direct call, fails in the same way and removes
  // everything. It must return the status of the registration, not that of the removal that
  // followed.
  EXPECT_EQ(module.DllInstall(TRUE, GetParam(), badPath), registration);
  ExpectAll(HKEY_LOCAL_MACHINE, false, "machine after rollback");
  ExpectAll(HKEY_CURRENT_USER, false, "user after rollback");
  EXPECT_EQ(qp::sys::GetThreadLocale(), 0x0409u) << "the caller's locale is back";
}

INSTANTIATE_TEST_SUITE_P(MachineAndUser, FailedInstall, testing::Values(nullptr, u"user"),
                         [](const testing::TestParamInfo<const char16_t*>& info) {
                           // A null parameter is the machine-wide case. The names are spelled out
                           // here because a null pointer cannot serve as one.
                           return std::string(info.param ? "PerUser" : "MachineWide");
                         });

TEST(Registration, RunsInTheSystemLocaleAndRestoresTheCallers) {
  qp::frame::CQuillpostObjModule module(qp::module::ObjectDefinitions());
  // A known value set beforehand, so that the check after each call shows the caller's locale was
  // put back on success too.
  qp::sys::SetThreadLocale(0x0407);
  // Needs the real path, because registration also loads the type library from it.
  ASSERT_EQ(module.DllRegisterServer(RealModulePath()), S_OK);
  EXPECT_EQ(qp::sys::GetThreadLocale(), 0x0407u);
  ExpectAll(HKEY_LOCAL_MACHINE, true, "machine");
  ASSERT_EQ(module.DllUnregisterServer(RealModulePath()), S_OK);
  EXPECT_EQ(qp::sys::GetThreadLocale(), 0x0407u);
  ExpectAll(HKEY_LOCAL_MACHINE, false, "machine after removal");
}

}  // namespace
