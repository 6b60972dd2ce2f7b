/*
 * Exercises in-process activation from apartment entry through the registry lookup to loading a
 * real module and unloading it when idle. The Apartment tests look at thread state alone and read
 * it from the status that activation returns. The Activation fixture enters an apartment and names
 * a log file in the environment; the attach and detach lines found there count the loads and
 * unloads. Its tests register a server first, then create objects, and must release them before
 * the module can count as idle.
 */
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "platform/com/activation.h"
#include "tests/platform/com/activation_module/probe.h"
#include "tests/platform/com/activation_module/test_registry.h"
#include "tests/support/test_support.h"

namespace {

using qp::test::kMachineClasses;
using qp::test::kUserClasses;
using qp::test::RegisterServer;

// CLSID_Unregistered gets no key in these tests. The other ids are each registered in a way that
// breaks activation at a different stage.
QP_DEFINE_IID(CLSID_Unregistered, 0x0D4C9E11, 0x7A2B, 0x4C3D, 0x8E, 0x5F, 0x60, 0x71, 0x82, 0x93, 0xA4, 0x01);
QP_DEFINE_IID(CLSID_NoPath, 0x0D4C9E11, 0x7A2B, 0x4C3D, 0x8E, 0x5F, 0x60, 0x71, 0x82, 0x93, 0xA4, 0x02);
QP_DEFINE_IID(CLSID_MissingFile, 0x0D4C9E11, 0x7A2B, 0x4C3D, 0x8E, 0x5F, 0x60, 0x71, 0x82, 0x93, 0xA4, 0x03);
QP_DEFINE_IID(CLSID_Bare, 0x0D4C9E11, 0x7A2B, 0x4C3D, 0x8E, 0x5F, 0x60, 0x71, 0x82, 0x93, 0xA4, 0x04);
QP_DEFINE_IID(CLSID_NotServed, 0x0D4C9E11, 0x7A2B, 0x4C3D, 0x8E, 0x5F, 0x60, 0x71, 0x82, 0x93, 0xA4, 0x05);

// The low word is the Win32 error code beneath the 0x8007 prefix: 0x7E is 126.
constexpr HRESULT kModNotFound = HResult(0x8007007E);
constexpr HRESULT kDllInitFailed = HResult(0x8007045A);  // ERROR_DLL_INIT_FAILED, 1114

// True while the dynamic loader has the module mapped.
bool IsLoaded(const char* path) {
  // RTLD_NOLOAD gives a handle only if the module is already mapped, so asking does not load it. A
  // handle obtained this way still holds a reference; without the dlclose the module would stay
  // mapped and later unload checks would fail.
  void* handle = dlopen(path, RTLD_NOW | RTLD_NOLOAD);
  if (handle) dlclose(handle);
  return handle != nullptr;
}

// A failed creation is recorded but does not stop the test, so callers check the result for null.
// The caller owns the reference it gets.
IQpProbe* CreateProbe(REFCLSID clsid = CLSID_QpProbe) {
  void* probe = nullptr;
  EXPECT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_IQpProbe, &probe), S_OK);
  return static_cast<IQpProbe*>(probe);
}

// Unregistered class: tells "not in an apartment" from "in one".
HRESULT ActivationStatus() {
  void* object = nullptr;
  return CoCreateInstance(CLSID_Unregistered, nullptr, CLSCTX_ALL, IID_IUnknown, &object);
}

// The steps run in order on one thread and build on each other. Two multithreaded entries make the
// count two, the two refused calls add nothing, and so the second kUninit already leaves the
// apartment. The thread may then choose the other model, and CoInitialize picks the
// single-threaded one, as the S_FALSE for the following kSta shows.
TEST(Apartment, CountsEntriesAndKeepsTheModelUntilBalanced) {
  enum Op { kMta, kSta, kInitialize, kUninit };
  struct Step {
    Op op;
    HRESULT status;      // of the init call (unused for kUninit)
    HRESULT activation;  // what activation answers afterwards
  };
  const Step steps[] = {
      {kUninit, 0, CO_E_NOTINITIALIZED},  // unbalanced: ignored
      {kMta, S_OK, REGDB_E_CLASSNOTREG},
      {kMta, S_FALSE, REGDB_E_CLASSNOTREG},
      {kSta, RPC_E_CHANGED_MODE, REGDB_E_CLASSNOTREG},
      {kInitialize, RPC_E_CHANGED_MODE, REGDB_E_CLASSNOTREG},
      {kUninit, 0, REGDB_E_CLASSNOTREG},
      {kUninit, 0, CO_E_NOTINITIALIZED},  // the refused calls counted nothing
      {kInitialize, S_OK, REGDB_E_CLASSNOTREG},
      {kSta, S_FALSE, REGDB_E_CLASSNOTREG},
      {kMta, RPC_E_CHANGED_MODE, REGDB_E_CLASSNOTREG},
      {kUninit, 0, REGDB_E_CLASSNOTREG},
      {kUninit, 0, CO_E_NOTINITIALIZED},
  };
  int index = 0;
  for (const Step& step : steps) {
    // The steps have no names, so the index identifies the failing row.
    SCOPED_TRACE(index++);
    switch (step.op) {
      case kMta: EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), step.status); break;
      case kSta: EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), step.status); break;
      case kInitialize: EXPECT_EQ(CoInitialize(nullptr), step.status); break;
      case kUninit: CoUninitialize(); break;
    }
    // CoUninitialize returns nothing, so this status is the evidence of what it did.
    EXPECT_EQ(ActivationStatus(), step.activation);
  }
}

TEST(Apartment, EachThreadEntersItsOwn) {
  ASSERT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
  std::thread other([] {
    EXPECT_EQ(ActivationStatus(), CO_E_NOTINITIALIZED);
    void* factory = nullptr;
    // The apartment check comes before the class lookup here too: the answer is not a registry
    // error, although this test registers no server.
    EXPECT_EQ(CoGetClassObject(CLSID_QpProbe, CLSCTX_ALL, nullptr, IID_IClassFactory, &factory),
              CO_E_NOTINITIALIZED);
    // Succeeds although the main thread is in a single-threaded apartment, because the model is
    // chosen per thread.
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    CoUninitialize();
  });
  other.join();
  CoUninitialize();
}

class Activation : public testing::Test {
 protected:
  void SetUp() override {
    setenv(QP_PROBE_LOG_ENV, log_.c_str(), 1);
    // The environment outlives a test within one process, so the failure switch is cleared and not
    // assumed to be unset.
    unsetenv(QP_PROBE_FAIL_ENV);
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
  }
  void TearDown() override { CoUninitialize(); }
  // A missing file reads as an empty log, which is the state before the first attach.
  std::string Log() const { return access(log_.c_str(), F_OK) == 0 ? qp::test::ReadFile(log_) : ""; }

  // Must stay declared before log_, whose initializer calls dir_.file; members are initialized in
  // declaration order.
  qp::test::TempDir dir_{"qp-activation"};
  std::string log_ = dir_.file("probe.log");
};

TEST_F(Activation, FailuresComeBackAsWindowsGivesThem) {
  RegisterServer(kMachineClasses, CLSID_MissingFile, dir_.file("absent.so"));
  RegisterServer(kMachineClasses, CLSID_Bare, QP_ACTIVATION_BARE);
  RegisterServer(kMachineClasses, CLSID_NotServed, QP_ACTIVATION_PROBE);
  RegisterServer(kMachineClasses, CLSID_QpProbe, QP_ACTIVATION_PROBE);
  // The key is present but names no module, and the expected status is the same as for a class
  // with no key.
  qp::test::SetDefault(kMachineClasses, u"CLSID\\" + qp::test::GuidText(CLSID_NoPath) + u"\\InprocServer32",
                       nullptr);
  struct Case {
    const char* name;
    const CLSID& clsid;
    DWORD context;
    HRESULT status;
  };
  const Case cases[] = {
      {"unregistered class", CLSID_Unregistered, CLSCTX_ALL, REGDB_E_CLASSNOTREG},
      {"InprocServer32 without a path", CLSID_NoPath, CLSCTX_ALL, REGDB_E_CLASSNOTREG},
      {"module file missing", CLSID_MissingFile, CLSCTX_ALL, kModNotFound},
      {"module without DllGetClassObject", CLSID_Bare, CLSCTX_ALL, CO_E_ERRORINDLL},
      {"class the module does not serve", CLSID_NotServed, CLSCTX_ALL, CLASS_E_CLASSNOTAVAILABLE},
      {"no in-process context asked for", CLSID_QpProbe, CLSCTX_LOCAL_SERVER | CLSCTX_INPROC_HANDLER,
       REGDB_E_CLASSNOTREG},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts as a non-null pointer, so the null check afterwards proves that the failing call
    // cleared it. It is set again before the second call for the same reason.
    void* object = &object;
    EXPECT_EQ(CoCreateInstance(c.clsid, nullptr, c.context, IID_IUnknown, &object), c.status);
    EXPECT_EQ(object, nullptr);
    object = &object;
    EXPECT_EQ(CoGetClassObject(c.clsid, c.context, nullptr, IID_IClassFactory, &object), c.status);
    EXPECT_EQ(object, nullptr);
  }
  // Finding out that DllGetClassObject is absent must not leave the module mapped.
  EXPECT_FALSE(IsLoaded(QP_ACTIVATION_BARE));
  // The class is properly registered here, so the status can only come from the null output
  // pointer.
  EXPECT_EQ(CoCreateInstance(CLSID_QpProbe, nullptr, CLSCTX_ALL, IID_IUnknown, nullptr), E_POINTER);
}

TEST_F(Activation, LoadsEachModuleOnceByRealPath) {
  const std::string link = dir_.file("probe-link.so");
  ASSERT_EQ(symlink(QP_ACTIVATION_PROBE, link.c_str()), 0);
  RegisterServer(kMachineClasses, CLSID_QpProbe, QP_ACTIVATION_PROBE);
  // The twin class reaches the same file through a symbolic link, so comparing the registered
  // paths as text would take it for a second module.
  RegisterServer(kMachineClasses, CLSID_QpProbeTwin, link);

  IQpProbe* first = CreateProbe();
  IQpProbe* second = CreateProbe();
  IQpProbe* twin = CreateProbe(CLSID_QpProbeTwin);
  ASSERT_TRUE(first && second && twin);
  EXPECT_NE(first, second);
  // The loader gives the same handle for a module that is already mapped, which makes it
  // comparable with what the probes report. The extra reference is dropped below.
  void* loaded = dlopen(QP_ACTIVATION_PROBE, RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(first->ModuleHandle(), loaded);
  EXPECT_EQ(second->ModuleHandle(), loaded);
  EXPECT_EQ(twin->ModuleHandle(), loaded);
  dlclose(loaded);
  // Three creations through two paths leave a single attach line.
  EXPECT_EQ(Log(), "attach\n");
  first->Release();
  second->Release();
  twin->Release();
}

TEST_F(Activation, RefusedDllMainUnloadsTheModuleAndLaterCallsRetry) {
  RegisterServer(kMachineClasses, CLSID_QpProbe, QP_ACTIVATION_PROBE);
  setenv(QP_PROBE_FAIL_ENV, "1", 1);
  void* object = &object;
  // The class and its file are in order; the failure comes from the module's own start, which the
  // switch set above makes it refuse.
  EXPECT_EQ(CoCreateInstance(CLSID_QpProbe, nullptr, CLSCTX_ALL, IID_IQpProbe, &object), kDllInitFailed);
  EXPECT_EQ(object, nullptr);
  EXPECT_FALSE(IsLoaded(QP_ACTIVATION_PROBE));

  unsetenv(QP_PROBE_FAIL_ENV);
  IQpProbe* probe = CreateProbe();
  ASSERT_NE(probe, nullptr);
  probe->Release();
  // The refused start is logged as well, hence two attach lines. The second one shows that the
  // failure was not remembered.
  EXPECT_EQ(Log(), "attach\nattach\n");
}

TEST_F(Activation, FreeUnusedLibrariesUnloadsOnlyIdleModules) {
  RegisterServer(kMachineClasses, CLSID_QpProbe, QP_ACTIVATION_PROBE);
  IQpProbe* probe = CreateProbe();
  ASSERT_NE(probe, nullptr);
  IClassFactory* factory = nullptr;
  ASSERT_EQ(CoGetClassObject(CLSID_QpProbe, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                             reinterpret_cast<void**>(&factory)),
            S_OK);
  // The lock keeps the module in use without any object, so it can be tested apart from the
  // probe's reference.
  ASSERT_EQ(factory->LockServer(TRUE), S_OK);
  factory->Release();

  // Each holder alone keeps the module busy; once both are gone it is idle.
  CoFreeUnusedLibraries();
  EXPECT_TRUE(IsLoaded(QP_ACTIVATION_PROBE));
  probe->Release();
  CoFreeUnusedLibraries();
  EXPECT_TRUE(IsLoaded(QP_ACTIVATION_PROBE));
  EXPECT_EQ(Log(), "attach\n");
  factory->LockServer(FALSE);
  CoFreeUnusedLibraries();
  EXPECT_FALSE(IsLoaded(QP_ACTIVATION_PROBE));
  EXPECT_EQ(Log(), "attach\ndetach\n");

  // Unloading must not spoil the registration or what activation keeps: the next creation loads
  // the module afresh and logs a second attach.
  probe = CreateProbe();
  ASSERT_NE(probe, nullptr);
  probe->Release();
  EXPECT_EQ(Log(), "attach\ndetach\nattach\n");
}

TEST_F(Activation, PerUserRegistrationIsSeenThroughClassesRoot) {
  RegisterServer(kUserClasses, CLSID_QpProbe, QP_ACTIVATION_PROBE);
  IQpProbe* probe = CreateProbe();
  ASSERT_NE(probe, nullptr);
  probe->Release();
}

TEST_F(Activation, ThreadsActivatingAtOnceShareOneLoad) {
  RegisterServer(kMachineClasses, CLSID_QpProbe, QP_ACTIVATION_PROBE);
  std::vector<std::thread> threads;
  // Sized up front and never grown, so each thread can write its own slot without a lock. The
  // slots are read after the joins.
  std::vector<void*> handles(8, nullptr);
  for (size_t i = 0; i < handles.size(); ++i) {
    threads.emplace_back([&handles, i] {
      // A failed assertion leaves just this lambda. The slot then stays null, and the checks after
      // the joins catch it.
      ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
      for (int round = 0; round < 20; ++round) {
        IQpProbe* probe = CreateProbe();
        if (!probe) break;
        handles[i] = probe->ModuleHandle();
        probe->Release();
      }
      CoUninitialize();
    });
  }
  for (std::thread& t : threads) t.join();
  for (void* handle : handles) EXPECT_EQ(handle, handles[0]);
  EXPECT_NE(handles[0], nullptr);
  // Eight threads with 20 rounds each make up to 160 activations. The module is idle between some
  // of them, but nothing here asks for idle modules to be freed, so one attach is expected.
  EXPECT_EQ(Log(), "attach\n");
}

// Modules freed while other threads activate: each activation gets a loaded
// module (kept or loaded again), and the module is loaded once at the end.
TEST_F(Activation, ThreadsActivateWhileIdleModulesAreFreed) {
  RegisterServer(kMachineClasses, CLSID_QpProbe, QP_ACTIVATION_PROBE);
  std::atomic<int> failed{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&failed] {
      ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
      for (int round = 0; round < 200; ++round) {
        void* probe = nullptr;
        // Failures are counted and not asserted, so a thread goes on through its 200 rounds and
        // keeps competing with the freeing loop.
        if (CoCreateInstance(CLSID_QpProbe, nullptr, CLSCTX_ALL, IID_IQpProbe, &probe) != S_OK || !probe) {
          failed.fetch_add(1);
          continue;
        }
        static_cast<IQpProbe*>(probe)->Release();
      }
      CoUninitialize();
    });
  }
  for (int round = 0; round < 200; ++round) CoFreeUnusedLibraries();
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(failed.load(), 0);
  // The last call of the loop above may have met a live probe. After the joins every probe is
  // released, so this call must unload the module.
  CoFreeUnusedLibraries();
  EXPECT_FALSE(IsLoaded(QP_ACTIVATION_PROBE));
  IQpProbe* probe = CreateProbe();
  ASSERT_NE(probe, nullptr);
  void* loaded = dlopen(QP_ACTIVATION_PROBE, RTLD_NOW | RTLD_NOLOAD);
  EXPECT_EQ(probe->ModuleHandle(), loaded);
  // The handle may be null if the check above failed, and dlclose needs a valid one.
  if (loaded) dlclose(loaded);
  probe->Release();
}

}  // namespace
