/*
 * Checks that registry data shared by several processes stays current and whole. Forked children
 * write under HKEY_LOCAL_MACHINE through the same calls the parent uses to read, so what the
 * parent sees has to have travelled between processes. Children that finish report success through
 * their exit status, which Wait collects; the endless writer is killed instead, and the parent
 * then inspects what it left.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "tests/platform/registry/registry_test_util.h"

using qp::test::CreateKey;
using qp::test::Key;
using qp::test::OpenKey;

namespace {

LONG SetNumber(HKEY key, const std::u16string& name, DWORD value) {
  return RegSetValueExW(key, name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), 4);
}

LONG GetNumber(HKEY key, const std::u16string& name, DWORD* value) {
  DWORD size = 4;
  return RegQueryValueExW(key, name.c_str(), nullptr, nullptr, reinterpret_cast<BYTE*>(value),
                          &size);
}

// Decimal digits are ASCII, so widening each char is enough: prefix "v" and 19 give "v19".
std::u16string Numbered(const char16_t* prefix, int i) {
  std::u16string name = prefix;
  for (char c : std::to_string(i)) name.push_back(static_cast<char16_t>(c));
  return name;
}

// Runs body in a child process; the child's exit status is 0 when body succeeded.
pid_t Spawn(bool (*body)(int), int arg) {
  pid_t pid = fork();
  // _exit skips the exit handlers and destructors inherited from the test process, which must run
  // in the parent alone.
  if (pid == 0) _exit(body(arg) ? 0 : 1);
  return pid;
}

// A child ended by a signal gives -1, which no exit status can equal.
int Wait(pid_t pid) {
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool CountUp(int) {
  Key key = CreateKey(HKEY_LOCAL_MACHINE, u"Software\\Shared");
  for (DWORD i = 1; i <= 200; ++i) {
    if (SetNumber(key.get(), u"Counter", i) != ERROR_SUCCESS) return false;
  }
  return true;
}

bool WriteOwnValues(int writer) {
  Key key = CreateKey(HKEY_LOCAL_MACHINE, u"Software\\Shared");
  for (int i = 0; i < 50; ++i) {
    if (SetNumber(key.get(), Numbered(writer ? u"b" : u"a", i), static_cast<DWORD>(i)) !=
        ERROR_SUCCESS)
      return false;
  }
  return true;
}

// Rewrites a large hive over and over until killed.
bool RewriteForever(int) {
  Key key = CreateKey(HKEY_LOCAL_MACHINE, u"Software\\Big");
  // Rounds start at 1, so a stored 0 means this writer has not written yet.
  for (DWORD round = 1;; ++round) {
    if (SetNumber(key.get(), u"Round", round) != ERROR_SUCCESS) return false;
  }
}

}  // namespace

TEST(HivePersistence, ReaderSeesAnotherProcessWriting) {
  // Created before the fork, so the parent's OpenKey does not depend on how far the child has got.
  ASSERT_TRUE(CreateKey(HKEY_LOCAL_MACHINE, u"Software\\Shared"));
  pid_t child = Spawn(CountUp, 0);
  Key key = OpenKey(HKEY_LOCAL_MACHINE, u"Software\\Shared");
  DWORD last = 0;
  for (int i = 0; i < 2000 && last < 200; ++i) {
    DWORD value = 0;
    LONG rc = GetNumber(key.get(), u"Counter", &value);
    // The value may be missing until the child's first write; any other error means a read clashed
    // with a write.
    ASSERT_TRUE(rc == ERROR_SUCCESS || rc == ERROR_FILE_NOT_FOUND) << rc;
    if (rc == ERROR_SUCCESS) {
      EXPECT_GE(value, last);  // never an older hive after a newer one
      last = value;
    }
  }
  ASSERT_EQ(Wait(child), 0);
  DWORD value = 0;
  // The loop may stop before the child is done, so the final value is checked after its exit.
  ASSERT_EQ(GetNumber(key.get(), u"Counter", &value), ERROR_SUCCESS);
  EXPECT_EQ(value, 200u);
}

TEST(HivePersistence, ConcurrentWritersLoseNothing) {
  pid_t a = Spawn(WriteOwnValues, 0);
  pid_t b = Spawn(WriteOwnValues, 1);
  ASSERT_EQ(Wait(a), 0);
  ASSERT_EQ(Wait(b), 0);
  Key key = OpenKey(HKEY_LOCAL_MACHINE, u"Software\\Shared");
  for (int i = 0; i < 50; ++i) {
    for (const char16_t* prefix : {u"a", u"b"}) {
      // 99 lies outside the written range of 0 to 49, so a value left unread cannot pass.
      DWORD value = 99;
      EXPECT_EQ(GetNumber(key.get(), Numbered(prefix, i), &value), ERROR_SUCCESS);
      EXPECT_EQ(value, static_cast<DWORD>(i));
    }
  }
}

TEST(HivePersistence, AKilledWriterNeverLeavesAHalfHive) {
  // Big enough that each rewrite takes a while, so kills land inside writes.
  Key big = CreateKey(HKEY_LOCAL_MACHINE, u"Software\\Big");
  // 20000 units of 2 bytes plus the terminator make the 40002 bytes stored per value, about 800 KB
  // over 20 values.
  const std::u16string filler(20000, u'x');
  for (int i = 0; i < 20; ++i) {
    ASSERT_EQ(RegSetValueExW(big.get(), Numbered(u"v", i).c_str(), 0, REG_SZ,
                             reinterpret_cast<const BYTE*>(filler.c_str()), 40002),
              ERROR_SUCCESS);
  }
  for (int attempt = 0; attempt < 16; ++attempt) {
    // Reset so that a nonzero round can only come from this attempt's child.
    ASSERT_EQ(SetNumber(big.get(), u"Round", 0), ERROR_SUCCESS);
    pid_t child = Spawn(RewriteForever, 0);
    // Let it finish a write, then kill it at a varying moment.
    DWORD round = 0;
    for (int wait = 0; wait < 30000 && round == 0; ++wait) {
      GetNumber(big.get(), u"Round", &round);
      usleep(1000);
    }
    EXPECT_NE(round, 0u) << "the writer never wrote";
    // The delay is in microseconds: attempt 1 waits 7919, attempt 12 waits 95028, and attempt 13
    // wraps round to 2947.
    usleep(static_cast<useconds_t>(attempt * 7919 % 100000));  // spread over a write cycle
    kill(child, SIGKILL);
    // Reaped before the checks, so the writer is certainly gone when the hive is read.
    Wait(child);
    DWORD value = 0;
    ASSERT_EQ(GetNumber(big.get(), u"Round", &value), ERROR_SUCCESS) << "attempt " << attempt;
    DWORD size = 0;
    // A null buffer asks for the size alone. v19 was the last filler stored, so its full length
    // speaks against a hive that was cut short.
    ASSERT_EQ(RegQueryValueExW(big.get(), u"v19", nullptr, nullptr, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(size, 40002u);
  }
}
