// The module's entry points as a host reaches them: through the exports of
// the built module.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "QuillpostObj.h"
#include "frame/module.h"
#include "module/object_map.h"
#include "tests/frame/loaded_module.h"
#include "tests/support/test_support.h"

namespace {

using qp::test::LoadedModule;

// Checks how class factories are handed out, what keeps the module loaded and when a load is
// refused. Objects, held factories and server locks each keep DllCanUnloadNow at S_FALSE, and the
// answer turns to S_OK only after the last of them goes. Most tests call the exports through
// LoadedModule. The thread test and the failed-load test use the module class directly, since they
// need its lock count and a module built from a chosen map.
constexpr CLSID kUnknownClass = {0x12345678, 0x1234, 0x1234, {1, 2, 3, 4, 5, 6, 7, 8}};

TEST(EntryPoints, GetClassObjectRefusesNullAndUnknownClasses) {
  LoadedModule module;
  ASSERT_TRUE(module.ok());
  EXPECT_EQ(module.DllGetClassObject(CLSID_MailServer, IID_IClassFactory, nullptr), E_POINTER);
  // Pointing the variable at itself gives it a non-null start, so the null check below proves that
  // the failed call cleared it.
  void* factory = &factory;
  EXPECT_EQ(module.DllGetClassObject(kUnknownClass, IID_IClassFactory, &factory),
            HResult(0x80040111));
  EXPECT_EQ(factory, nullptr);
}

TEST(EntryPoints, FactoryIsMadeOnceAndAnswersTheAskedInterface) {
  LoadedModule module;
  ASSERT_TRUE(module.ok());
  IClassFactory* first = nullptr;
  IUnknown* second = nullptr;
  ASSERT_EQ(module.DllGetClassObject(CLSID_MailServer, IID_IClassFactory,
                                     reinterpret_cast<void**>(&first)),
            S_OK);
  ASSERT_EQ(module.DllGetClassObject(CLSID_MailServer, IID_IUnknown,
                                     reinterpret_cast<void**>(&second)),
            S_OK);
  // Both calls return the same object, yet each adds a reference, so two releases follow.
  EXPECT_EQ(static_cast<IUnknown*>(first), second);
  void* other = &other;
  EXPECT_EQ(module.DllGetClassObject(CLSID_MailServer, IID_IDispatch, &other), E_NOINTERFACE);
  EXPECT_EQ(other, nullptr);
  first->Release();
  second->Release();
}

TEST(EntryPoints, CanUnloadNowFollowsObjectsFactoriesAndServerLocks) {
  LoadedModule module;
  ASSERT_TRUE(module.ok());
  EXPECT_EQ(module.DllCanUnloadNow(), S_OK);

  IClassFactory* factory = nullptr;
  ASSERT_EQ(module.DllGetClassObject(CLSID_MailServer, IID_IClassFactory,
                                     reinterpret_cast<void**>(&factory)),
            S_OK);
  EXPECT_EQ(module.DllCanUnloadNow(), S_FALSE) << "a host holds the factory";

  IMailServer* server = nullptr;
  ASSERT_EQ(factory->CreateInstance(nullptr, IID_IMailServer, reinterpret_cast<void**>(&server)), S_OK);
  IUnknown* inner = nullptr;
  IUnknown* outer = server;  // any object will do as the outer one here
  // Creation inside an outer object asks for IUnknown, the one interface an aggregated object may
  // be created with.
  ASSERT_EQ(factory->CreateInstance(outer, IID_IUnknown, reinterpret_cast<void**>(&inner)), S_OK);
  factory->LockServer(TRUE);
  factory->Release();
  EXPECT_EQ(module.DllCanUnloadNow(), S_FALSE) << "objects and a server lock are alive";

  factory->LockServer(FALSE);  // the cached factory stays valid until unload
  EXPECT_EQ(module.DllCanUnloadNow(), S_FALSE);
  // The inner object is released before the outer one, because an aggregated object must not
  // outlive the object it forwards to.
  inner->Release();
  EXPECT_EQ(module.DllCanUnloadNow(), S_FALSE) << "one object is still alive";
  server->Release();
  EXPECT_EQ(module.DllCanUnloadNow(), S_OK) << "after the last release";
}

TEST(EntryPoints, DllMainRefusesTheLoadOnlyWhenInitialisationFailed) {
  LoadedModule module;
  ASSERT_TRUE(module.ok());
  for (DWORD reason : {DLL_PROCESS_ATTACH, DLL_THREAD_ATTACH, DLL_THREAD_DETACH, DLL_PROCESS_DETACH}) {
    EXPECT_TRUE(module.DllMain(nullptr, reason, nullptr)) << reason;
  }

  // A module whose map names a class the class table does not know.
  const qp::frame::ObjectDefinition broken[] = {{&kUnknownClass, qp::module::ObjectDefinitions()[0].createInstance}};
  // The map borrows a working create function from the real table, so the unknown class id alone
  // makes initialisation fail.
  qp::frame::CQuillpostObjModule failed(broken);
  EXPECT_TRUE(failed.InitFailed());
  EXPECT_FALSE(failed.DllMain(DLL_PROCESS_ATTACH));
  // Only process attach can refuse a load. The other reasons answer TRUE even in a module that
  // failed to initialise.
  for (DWORD reason : {DLL_THREAD_ATTACH, DLL_THREAD_DETACH, DLL_PROCESS_DETACH}) {
    EXPECT_TRUE(failed.DllMain(reason)) << reason;
  }
  // The failure belongs to that one module object and does not mark the process's own.
  EXPECT_FALSE(qp::frame::Module().InitFailed());
}

TEST(EntryPoints, ThreadsAskingAtOnceShareOneFactoryAndCountLocksExactly) {
  qp::frame::CQuillpostObjModule& module = qp::frame::Module();
  const LONG locks = module.LockCount();
  constexpr int kThreads = 8;
  // The workers spin on this flag until all are started, so their first requests for the factory
  // overlap as closely as possible.
  std::atomic<bool> go{false};
  // Sized before the threads start, so each thread writes its own slot and the vector never moves;
  // no lock is needed.
  std::vector<IClassFactory*> factories(kThreads, nullptr);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      while (!go) std::this_thread::yield();
      module.DllGetClassObject(CLSID_MailServer, IID_IClassFactory, reinterpret_cast<void**>(&factories[t]));
      // Eight threads make and release 200 objects each, 1600 pairs in all, so a lost count would
      // show in the exact comparison below.
      for (int i = 0; i < 200; ++i) {
        IUnknown* object = nullptr;
        if (SUCCEEDED(factories[t]->CreateInstance(nullptr, IID_IUnknown, reinterpret_cast<void**>(&object)))) {
          object->Release();
        }
      }
    });
  }
  go = true;
  for (std::thread& t : threads) t.join();
  for (IClassFactory* factory : factories) {
    ASSERT_NE(factory, nullptr);
    EXPECT_EQ(factory, factories[0]);
  }
  // Eight held references add one lock and not eight, and the count is back at its start once all
  // eight are released.
  EXPECT_EQ(module.LockCount(), locks + 1) << "held factories count as one lock";
  for (IClassFactory* factory : factories) factory->Release();
  EXPECT_EQ(module.LockCount(), locks);
}

TEST(EntryPoints, PerUserCommandLineIsUserInAnyCaseWithNothingAfterIt) {
  struct Case {
    const char16_t* cmd;
    bool perUser;
  } cases[] = {
      {u"user", true},  {u"USER", true},    {u"uSeR", true},   {u"users", false}, {u"user ", false},
      {u" user", false}, {u"use", false},   {u"", false},      {nullptr, false},  {u"user\t", false},
  };
  for (const Case& c : cases) {
    // The whole text must match, so a space or tab on either side fails, as do a longer word, an
    // empty text and null.
    EXPECT_EQ(qp::frame::IsPerUserCommandLine(c.cmd), c.perUser)
        << (c.cmd ? qp::test::U8(c.cmd) : std::string("(null)"));
  }
}

}  // namespace
