/*
 * Checks the registry functions directly, for their status codes as well as their data. Values go
 * through the hive file and back, buffers are offered too short, names are written in different
 * letter case, and keys are deleted in an order that shows what blocks a deletion. The remaining
 * tests cover handles and threads that write at the same time. The helpers open and close most
 * keys, while the calls under test are made bare so that each returned status can be compared.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "tests/platform/registry/registry_test_util.h"
#include "tests/support/test_support.h"

using qp::test::CreateKey;
using qp::test::GetString;
using qp::test::Key;
using qp::test::KeyExists;
using qp::test::OpenKey;
using qp::test::SetString;
using qp::test::SubkeyNames;

namespace {

// Copies the raw bytes of an array or number; sizeof on a string literal's array includes the
// terminator.
std::vector<BYTE> Bytes(const void* data, size_t size) {
  const BYTE* p = static_cast<const BYTE*>(data);
  return std::vector<BYTE>(p, p + size);
}

// One value to store, with the bytes that a later query must return; the two differ only where a
// string arrives without its terminator.
struct ValueCase {
  const char* label;
  DWORD type;
  std::vector<BYTE> written;
  std::vector<BYTE> read;  // what comes back
};

std::vector<ValueCase> ValueCases() {
  const DWORD number = 0xDEADBEEF;
  // An accented letter and a character beyond 16 bits, which takes a surrogate pair.
  const char16_t text[] = u"Apartment \u00e9\U0001F600";
  // Line break, equals sign, percent, backslash and brackets could all be mistaken for structure
  // in a text file. The %41 would turn into A if a literal percent sign were not escaped.
  const char16_t tricky[] = u"line\nbreak = %41 \\ [x]";
  // Only the first 6 bytes of this array are written, the three letters; 8 bytes have to come
  // back.
  const char16_t unterminated[] = u"abc";
  const char16_t terminated[] = u"abc";
  // Not valid UTF-16, yet it must come back unchanged, so a strict conversion to UTF-8 would lose
  // it.
  const char16_t loneSurrogate[] = {u'a', 0xD800, u'b', 0};
  const BYTE blob[] = {0, 0xFF, 0x10, '\n', '%'};
  // An empty string reads back as a bare terminator of 2 bytes, while an empty binary stays at 0
  // bytes. The expand_sz text comes back with %HOME% unexpanded; its 18 bytes are eight characters
  // and the terminator.
  return {
      {"sz", REG_SZ, Bytes(text, sizeof text), Bytes(text, sizeof text)},
      {"sz with line break, = and %", REG_SZ, Bytes(tricky, sizeof tricky),
       Bytes(tricky, sizeof tricky)},
      {"sz without terminator gets one", REG_SZ, Bytes(unterminated, 6),
       Bytes(terminated, sizeof terminated)},
      {"sz lone surrogate", REG_SZ, Bytes(loneSurrogate, sizeof loneSurrogate),
       Bytes(loneSurrogate, sizeof loneSurrogate)},
      {"empty sz", REG_SZ, {}, {0, 0}},
      {"expand_sz", REG_EXPAND_SZ, Bytes(u"%HOME%/x", 18), Bytes(u"%HOME%/x", 18)},
      {"dword", REG_DWORD, Bytes(&number, 4), Bytes(&number, 4)},
      {"binary", REG_BINARY, Bytes(blob, sizeof blob), Bytes(blob, sizeof blob)},
      {"empty binary", REG_BINARY, {}, {}},
  };
}

// Rewrites the hive file under a new inode so the next call parses it again.
void ForceReload(const char* hive) {
  // QP_PLATFORM_HOME must be set by now, and the hive must already have been written, or the copy
  // fails.
  std::string path = std::string(getenv("QP_PLATFORM_HOME")) + "/registry/" + hive + ".hive";
  std::string copy = path + ".copy";
  // Renaming the copy over the original puts a different inode at the same path. A failed
  // assertion here leaves only this helper, not the calling test.
  ASSERT_EQ(std::system(("cp " + path + " " + copy + " && mv " + copy + " " + path).c_str()), 0);
}

}  // namespace

TEST(Registry, EveryValueTypeSurvivesTheHiveFile) {
  // A key name with everything the file format must escape.
  Key key = CreateKey(HKEY_CURRENT_USER, u"Software\\ Round[Trip]\n%41=\t\U0001F600 ");
  ASSERT_TRUE(key);
  // All values are written before the reload and read after it, so the comparison goes through the
  // file and not through data still in memory.
  const std::vector<ValueCase> cases = ValueCases();
  for (const ValueCase& c : cases) {
    // The labels are plain ASCII, so widening them character by character is enough. The leading
    // space, and the comma, = and % in some labels, test the escaping of value names too.
    std::u16string name = u" name " + std::u16string(c.label, c.label + std::strlen(c.label));
    ASSERT_EQ(RegSetValueExW(key.get(), name.c_str(), 0, c.type, c.written.data(),
                             static_cast<DWORD>(c.written.size())),
              ERROR_SUCCESS)
        << c.label;
  }
  // The key handle from before the reload is used again below and must still reach the same key.
  ForceReload("HKCU");
  for (const ValueCase& c : cases) {
    std::u16string name = u" name " + std::u16string(c.label, c.label + std::strlen(c.label));
    DWORD type = 0, size = 0;
    // The first call asks only for the size, and the second fills a buffer of just that size.
    ASSERT_EQ(RegQueryValueExW(key.get(), name.c_str(), nullptr, &type, nullptr, &size),
              ERROR_SUCCESS)
        << c.label;
    // For the empty binary the size is 0 and data() may be null, which the second call must accept
    // as well.
    std::vector<BYTE> data(size);
    ASSERT_EQ(RegQueryValueExW(key.get(), name.c_str(), nullptr, &type, data.data(), &size),
              ERROR_SUCCESS);
    EXPECT_EQ(type, c.type) << c.label;
    EXPECT_EQ(data, c.read) << c.label;
  }
}

// A DWORD of 2 bytes, a type that is not supported, and null data with a size of 4. Null data is
// refused for its size here: the empty values of the round trip are written with size 0.
TEST(Registry, RejectsWhatItCannotKeep) {
  Key key = CreateKey(HKEY_CURRENT_USER, u"Software\\Bad");
  const DWORD small = 1;
  struct {
    DWORD type;
    const BYTE* data;
    DWORD size;
  } cases[] = {{REG_DWORD, reinterpret_cast<const BYTE*>(&small), 2},
               {7, nullptr, 0},
               {REG_BINARY, nullptr, 4}};
  for (const auto& c : cases) {
    EXPECT_EQ(RegSetValueExW(key.get(), u"v", 0, c.type, c.data, c.size), ERROR_INVALID_PARAMETER);
  }
}

// The value hello takes 12 bytes: five characters and the terminator, 2 bytes each.
TEST(Registry, SizeQueriesAndShortBuffers) {
  ASSERT_EQ(SetString(HKEY_CURRENT_USER, u"Software\\Sizes", nullptr, u"hello"), ERROR_SUCCESS);
  Key key = OpenKey(HKEY_CURRENT_USER, u"Software\\Sizes");
  DWORD type = 0, size = 0;
  // A null or empty name is the default value; the size includes the terminator.
  for (const char16_t* name : {static_cast<const char16_t*>(nullptr), u""}) {
    // Cleared for each name, so that a size left from the previous round cannot pass the check.
    size = 0;
    EXPECT_EQ(RegQueryValueExW(key.get(), name, nullptr, &type, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(size, 12u);
    EXPECT_EQ(type, REG_SZ);
  }
  char16_t buffer[6] = {u'x', u'x', u'x', u'x', u'x', u'x'};
  // 10 bytes would hold the letters but not the terminator, so this counts as too short; the call
  // must report the 12 it needs.
  size = 10;
  EXPECT_EQ(
      RegQueryValueExW(key.get(), nullptr, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size),
      ERROR_MORE_DATA);
  EXPECT_EQ(size, 12u);
  EXPECT_EQ(buffer[0], u'x');  // nothing copied
  // A buffer without a size is refused, since the call could not know how much fits.
  EXPECT_EQ(RegQueryValueExW(key.get(), nullptr, nullptr, &type, reinterpret_cast<BYTE*>(buffer),
                             nullptr),
            ERROR_INVALID_PARAMETER);
  size = 12;
  EXPECT_EQ(
      RegQueryValueExW(key.get(), nullptr, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size),
      ERROR_SUCCESS);
  EXPECT_EQ(std::u16string(buffer), u"hello");
  EXPECT_EQ(RegQueryValueExW(key.get(), u"missing", nullptr, &type, nullptr, &size),
            ERROR_FILE_NOT_FOUND);
}

// Lookup ignores letter case beyond ASCII too, as Ä and ä show, while enumeration returns the
// spelling used at creation.
TEST(Registry, NamesIgnoreCaseAndKeepTheirs) {
  ASSERT_EQ(
      SetString(HKEY_LOCAL_MACHINE, u"Software\\MiXed\\ÄrgerLich", u"ThreadingModel", u"Both"),
      ERROR_SUCCESS);
  EXPECT_EQ(GetString(HKEY_LOCAL_MACHINE, u"SOFTWARE\\mixed\\äRGERlich", u"threadingmodel"),
            u"Both");
  // Writing through other letter case changes the value, not the names.
  ASSERT_EQ(
      SetString(HKEY_LOCAL_MACHINE, u"software\\MIXED\\ärgerlich", u"THREADINGMODEL", u"Free"),
      ERROR_SUCCESS);
  Key key = OpenKey(HKEY_LOCAL_MACHINE, u"Software\\Mixed");
  EXPECT_EQ(SubkeyNames(key.get()), std::vector<std::u16string>{u"ÄrgerLich"});
  Key leaf = OpenKey(key.get(), u"ÄRGERLICH");
  char16_t name[32];
  // Capacity in characters on the way in, length without the terminator on the way out.
  DWORD chars = 32;
  ASSERT_EQ(RegEnumValueW(leaf.get(), 0, name, &chars, nullptr, nullptr, nullptr, nullptr),
            ERROR_SUCCESS);
  EXPECT_EQ(std::u16string(name, chars), u"ThreadingModel");
  // Both was overwritten through the other spelling; a second value would have left it in place.
  EXPECT_EQ(GetString(leaf.get(), nullptr, u"ThreadingModel"), u"Free");
}

TEST(Registry, EnumeratesKeysInOrderAndValuesAsWritten) {
  // Created out of order and in mixed case: comparing plain character codes would list C before a
  // and b.
  for (const char16_t* name : {u"b", u"C", u"a"}) {
    ASSERT_TRUE(CreateKey(HKEY_CURRENT_USER, (u"Software\\Enum\\" + std::u16string(name)).c_str()));
  }
  Key key = OpenKey(HKEY_CURRENT_USER, u"Software\\Enum");
  EXPECT_EQ(SubkeyNames(key.get()), (std::vector<std::u16string>{u"a", u"b", u"C"}));
  const DWORD one = 1;
  // The named value is written before the default one, so sorting by name would swap them and fail
  // the checks below.
  RegSetValueExW(key.get(), u"zeta", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), 4);
  RegSetValueExW(key.get(), nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(u"d"), 4);
  char16_t name[8];
  DWORD chars = 8, type = 0, size = 0;
  ASSERT_EQ(RegEnumValueW(key.get(), 0, name, &chars, nullptr, &type, nullptr, &size),
            ERROR_SUCCESS);
  EXPECT_EQ(std::u16string(name, chars), u"zeta");
  EXPECT_EQ(size, 4u);
  // The previous call replaced the capacity with the name's length, so it is set again before each
  // call.
  chars = 8;
  ASSERT_EQ(RegEnumValueW(key.get(), 1, name, &chars, nullptr, &type, nullptr, &size),
            ERROR_SUCCESS);
  EXPECT_EQ(chars, 0u);  // the default value has the empty name
  chars = 8;
  // There are two values, so index 2 is the first one past the end.
  EXPECT_EQ(RegEnumValueW(key.get(), 2, name, &chars, nullptr, &type, nullptr, &size),
            ERROR_NO_MORE_ITEMS);
  chars = 4;  // "zeta" needs room for its terminator
  EXPECT_EQ(RegEnumValueW(key.get(), 0, name, &chars, nullptr, nullptr, nullptr, nullptr),
            ERROR_MORE_DATA);
  // Even the one-letter name a needs room for two characters.
  chars = 1;
  EXPECT_EQ(RegEnumKeyExW(key.get(), 0, name, &chars, nullptr, nullptr, nullptr, nullptr),
            ERROR_MORE_DATA);
  chars = 8;
  EXPECT_EQ(RegEnumKeyExW(key.get(), 3, name, &chars, nullptr, nullptr, nullptr, nullptr),
            ERROR_NO_MORE_ITEMS);
}

TEST(Registry, DeleteRules) {
  ASSERT_TRUE(CreateKey(HKEY_CURRENT_USER, u"Software\\Del\\Parent\\Child"));
  ASSERT_EQ(SetString(HKEY_CURRENT_USER, u"Software\\Del\\Parent", u"v", u"x"), ERROR_SUCCESS);
  // Opened before the deletions, to see later what a handle does once its key is gone.
  Key parent = OpenKey(HKEY_CURRENT_USER, u"Software\\Del\\Parent");
  // The order matters: Parent is refused while Child exists and goes once Child has been deleted,
  // although it still holds the value v.
  struct {
    const char16_t* subkey;
    LONG expected;
  } steps[] = {
      {u"Software\\Del\\Parent", ERROR_ACCESS_DENIED},  // still has a subkey
      {u"Software\\Del\\Missing", ERROR_FILE_NOT_FOUND},
      {u"Software\\\\Del", ERROR_INVALID_PARAMETER},
      {u"Software\\Del\\Parent\\Child", ERROR_SUCCESS},
      {u"Software\\Del\\Parent", ERROR_SUCCESS},  // values do not keep a key
      {u"", ERROR_ACCESS_DENIED},                 // the root itself
  };
  for (const auto& step : steps) {
    EXPECT_EQ(RegDeleteKeyW(HKEY_CURRENT_USER, step.subkey), step.expected)
        << qp::test::U8(step.subkey);
  }
  // A handle to a deleted key reports so.
  DWORD size = 0;
  EXPECT_EQ(RegQueryValueExW(parent.get(), u"v", nullptr, nullptr, nullptr, &size),
            ERROR_KEY_DELETED);
  EXPECT_EQ(RegDeleteValueW(parent.get(), u"v"), ERROR_KEY_DELETED);

  // Unlike the plain delete above, a tree delete takes a key together with everything below it.
  ASSERT_TRUE(CreateKey(HKEY_CURRENT_USER, u"Software\\Tree\\a\\b\\c"));
  ASSERT_EQ(SetString(HKEY_CURRENT_USER, u"Software\\Tree", u"keep", u"?"), ERROR_SUCCESS);
  Key tree = OpenKey(HKEY_CURRENT_USER, u"Software\\Tree");
  EXPECT_EQ(RegDeleteTreeW(tree.get(), u"a"), ERROR_SUCCESS);
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, u"Software\\Tree\\a"));
  EXPECT_EQ(RegDeleteTreeW(tree.get(), u"a"), ERROR_FILE_NOT_FOUND);
  // Gives the key a subtree again, so that the null-name call has both subkeys and a value to
  // clear.
  ASSERT_TRUE(CreateKey(tree.get(), u"x\\y"));
  EXPECT_EQ(RegDeleteTreeW(tree.get(), nullptr), ERROR_SUCCESS);  // empties, keeps the key
  EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, u"Software\\Tree"));
  EXPECT_TRUE(SubkeyNames(tree.get()).empty());
  // Emptying removes the key's own values too, so deleting this one afterwards finds nothing.
  EXPECT_EQ(GetString(tree.get(), nullptr, u"keep"), u"<none>");
  EXPECT_EQ(RegDeleteValueW(tree.get(), u"keep"), ERROR_FILE_NOT_FOUND);
}

TEST(Registry, HandlesAndParameters) {
  // A value that no open or create call returned; it must be recognised as foreign rather than
  // followed as a pointer.
  HKEY bogus = reinterpret_cast<HKEY>(0x1234);
  HKEY out = nullptr;
  EXPECT_EQ(RegOpenKeyExW(bogus, u"x", 0, KEY_READ, &out), ERROR_INVALID_HANDLE);
  EXPECT_EQ(RegCloseKey(bogus), ERROR_INVALID_HANDLE);
  EXPECT_EQ(RegCloseKey(nullptr), ERROR_INVALID_HANDLE);
  // Closing a predefined root succeeds, and the root stays usable, as the next call shows.
  EXPECT_EQ(RegCloseKey(HKEY_LOCAL_MACHINE), ERROR_SUCCESS);
  EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"No\\Such", 0, KEY_READ, &out),
            ERROR_FILE_NOT_FOUND);
  // The failed opens left the output handle null.
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, nullptr, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                            &out, nullptr),
            ERROR_INVALID_PARAMETER);
  DWORD disposition = 0;
  // The trailing backslash is dropped: the second create, without it and in other letter case,
  // opens this same key.
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Software\\New\\", 0, nullptr, 0, KEY_ALL_ACCESS,
                            nullptr, &out, &disposition),
            ERROR_SUCCESS);
  EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
  // The handle must be closed before the next create overwrites the variable that holds it.
  RegCloseKey(out);
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\new", 0, nullptr, 0, KEY_ALL_ACCESS,
                            nullptr, &out, &disposition),
            ERROR_SUCCESS);
  EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);
  EXPECT_EQ(RegCloseKey(out), ERROR_SUCCESS);
  EXPECT_EQ(RegCloseKey(out), ERROR_INVALID_HANDLE);  // closed already
}

// Four threads write 25 values each to keys of their own in the same hive, and read each one back
// at once. An update lost between threads would show as a missing key or value.
TEST(Registry, ThreadsWriteAndReadTogether) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t] {
      std::u16string path = u"Software\\Threads\\T";
      path.push_back(static_cast<char16_t>(u'0' + t));
      for (int i = 0; i < 25; ++i) {
        // One-letter names from a to y, for i from 0 to 24.
        std::u16string name(1, static_cast<char16_t>(u'a' + i));
        EXPECT_EQ(SetString(HKEY_CURRENT_USER, path.c_str(), name.c_str(), path), ERROR_SUCCESS);
        EXPECT_EQ(GetString(HKEY_CURRENT_USER, path.c_str(), name.c_str()), path);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  Key key = OpenKey(HKEY_CURRENT_USER, u"Software\\Threads");
  EXPECT_EQ(SubkeyNames(key.get()).size(), 4u);
  // The last value written by the last thread, read after all threads have ended.
  EXPECT_EQ(GetString(HKEY_CURRENT_USER, u"Software\\Threads\\T3", u"y"), u"Software\\Threads\\T3");
}
