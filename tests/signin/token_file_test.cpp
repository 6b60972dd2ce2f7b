// The token file itself: owner-only whatever the umask, and an interrupted
// save leaves the old file as it was, with no temporary file behind.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "base/atomic_file.h"
#include "signin/token_file.h"
#include "tests/support/test_support.h"

namespace {

using qp::signin::TokenFileFields;

// Saves through SaveTokenFile and then inspects what is on disk. One test clears the umask, so the
// file's mode depends on the saving code alone; the other uses the testing hook of the atomic
// writer to break off a second save and compares the folder and the bytes with those of the first.
TEST(TokenFile, NewFileIsOwnerOnlyWhateverTheUmask) {
  qp::test::TempDir dir;
  const mode_t old = ::umask(0);
  TokenFileFields fields;
  fields.refreshToken = "secret";
  // Kept in a variable because a failing ASSERT_TRUE returns at once, which would leave the whole
  // process with a zero umask.
  const bool saved = qp::signin::SaveTokenFile(dir.file("t"), fields);
  ::umask(old);
  ASSERT_TRUE(saved);
  struct stat info = {};
  ASSERT_EQ(::stat(dir.file("t").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0600u);
}

TEST(TokenFile, InterruptedSaveLeavesTheOldFile) {
  qp::test::TempDir dir;
  TokenFileFields fields;
  fields.refreshToken = "first";
  ASSERT_TRUE(qp::signin::SaveTokenFile(dir.file("t"), fields));
  const std::string before = qp::test::ReadFile(dir.file("t"));
  fields.refreshToken = "second and longer";
  qp::base::SetAtomicWriteInterruptForTesting(3);
  EXPECT_FALSE(qp::signin::SaveTokenFile(dir.file("t"), fields));
  // The hook outlasts the call it was set for, so it is switched off before anything else is
  // saved.
  qp::base::SetAtomicWriteInterruptForTesting(-1);
  EXPECT_EQ(qp::test::ReadFile(dir.file("t")), before);
  int entries = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.path())) ++entries;
  EXPECT_EQ(entries, 1);
  TokenFileFields back;
  ASSERT_TRUE(qp::signin::LoadTokenFile(dir.file("t"), &back));
  EXPECT_EQ(back.refreshToken, "first");
}

}  // namespace
