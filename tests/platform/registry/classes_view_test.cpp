/*
 * Exercises HKEY_CLASSES_ROOT as a merged view of Software\Classes under HKEY_CURRENT_USER and
 * HKEY_LOCAL_MACHINE. The tests plant keys under the real roots, go through the merged root, and
 * then look at the real roots again to see which side was touched. Where both sides hold a key,
 * the user's supplies the values while the subkeys of both are listed. A thread can redirect the
 * merged root for itself with RegOverridePredefKey, and extensions that neither side has
 * registered are answered from /etc/mime.types.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <thread>

#include "tests/platform/registry/registry_test_util.h"
#include "tests/support/test_support.h"

using qp::test::CreateKey;
using qp::test::GetString;
using qp::test::Key;
using qp::test::KeyExists;
using qp::test::OpenKey;
using qp::test::SetString;
using qp::test::SubkeyNames;

TEST(ClassesRoot, UserKeysWinAndEnumerationMergesBoth) {
  ASSERT_EQ(SetString(HKEY_LOCAL_MACHINE, u"Software\\Classes\\Shared", nullptr, u"machine"),
            ERROR_SUCCESS);
  ASSERT_EQ(SetString(HKEY_LOCAL_MACHINE, u"Software\\Classes\\Shared", u"OnlyMachine", u"m"),
            ERROR_SUCCESS);
  // Spelled in capitals on purpose: key names compare without regard to case, so this is the
  // user's counterpart of the machine key above.
  ASSERT_EQ(SetString(HKEY_CURRENT_USER, u"Software\\Classes\\SHARED", nullptr, u"user"),
            ERROR_SUCCESS);
  ASSERT_TRUE(CreateKey(HKEY_LOCAL_MACHINE, u"Software\\Classes\\Shared\\M"));
  ASSERT_TRUE(CreateKey(HKEY_LOCAL_MACHINE, u"Software\\Classes\\Shared\\Both"));
  ASSERT_TRUE(CreateKey(HKEY_CURRENT_USER, u"Software\\Classes\\Shared\\both"));
  ASSERT_TRUE(CreateKey(HKEY_CURRENT_USER, u"Software\\Classes\\Shared\\U"));
  ASSERT_EQ(SetString(HKEY_LOCAL_MACHINE, u"Software\\Classes\\MachineOnly", nullptr, u"m"),
            ERROR_SUCCESS);

  EXPECT_EQ(GetString(HKEY_CLASSES_ROOT, u"Shared", nullptr), u"user");
  // Values come from the user's key alone once it exists.
  EXPECT_EQ(GetString(HKEY_CLASSES_ROOT, u"Shared", u"OnlyMachine"), u"<none>");
  EXPECT_EQ(GetString(HKEY_CLASSES_ROOT, u"MachineOnly", nullptr), u"m");
  Key shared = OpenKey(HKEY_CLASSES_ROOT, u"Shared");
  // Four subkeys give three names: "Both" and "both" are one key, shown in the user's spelling.
  // The order ignores case too, as plain code unit order would put "M" and "U" before "both".
  EXPECT_EQ(SubkeyNames(shared.get()), (std::vector<std::u16string>{u"both", u"M", u"U"}));
  // Subkeys, unlike values, are still found on the machine side when the user has the parent key.
  EXPECT_TRUE(KeyExists(HKEY_CLASSES_ROOT, u"Shared\\M"));
  EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, u"Shared\\Nowhere"));
}

TEST(ClassesRoot, WritesFollowTheKey) {
  ASSERT_TRUE(CreateKey(HKEY_CURRENT_USER, u"Software\\Classes\\UserKey"));
  ASSERT_TRUE(CreateKey(HKEY_LOCAL_MACHINE, u"Software\\Classes\\MachineKey"));
  struct {
    const char16_t* key;
    HKEY expectedRoot;
  } cases[] = {
      {u"UserKey", HKEY_CURRENT_USER},          // exists for the user: written there
      {u"MachineKey", HKEY_LOCAL_MACHINE},      // machine only
      {u"BrandNew", HKEY_LOCAL_MACHINE},        // new keys go to the machine
      {u"UserKey\\Child", HKEY_LOCAL_MACHINE},  // even below a user key
  };
  // The last case depends on UserKey existing for the user: the child itself is new, so it goes to
  // the machine despite its parent.
  for (const auto& c : cases) {
    ASSERT_EQ(SetString(HKEY_CLASSES_ROOT, c.key, u"v", u"written"), ERROR_SUCCESS);
    std::u16string full = u"Software\\Classes\\" + std::u16string(c.key);
    HKEY other = c.expectedRoot == HKEY_CURRENT_USER ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
    EXPECT_EQ(GetString(c.expectedRoot, full.c_str(), u"v"), u"written") << qp::test::U8(full);
    // The write must land on one side only; a copy on the other would change what the merged view
    // shows later.
    EXPECT_EQ(GetString(other, full.c_str(), u"v"), u"<none>") << qp::test::U8(full);
  }
  // Deleting through HKCR removes the user's key first; the machine's remains visible.
  ASSERT_TRUE(CreateKey(HKEY_LOCAL_MACHINE, u"Software\\Classes\\UserKey"));
  // One call removes one side, so the name can still exist in the merged view after a successful
  // delete.
  EXPECT_EQ(RegDeleteTreeW(HKEY_CLASSES_ROOT, u"UserKey"), ERROR_SUCCESS);
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, u"Software\\Classes\\UserKey"));
  EXPECT_TRUE(KeyExists(HKEY_CLASSES_ROOT, u"UserKey"));
}

TEST(ClassesRoot, OverrideIsPerThread) {
  Key userClasses = CreateKey(HKEY_CURRENT_USER, u"Software\\Classes");
  // From here on this thread's HKEY_CLASSES_ROOT is the user's classes alone, so the new key below
  // goes to the user, where BrandNew in the test above went to the machine.
  ASSERT_EQ(RegOverridePredefKey(HKEY_CLASSES_ROOT, userClasses.get()), ERROR_SUCCESS);
  userClasses.reset();  // the override keeps its own reference
  ASSERT_EQ(SetString(HKEY_CLASSES_ROOT, u"PerUser.Class", nullptr, u"mine"), ERROR_SUCCESS);
  bool otherSeesIt = true;
  std::u16string otherWrite;
  // Joined at once, so the captured locals need no locking and the other thread's writes are
  // finished before the checks.
  std::thread([&] {
    otherSeesIt = KeyExists(HKEY_CURRENT_USER, u"Software\\Classes\\PerUser.Class") &&
                  KeyExists(HKEY_CLASSES_ROOT, u"PerUser.Class");
    // Without an override, a new key goes to the machine side.
    SetString(HKEY_CLASSES_ROOT, u"OtherThread.Class", nullptr, u"machine");
    otherWrite = GetString(HKEY_LOCAL_MACHINE, u"Software\\Classes\\OtherThread.Class", nullptr);
  }).join();
  EXPECT_TRUE(otherSeesIt);  // the data is shared, only the redirection is not
  EXPECT_EQ(otherWrite, u"machine");
  EXPECT_EQ(GetString(HKEY_CURRENT_USER, u"Software\\Classes\\PerUser.Class", nullptr), u"mine");
  EXPECT_EQ(GetString(HKEY_LOCAL_MACHINE, u"Software\\Classes\\PerUser.Class", nullptr), u"<none>");
  // Through the override this thread sees only the user's classes.
  EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, u"OtherThread.Class"));
  // Null ends the redirection, and the merged view with the machine's classes is back for this
  // thread.
  ASSERT_EQ(RegOverridePredefKey(HKEY_CLASSES_ROOT, nullptr), ERROR_SUCCESS);
  EXPECT_TRUE(KeyExists(HKEY_CLASSES_ROOT, u"OtherThread.Class"));
  // 0x10 is not one of the predefined root keys, so there is nothing to redirect.
  EXPECT_EQ(RegOverridePredefKey(reinterpret_cast<HKEY>(0x10), nullptr), ERROR_INVALID_HANDLE);
}

TEST(ClassesRoot, ContentTypesFromTheSystemTable) {
  struct stat info {};
  if (stat("/etc/mime.types", &info) != 0) GTEST_SKIP() << "no /etc/mime.types";
  // The capitals check that extensions from the table are also matched without regard to case.
  EXPECT_EQ(GetString(HKEY_CLASSES_ROOT, u".TXT", u"Content Type"), u"text/plain");
  EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, u".no-such-extension-here"));
  // Opened while no real key exists. The same handle then serves the refused delete and the write
  // that creates the key.
  Key txt = OpenKey(HKEY_CLASSES_ROOT, u".txt");
  ASSERT_TRUE(txt);
  EXPECT_EQ(RegDeleteValueW(txt.get(), u"Content Type"), ERROR_ACCESS_DENIED);  // read-only view
  // The refused delete must not have created a machine key as a side effect.
  EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, u"Software\\Classes\\.txt"));
  // Writing makes a real machine key, which then answers instead.
  const char16_t custom[] = u"text/x-custom";
  // The size is in bytes and includes the terminator: 14 units of 2 bytes make 28.
  ASSERT_EQ(RegSetValueExW(txt.get(), u"Content Type", 0, REG_SZ,
                           reinterpret_cast<const BYTE*>(custom), sizeof custom),
            ERROR_SUCCESS);
  EXPECT_EQ(GetString(HKEY_LOCAL_MACHINE, u"Software\\Classes\\.txt", u"Content Type"),
            u"text/x-custom");
  EXPECT_EQ(GetString(HKEY_CLASSES_ROOT, u".txt", u"Content Type"), u"text/x-custom");
  // A registered key without the value does not fall back.
  ASSERT_TRUE(CreateKey(HKEY_CURRENT_USER, u"Software\\Classes\\.html"));
  // The empty user key hides the table's entry, so registering an extension means supplying its
  // content type as well.
  EXPECT_EQ(GetString(HKEY_CLASSES_ROOT, u".html", u"Content Type"), u"<none>");
}
