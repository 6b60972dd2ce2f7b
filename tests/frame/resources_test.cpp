// What the built module exports and the resources it serves.
#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>

#include "QuillpostObj_classes.h"
#include "tests/frame/loaded_module.h"
#include "tests/support/test_support.h"

namespace {

using qp::test::LoadedModule;

// A missing resource reads as empty text, so a search in it fails the test instead of crashing.
// The length comes from the resource, not from a terminating zero.
std::string Text(const QpResource* resource) {
  return resource ? std::string(static_cast<const char*>(resource->data), resource->size) : "";
}

TEST(Exports, OnlyTheEntryPointsAndTheResourceLookup) {
  std::string listing;
  // Lists the dynamic symbols that the module defines, leaving out those it imports.
  ASSERT_EQ(qp::test::RunProgram({"nm", "-D", "--defined-only", qp::test::ModuleFile()}, "", &listing), 0);
  std::set<std::string> names;
  std::istringstream lines(listing);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string address, type, name;
    // Keeps the third field of a line, the symbol name, and skips lines with fewer fields.
    if (fields >> address >> type >> name) names.insert(name);
  }
  const std::set<std::string> expected = {"DllMain",           "DllCanUnloadNow",     "DllGetClassObject",
                                          "DllRegisterServer", "DllUnregisterServer", "DllInstall",
                                          "QpGetResource"};
  // Sets are compared whole, so an extra export fails as surely as a missing one.
  EXPECT_EQ(names, expected) << listing;
}

TEST(Resources, ServesScriptsTypeLibraryNameVersionAndManifest) {
  LoadedModule module;
  ASSERT_TRUE(module.ok());
  auto get = module.QpGetResource;
  EXPECT_NE(Text(get("REGISTRY", 101)).find("QuillpostObj.DLL"), std::string::npos);
  for (int id = 102; id <= 131; ++id) {
    // Of the 30 ids from 102 to 131, these three must be absent and the other 27 present. The ids
    // just outside, 100 and 132, are checked below.
    const bool gap = id == 114 || id == 122 || id == 123;
    EXPECT_EQ(get("REGISTRY", id) == nullptr, gap) << id;
  }
  EXPECT_EQ(get("REGISTRY", 100), nullptr);
  EXPECT_EQ(get("REGISTRY", 132), nullptr);
  EXPECT_NE(Text(get("REGISTRY", 111)).find("QuillpostObj.MailServer.1"), std::string::npos);

  const QpResource* typelib = get("TYPELIB", 1);
  ASSERT_NE(typelib, nullptr);
  EXPECT_EQ(typelib->size, sizeof(qp::com::TypeLibDesc));
  EXPECT_EQ(get("TYPELIB", 2), nullptr);

  EXPECT_EQ(Text(get("STRING", 100)), "QuillpostObj");
  const std::string version = Text(get("VERSION", 1));
  // The line end is part of each field, so a longer value such as "Language=10330" would not
  // match.
  for (const char* field : {"FileDescription=QuillpostObj ActiveX Object\n", "InternalName=QuillpostObj.dll\n",
                            "OriginalFilename=QuillpostObj.dll\n", "Language=1033\n", "CodePage=1252\n"}) {
    EXPECT_NE(version.find(field), std::string::npos) << field;
  }
  const std::string manifest = Text(get("MANIFEST", 2));
  EXPECT_NE(manifest.find("level=\"asInvoker\""), std::string::npos);
  EXPECT_NE(manifest.find("uiAccess=\"false\""), std::string::npos);

  EXPECT_EQ(get("ICON", 1), nullptr);
  // A null type must be answered with null like an unknown one.
  EXPECT_EQ(get(nullptr, 1), nullptr);
}

}  // namespace
