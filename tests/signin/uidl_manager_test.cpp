// UIDLManager early-bound: account keys, the file written and read back
// (by this reader and by python3's csv), lookups, removal, sync, and an
// interrupted write that leaves the old file whole.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>

#include <string>

#include "base/atomic_file.h"
#include "signin/uidl_manager.h"
#include "tests/signin/support/uidl_host.h"

namespace {

using qp::frame::ComPtr;
using qp::test::ReadFile;
using qp::test::U16;
using qp::test::WriteFile;

// Fixture with one manager and one account. The helpers convert narrow text to BSTRs, free them
// after the call, and expect S_OK, so a test reads the outcome from the returned pointer or the
// count.
class UidlManager : public qp::test::UidlHost {
 protected:
  void SetUp() override {
    UidlHost::SetUp();
    // A fatal failure here keeps the test body from running, so the tests use manager_ without
    // checking it.
    ASSERT_EQ(qp::frame::CreateObject<CUIDLManager>(nullptr, IID_IUIDLManager, manager_.put_void()), S_OK);
    // The mixed case is deliberate: the key built from it must come out in lower case. The last
    // argument becomes the number at the key's end, so 0 and 1 make two accounts of the same host
    // and user.
    pop_ = Server("Mail.Example.COM", "Alice", 0);
  }
  void TearDown() override {
    // The interrupt setting is not part of the fixture, so it is switched off here even when a
    // test stopped early at an assertion; otherwise later writes in this process could be cut
    // short.
    qp::base::SetAtomicWriteInterruptForTesting(-1);
    pop_.Reset();
    manager_.Reset();
    UidlHost::TearDown();
  }
  ComPtr<IUIDLItem> Add(IUIDLManager* manager, IMailServer* server, const char* uidl, const char* file) {
    BSTR u = SysAllocString(U16(uidl).c_str());
    // A null file stays a null BSTR, which differs from an empty string in the call and which
    // SysFreeString accepts.
    BSTR f = file ? SysAllocString(U16(file).c_str()) : nullptr;
    ComPtr<IUIDLItem> item;
    EXPECT_EQ(manager->AddUIDL(server, u, f, item.put()), S_OK);
    SysFreeString(u);
    SysFreeString(f);
    return item;
  }
  ComPtr<IUIDLItem> Find(IUIDLManager* manager, IMailServer* server, const char* uidl) {
    BSTR u = SysAllocString(U16(uidl).c_str());
    ComPtr<IUIDLItem> item;
    // A miss is no error: the call still returns S_OK and leaves the pointer empty, which is what
    // the tests look at.
    EXPECT_EQ(manager->FindUIDL(server, u, item.put()), S_OK);
    SysFreeString(u);
    return item;
  }
  ComPtr<IUIDLItem> FindFile(IUIDLManager* manager, const char* file) {
    BSTR f = SysAllocString(U16(file).c_str());
    ComPtr<IUIDLItem> item;
    EXPECT_EQ(manager->FindLocalFile(f, item.put()), S_OK);
    SysFreeString(f);
    return item;
  }
  void Load(IUIDLManager* manager, const std::string& path) {
    BSTR name = SysAllocString(U16(path.c_str()).c_str());
    EXPECT_EQ(manager->Load(name), S_OK);
    SysFreeString(name);
  }
  LONG Count(IUIDLManager* manager) {
    LONG count = -1;
    EXPECT_EQ(manager->get_Count(&count), S_OK);
    return count;
  }

  ComPtr<IUIDLManager> manager_;
  ComPtr<IMailServer> pop_;
  qp::test::TempDir dir_;
};

TEST_F(UidlManager, AccountKeyIsLoweredAndUidlKeepsItsCase) {
  ComPtr<IUIDLItem> item = Add(manager_.get(), pop_.get(), "AbC", "/m/1.eml");
  ASSERT_TRUE(item);
  BSTR key = nullptr;
  item->get_ServerUser(&key);
  EXPECT_EQ(TakeText(key), "mail.example.com#alice#0");
  // "abc" and "AbC" are two entries, so the count becomes 2 and "ABC" matches neither.
  EXPECT_TRUE(Add(manager_.get(), pop_.get(), "abc", "/m/2.eml"));
  EXPECT_EQ(Count(manager_.get()), 2);
  EXPECT_FALSE(Find(manager_.get(), pop_.get(), "ABC"));
  // The server is a new object with other letter case, so the match rests on the lowered key and
  // not on the object's identity. The next lookup differs only in the key's final number and
  // misses.
  EXPECT_TRUE(Find(manager_.get(), Server("MAIL.example.com", "ALICE", 0).get(), "AbC"));
  EXPECT_FALSE(Find(manager_.get(), Server("mail.example.com", "alice", 1).get(), "AbC"));
}

TEST_F(UidlManager, AddingAKnownUidlReturnsTheSameItemUnchanged) {
  ComPtr<IUIDLItem> first = Add(manager_.get(), pop_.get(), "u1", "/m/a.eml");
  // The second file name is dropped: the known entry wins and keeps /m/a.eml.
  ComPtr<IUIDLItem> again = Add(manager_.get(), pop_.get(), "u1", "/m/other.eml");
  EXPECT_EQ(first.get(), again.get());
  EXPECT_EQ(FileNameOf(again.get()), "/m/a.eml");
  EXPECT_EQ(Count(manager_.get()), 1);
  ComPtr<IUIDLItem> none;
  // A null server and null texts are accepted with S_OK, but no item comes out.
  EXPECT_EQ(manager_->AddUIDL(nullptr, nullptr, nullptr, none.put()), S_OK);
  EXPECT_FALSE(none);
}

TEST_F(UidlManager, UpdateWritesTheFixedFormAndLoadRestoresIt) {
  const std::string path = dir_.file("uidl.txt");
  // The file does not exist yet; Load still succeeds and gives the manager the path that Update
  // writes to.
  Load(manager_.get(), path);
  Add(manager_.get(), pop_.get(), "u,1", "/m/One.eml");
  Add(manager_.get(), pop_.get(), "u2", nullptr);
  ComPtr<IUIDLItem> third = Add(manager_.get(), pop_.get(), "u3", "/m/3.eml");
  third->put_Flags(7);
  EXPECT_EQ(manager_->Update(), S_OK);
  const std::string text = ReadFile(path);
  // 44 characters reach just past One.eml: 26 for the quoted key, a comma, 5 for the quoted u,1,
  // another comma, an opening quote and 10 for the path. The download time is the moment of
  // adding, so the comparison stops before it.
  EXPECT_EQ(text.substr(0, 44), "\"mail.example.com#alice#0\",\"u,1\",\"/m/One.eml");
  EXPECT_NE(text.find("\",7\r\n"), std::string::npos);
  // The csv reader must see u,1 as one field. The 42 characters end after the first two digits of
  // the year, again to keep clear of the changing time.
  EXPECT_EQ(qp::test::CsvRows(path).substr(0, 42), "mail.example.com#alice#0|u,1|/m/One.eml|20");

  ComPtr<IUIDLManager> other;
  ASSERT_EQ(qp::frame::CreateObject<CUIDLManager>(nullptr, IID_IUIDLManager, other.put_void()), S_OK);
  Load(other.get(), path);
  EXPECT_EQ(Count(other.get()), 3);
  EXPECT_TRUE(Find(other.get(), pop_.get(), "u,1"));
  // Unlike UIDLs, file names are found without regard to case: this matches the stored /m/One.eml.
  ASSERT_TRUE(FindFile(other.get(), "/M/one.EML"));
  LONG flags = 0;
  Find(other.get(), pop_.get(), "u3")->get_Flags(&flags);
  EXPECT_EQ(flags, 7);
}

TEST_F(UidlManager, LoadSkipsBadLinesAndKeepsTheFirstOfTwo) {
  const std::string path = dir_.file("uidl.txt");
  // Of the seven lines, a, b and e load. The blank line, c without flags and d with a one-digit
  // second are skipped, and the second a is a duplicate. The lines also mix separators, quoting
  // and line ends, and the last has no line end at all.
  WriteFile(path,
            "\"s#u#0\";\"a\";\"/f/a\";\"2024-01-02 03:04:05\";1\r\n"
            "s#u#0,b,/f/b,2024-01-02 03:04:05,2\n"
            "\r\n"
            "\"s#u#0\",\"c\",\"/f/c\",\"2024-01-02 03:04:05\"\r\n"
            "\"s#u#0\",\"d\",\"/f/d\",\"2024-01-02 03:04:5\",1\r\n"
            "\"s#u#0\",\"a\",\"/f/second\",\"2024-01-02 03:04:05\",9\r\n"
            "\"s#u#0\",\"e\",\"/f/e\",\"2024-01-02 03:04:05\",3");
  Load(manager_.get(), path);
  EXPECT_EQ(Count(manager_.get()), 3);
  ComPtr<IMailServer> s = Server("s", "u", 0);
  ASSERT_TRUE(Find(manager_.get(), s.get(), "a"));
  // The file name tells which of the two lines for a was kept.
  EXPECT_EQ(FileNameOf(Find(manager_.get(), s.get(), "a").get()), "/f/a");
  EXPECT_TRUE(Find(manager_.get(), s.get(), "b"));
  EXPECT_TRUE(Find(manager_.get(), s.get(), "e"));
  EXPECT_FALSE(Find(manager_.get(), s.get(), "c"));
  EXPECT_FALSE(Find(manager_.get(), s.get(), "d"));
}

TEST_F(UidlManager, SyncRemovesOnlyWhatTheAccountNoLongerLists) {
  const std::string path = dir_.file("uidl.txt");
  Load(manager_.get(), path);
  ComPtr<IMailServer> imap = Server("mail.example.com", "alice", 1);
  // Each UIDL doubles as its file name, so the same text can be looked up both ways after the
  // sync.
  for (const char* uidl : {"1", "2", "3"}) Add(manager_.get(), pop_.get(), uidl, uidl);
  Add(manager_.get(), imap.get(), "2", "imap-2");
  // Of four entries only the first account's 2 goes, which leaves 3. The listed but unknown 9 is
  // not added.
  EXPECT_EQ(manager_->SyncUIDLEX(pop_.get(), Listing({"1", "3", "9"}).get()), S_OK);
  EXPECT_EQ(Count(manager_.get()), 3);
  EXPECT_FALSE(Find(manager_.get(), pop_.get(), "2"));
  EXPECT_FALSE(FindFile(manager_.get(), "2"));
  EXPECT_TRUE(Find(manager_.get(), imap.get(), "2"));
  manager_->Update();
  // The other account's entry for 2 has the file imap-2, so this pattern can match only the
  // removed one.
  EXPECT_EQ(ReadFile(path).find("\"2\",\"2\""), std::string::npos);
  // An empty listing means that the account holds nothing any more, so its single entry goes and
  // the other account's two stay.
  EXPECT_EQ(manager_->SyncUIDLEX(imap.get(), Listing({}).get()), S_OK);
  EXPECT_EQ(Count(manager_.get()), 2);
}

TEST_F(UidlManager, SyncUidlTakesAnArrayOrAReferenceToACollection) {
  for (const char* uidl : {"1", "2", "3"}) Add(manager_.get(), pop_.get(), uidl, uidl);
  // The vector has two places but only the first is filled. The second stays VT_EMPTY and must
  // count as no UIDL, so just the entry for 1 survives.
  SAFEARRAY* array = SafeArrayCreateVector(VT_VARIANT, 0, 2);
  VARIANT element;
  VariantInit(&element);
  V_VT(&element) = VT_DISPATCH;
  // detach hands the reference to the variant. SafeArrayPutElement stores its own copy, so the
  // VariantClear below releases only this one.
  element.pdispVal = Info("1").detach();
  LONG at = 0;
  SafeArrayPutElement(array, &at, &element);
  VariantClear(&element);
  VARIANT listing;
  VariantInit(&listing);
  V_VT(&listing) = VT_ARRAY | VT_VARIANT;
  listing.parray = array;
  EXPECT_EQ(manager_->SyncUIDL(pop_.get(), listing), S_OK);
  EXPECT_EQ(Count(manager_.get()), 1);
  // Clearing the variant also destroys the array and releases the object in it.
  VariantClear(&listing);

  VARIANT held;
  VariantInit(&held);
  V_VT(&held) = VT_DISPATCH;
  held.pdispVal = Listing({}).detach();
  VARIANT reference;
  VariantInit(&reference);
  // A by-reference variant owns nothing, so only held is cleared at the end; reference must not be
  // used after that.
  V_VT(&reference) = VT_BYREF | VT_VARIANT;
  reference.pvarVal = &held;
  EXPECT_EQ(manager_->SyncUIDL(pop_.get(), reference), S_OK);
  EXPECT_EQ(Count(manager_.get()), 0);
  VariantClear(&held);
}

TEST_F(UidlManager, RemovalByItemAndTheObsoleteMembers) {
  ComPtr<IUIDLItem> item = Add(manager_.get(), pop_.get(), "u1", "/m/1");
  Add(manager_.get(), pop_.get(), "u2", "/m/2");
  // RemoveAt reports S_OK but removes nothing, and Item likewise gives S_OK with no item, so the
  // count stays at 2.
  EXPECT_EQ(manager_->RemoveAt(0), S_OK);
  ComPtr<IUIDLItem> none;
  EXPECT_EQ(manager_->Item(0, none.put()), S_OK);
  EXPECT_FALSE(none);
  EXPECT_EQ(Count(manager_.get()), 2);
  EXPECT_EQ(manager_->RemoveUIDLEX(item.get()), S_OK);
  // Removing an item that is already gone still succeeds and leaves the other entry alone.
  EXPECT_EQ(manager_->RemoveUIDLEX(item.get()), S_OK);
  EXPECT_EQ(Count(manager_.get()), 1);
  EXPECT_FALSE(FindFile(manager_.get(), "/m/1"));
  BSTR u2 = SysAllocString(u"u2");
  EXPECT_EQ(manager_->RemoveUIDL(pop_.get(), u2), S_OK);
  SysFreeString(u2);
  EXPECT_EQ(Count(manager_.get()), 0);
  EXPECT_EQ(manager_->Clear(), S_OK);
  EXPECT_EQ(Count(manager_.get()), 0);
}

// The names in the folder, the UIDL file's among them.
std::vector<std::string> Entries(const std::string& folder) {
  std::vector<std::string> names;
  if (DIR* dir = opendir(folder.c_str())) {
    while (dirent* e = readdir(dir)) {
      // Names with a leading dot are left out, which also drops the entries . and .. that readdir
      // returns.
      if (e->d_name[0] != '.') names.push_back(e->d_name);
    }
    closedir(dir);
  }
  return names;
}

TEST_F(UidlManager, AnInterruptedUpdateLeavesTheOldFileWhole) {
  const std::string path = dir_.file("uidl.txt");
  Load(manager_.get(), path);
  Add(manager_.get(), pop_.get(), "old", "/m/old");
  manager_->Update();
  const std::string before = ReadFile(path);
  // Fifty more entries make the new text far longer than the point at which the write is
  // interrupted.
  for (int i = 0; i < 50; ++i) Add(manager_.get(), pop_.get(), std::to_string(i).c_str(), "/m/new");
  qp::base::SetAtomicWriteInterruptForTesting(100);
  // Update returns S_OK even though the write was cut off, so the result shows only in the folder:
  // the old bytes are intact and no temporary file is left beside them.
  EXPECT_EQ(manager_->Update(), S_OK);
  EXPECT_EQ(ReadFile(path), before);
  EXPECT_EQ(Entries(dir_.path()), std::vector<std::string>{"uidl.txt"});
  qp::base::SetAtomicWriteInterruptForTesting(-1);
  manager_->Update();
  // With the interrupt off, all 51 entries are written. Their lines are nearly as long as the
  // single old one, so a factor of 40 leaves room for the shorter UIDLs.
  EXPECT_GT(ReadFile(path).size(), before.size() * 40);
}

TEST_F(UidlManager, UpdateKeepsTheFilesPermissions) {
  const std::string path = dir_.file("uidl.txt");
  WriteFile(path, "");
  // The file must exist with this mode before Update, so that there is a mode to keep. Setting it
  // with chmod makes it independent of the umask.
  ASSERT_EQ(chmod(path.c_str(), 0600), 0);
  Load(manager_.get(), path);
  Add(manager_.get(), pop_.get(), "u1", "/m/1");
  EXPECT_EQ(manager_->Update(), S_OK);
  struct stat info = {};
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_NE(ReadFile(path).find("\"u1\""), std::string::npos);
}

}  // namespace
