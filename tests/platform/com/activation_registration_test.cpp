// Activation keeps each class's module between calls; a registration change,
// made in this process or by another one, is seen by the very next call.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "platform/com/activation.h"
#include "tests/platform/com/activation_module/probe.h"
#include "tests/platform/com/activation_module/test_registry.h"
#include "tests/support/test_support.h"

namespace {

using qp::test::GuidText;
using qp::test::kMachineClasses;
using qp::test::kUserClasses;
using qp::test::RegisterServer;

HRESULT Activate() {
  void* object = nullptr;
  const HRESULT hr = CoCreateInstance(CLSID_QpProbeTwin, nullptr, CLSCTX_ALL, IID_IQpProbe, &object);
  if (object) static_cast<IUnknown*>(object)->Release();
  return hr;
}

std::u16string ClassKey() { return u"CLSID\\" + GuidText(CLSID_QpProbeTwin); }

void DeleteClass(const qp::test::ClassesRoot& root) {
  EXPECT_EQ(RegDeleteTreeW(root.key, (root.prefix + ClassKey()).c_str()), ERROR_SUCCESS);
}

int QpReg(const std::vector<std::string>& args) {
  std::vector<std::string> argv{std::string(QP_BINARY_DIR) + "/tools/qp-reg"};
  argv.insert(argv.end(), args.begin(), args.end());
  std::string out;
  return qp::test::RunProgram(argv, "", &out);
}

std::string ToolKey() { return "HKCR\\CLSID\\" + qp::test::U8(GuidText(CLSID_QpProbeTwin)); }

// The generation file beside the hives of the current platform home.
std::string Home() { return std::getenv("QP_PLATFORM_HOME"); }
std::string GenerationFile() { return Home() + "/registry/generation"; }

int QpRegSet(const std::string& module) {
  return QpReg({"set", ToolKey() + "\\InprocServer32", "", "REG_SZ", module});
}

// Sets QP_PLATFORM_HOME for the scope, and back after.
class HomeScope {
 public:
  explicit HomeScope(const std::string& home) : saved_(Home()) { setenv("QP_PLATFORM_HOME", home.c_str(), 1); }
  ~HomeScope() { setenv("QP_PLATFORM_HOME", saved_.c_str(), 1); }

 private:
  std::string saved_;
};

class ActivationRegistration : public testing::Test {
 protected:
  void SetUp() override {
    setenv(QP_PROBE_LOG_ENV, dir_.file("probe.log").c_str(), 1);
    unsetenv(QP_PROBE_FAIL_ENV);
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
    RegisterServer(kMachineClasses, CLSID_QpProbeTwin, QP_ACTIVATION_PROBE);
    ASSERT_EQ(Activate(), S_OK);  // the module is kept from here on
  }
  void TearDown() override { CoUninitialize(); }

  qp::test::TempDir dir_{"qp-activation-registration"};
};

TEST_F(ActivationRegistration, ChangesThroughTheRegistryApiAreSeenAtOnce) {
  struct Step {
    const char* name;
    void (*change)();
    HRESULT status;
  };
  const Step steps[] = {
      {"moved to a module without DllGetClassObject",
       [] { RegisterServer(kMachineClasses, CLSID_QpProbeTwin, QP_ACTIVATION_BARE); }, CO_E_ERRORINDLL},
      {"moved back", [] { RegisterServer(kMachineClasses, CLSID_QpProbeTwin, QP_ACTIVATION_PROBE); }, S_OK},
      {"per-user registration over it",
       [] { RegisterServer(kUserClasses, CLSID_QpProbeTwin, QP_ACTIVATION_BARE); }, CO_E_ERRORINDLL},
      {"per-user registration removed", [] { DeleteClass(kUserClasses); }, S_OK},
      {"unregistered", [] { DeleteClass(kMachineClasses); }, REGDB_E_CLASSNOTREG},
      {"registered again", [] { RegisterServer(kMachineClasses, CLSID_QpProbeTwin, QP_ACTIVATION_PROBE); }, S_OK},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    step.change();
    EXPECT_EQ(Activate(), step.status);
    EXPECT_EQ(Activate(), step.status);  // the same when kept
  }
}

TEST_F(ActivationRegistration, ChangesByAnotherProcessAreSeenAtOnce) {
  struct Step {
    const char* name;
    std::vector<std::string> args;
    HRESULT status;
  };
  const Step steps[] = {
      {"moved to a module without DllGetClassObject",
       {"set", ToolKey() + "\\InprocServer32", "", "REG_SZ", QP_ACTIVATION_BARE}, CO_E_ERRORINDLL},
      {"unregistered", {"delete", ToolKey()}, REGDB_E_CLASSNOTREG},
      {"registered again", {"set", ToolKey() + "\\InprocServer32", "", "REG_SZ", QP_ACTIVATION_PROBE}, S_OK},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    ASSERT_EQ(QpReg(step.args), 0);
    EXPECT_EQ(Activate(), step.status);
  }
}

// While a thread reads the classes root through an override, it activates
// what the override names, and the kept modules are as they were after.
TEST_F(ActivationRegistration, AnOverriddenClassesRootIsReadAsItIs) {
  const qp::test::ClassesRoot other{HKEY_CURRENT_USER, u"Software\\QpOverride\\"};
  RegisterServer(other, CLSID_QpProbeTwin, QP_ACTIVATION_BARE);
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\QpOverride", 0, KEY_READ, &key), ERROR_SUCCESS);
  ASSERT_EQ(RegOverridePredefKey(HKEY_CLASSES_ROOT, key), ERROR_SUCCESS);
  EXPECT_EQ(Activate(), CO_E_ERRORINDLL);
  ASSERT_EQ(RegOverridePredefKey(HKEY_CLASSES_ROOT, nullptr), ERROR_SUCCESS);
  RegCloseKey(key);
  EXPECT_EQ(Activate(), S_OK);
}

// Many changes by another process in a row, a platform home that moves
// within the process (and one without a registry yet), a generation file
// replaced by hand, and threads activating while the registration changes.
TEST_F(ActivationRegistration, EveryChangeOfAnotherProcessIsSeenByTheNextActivation) {
  for (int round = 0; round < 40; ++round) {
    SCOPED_TRACE(round);
    const bool bare = round % 2 == 0;
    ASSERT_EQ(QpRegSet(bare ? QP_ACTIVATION_BARE : QP_ACTIVATION_PROBE), 0);
    EXPECT_EQ(Activate(), bare ? CO_E_ERRORINDLL : S_OK);
    EXPECT_EQ(Activate(), bare ? CO_E_ERRORINDLL : S_OK);
  }
}

TEST_F(ActivationRegistration, AHomeChangedInTheProcessIsReadAtOnce) {
  qp::test::TempDir other("qp-other-home");
  {
    HomeScope scope(other.path());
    EXPECT_EQ(Activate(), REGDB_E_CLASSNOTREG) << "no registry there yet";
    RegisterServer(kMachineClasses, CLSID_QpProbeTwin, QP_ACTIVATION_BARE);
    EXPECT_EQ(Activate(), CO_E_ERRORINDLL);
    EXPECT_EQ(Activate(), CO_E_ERRORINDLL);
  }
  EXPECT_EQ(Activate(), S_OK);
  {
    HomeScope scope(other.path());
    EXPECT_EQ(Activate(), CO_E_ERRORINDLL);
    ASSERT_EQ(QpRegSet(QP_ACTIVATION_PROBE), 0) << "another process, in the other home";
    EXPECT_EQ(Activate(), S_OK);
  }
  ASSERT_EQ(QpRegSet(QP_ACTIVATION_BARE), 0);
  EXPECT_EQ(Activate(), CO_E_ERRORINDLL);
}

// Deleted or replaced by hand, the file no longer speaks for the registry
// this process reads; its own changes are still seen at once, and another
// process's once the new file is found.
TEST_F(ActivationRegistration, AFileReplacedByHandStillShowsThisProcesssChanges) {
  ASSERT_EQ(unlink(GenerationFile().c_str()), 0);
  RegisterServer(kMachineClasses, CLSID_QpProbeTwin, QP_ACTIVATION_BARE);
  EXPECT_EQ(Activate(), CO_E_ERRORINDLL);
  const std::string copy = Home() + "/registry/copy";
  qp::test::WriteFile(copy, std::string(4096, '\0'));
  ASSERT_EQ(rename(copy.c_str(), GenerationFile().c_str()), 0);
  RegisterServer(kMachineClasses, CLSID_QpProbeTwin, QP_ACTIVATION_PROBE);
  EXPECT_EQ(Activate(), S_OK);
  EXPECT_EQ(Activate(), S_OK);
}

TEST_F(ActivationRegistration, WithoutAGenerationFileActivationReadsTheRegistry) {
  ASSERT_EQ(unlink(GenerationFile().c_str()), 0);
  qp::test::TempDir other("qp-other-home");
  {
    // A home never seen before, whose hive a writer of an older kind left
    // without a generation file.
    HomeScope scope(other.path());
    RegisterServer(kMachineClasses, CLSID_QpProbeTwin, QP_ACTIVATION_BARE);
    ASSERT_EQ(unlink(GenerationFile().c_str()), 0);
    EXPECT_EQ(Activate(), CO_E_ERRORINDLL);
    EXPECT_EQ(Activate(), CO_E_ERRORINDLL);
    ASSERT_EQ(QpRegSet(QP_ACTIVATION_PROBE), 0);
    EXPECT_EQ(Activate(), S_OK) << "the writer made the file again";
    struct stat info {};
    EXPECT_EQ(stat(GenerationFile().c_str(), &info), 0);
    ASSERT_EQ(QpRegSet(QP_ACTIVATION_BARE), 0);
    EXPECT_EQ(Activate(), CO_E_ERRORINDLL);
  }
}

// An older writer appended a byte per change: the first reader gives the
// file its page, and changes by another process are seen through it.
TEST_F(ActivationRegistration, AShortFileOfAnOlderWriterIsTakenOver) {
  qp::test::TempDir other("qp-other-home");
  HomeScope scope(other.path());
  RegisterServer(kMachineClasses, CLSID_QpProbeTwin, QP_ACTIVATION_BARE);
  const std::string older = Home() + "/registry/older";
  qp::test::WriteFile(older, "\n\n\n");
  ASSERT_EQ(rename(older.c_str(), GenerationFile().c_str()), 0);
  EXPECT_EQ(Activate(), CO_E_ERRORINDLL);
  struct stat info {};
  ASSERT_EQ(stat(GenerationFile().c_str(), &info), 0);
  EXPECT_EQ(info.st_size, 4096);
  for (int round = 0; round < 6; ++round) {
    SCOPED_TRACE(round);
    const bool bare = round % 2 == 1;
    ASSERT_EQ(QpRegSet(bare ? QP_ACTIVATION_BARE : QP_ACTIVATION_PROBE), 0);
    EXPECT_EQ(Activate(), bare ? CO_E_ERRORINDLL : S_OK);
  }
}

// Apartments of several threads share what activation keeps; each sees one
// of the two registrations while they change, and all see the last one after.
TEST_F(ActivationRegistration, ThreadsActivateWhileTheRegistrationChanges) {
  std::atomic<bool> stop{false};
  std::atomic<int> odd{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      if (CoInitializeEx(nullptr, COINIT_MULTITHREADED) != S_OK) return odd.fetch_add(1), void();
      while (!stop.load()) {
        const HRESULT hr = Activate();
        if (hr != S_OK && hr != CO_E_ERRORINDLL) odd.fetch_add(1);
      }
      CoUninitialize();
    });
  }
  for (int round = 0; round < 30; ++round)
    RegisterServer(kMachineClasses, CLSID_QpProbeTwin, round % 2 ? QP_ACTIVATION_PROBE : QP_ACTIVATION_BARE);
  stop.store(true);
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(odd.load(), 0);
  EXPECT_EQ(Activate(), S_OK);
  RegisterServer(kMachineClasses, CLSID_QpProbeTwin, QP_ACTIVATION_BARE);
  EXPECT_EQ(Activate(), CO_E_ERRORINDLL);
}

}  // namespace
