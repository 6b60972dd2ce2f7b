// Activation keeps each class's module between calls; a registration change,
// made in this process or by another one, is seen by the very next call.
#include <gtest/gtest.h>

#include <string>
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

}  // namespace
