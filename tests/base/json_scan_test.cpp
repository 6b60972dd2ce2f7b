// JSON scanning: the edge cases of the lookup, split and unescape rules,
// and generated documents with python's json module as the reference.
#include "base/json_scan.h"

#include <gtest/gtest.h>

#include "tests/base/mime_crosscheck.h"

namespace {

using qp::test::Hex;
using qp::test::Unhex;

TEST(JsonScan, KeyPaths) {
  const char* json = R"({"a":{"b":"x"},"B":2})";
  const struct {
    const char* path;
    const char* value;
  } cases[] = {
      {"a:b", R"("x")"}, {"A:B", R"("x")"}, {" a : b ", R"("x")"}, {"b", "2"},
      {"a", R"({"b":"x"})"}, {"a:c", ""}, {"a:", ""}, {":a", ""}, {"a::b", ""},
      {"", ""}, {"c", ""}, {"B:x", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(JsonGetValue(json, c.path), c.value) << c.path;
  EXPECT_EQ(JsonGetValue(nullptr, "a"), "");
  EXPECT_EQ(JsonGetValue(R"({"k":1,"K":2})", "k"), "1");
  EXPECT_EQ(JsonGetValue(R"({"flag":{"flagStatus":"flagged"}})", "flag:flagStatus"),
            R"("flagged")");
  // Members of nested values are never seen from outside.
  EXPECT_EQ(JsonGetValue(R"({"x":[{"k":1}],"y":{"k":2}})", "k"), "");
  // An unterminated string makes the rest the last member.
  EXPECT_EQ(JsonGetValue(R"({"a":1,"b":"open)", "b"), R"("open)");
}

TEST(JsonScan, StringsAndNumbers) {
  const char* json =
      R"({"s":"line\nbreak \u00e9","q":"\q","e":"say \"hi\"","n":"12","i":-17,"f":12.7,)"
      R"("big":99999999999,"neg":-99999999999,"t":true,"z":null,"u":"\u20AC\ud83d\ude00"})";
  EXPECT_EQ(JsonGetString(json, "s"), "line\nbreak \xc3\xa9");
  EXPECT_EQ(JsonGetString(json, "q"), "\\q");
  EXPECT_EQ(JsonGetString(json, "e"), "say \"hi");
  EXPECT_EQ(JsonGetString(json, "u"), "\xe2\x82\xac\xf0\x9f\x98\x80");
  const struct {
    const char* path;
    int32_t value;
  } ints[] = {{"n", 0},           {"i", -17},          {"f", 12}, {"big", 2147483647},
              {"neg", INT32_MIN}, {"t", 0},            {"z", 0},  {"missing", 0}};
  for (const auto& c : ints) EXPECT_EQ(JsonGetInt(json, c.path), c.value) << c.path;
}

TEST(JsonScan, Unescape) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {R"(\"\/\\\b\f\n\r\t)", "\"/\\\b\f\n\r\t"},
      {"end\\", "end"},
      {R"(\u0041\u00E9)", "A\xc3\xa9"},
      {R"(\u 0x4)", "\x04"},      // read as the number parser reads hex
      {R"(\u-001)", "\xef\xbf\xbf"},  // the low 16 bits of -1
      {R"(a\u004)", "a\\u004"},   // fewer than four characters: kept
      {R"(x\u0000y)", "x"},       // U+0000 ends the text
      {R"(\uzzzzA)", ""},         // unreadable: 0, which ends it as well
      {R"(\x)", "\\x"},
  };
  for (const auto& c : cases) EXPECT_EQ(JsonUnescape(c.in), c.out) << c.in;
  EXPECT_EQ(JsonUnescape(nullptr), "");
}

TEST(JsonScan, SplitArray) {
  const struct {
    const char* text;
    std::vector<std::string> elements;
  } cases[] = {
      {R"([{"a":[1,2]}, "x,y" , 3])", {R"({"a":[1,2]})", R"("x,y" )", "3"}},
      {"[]", {}}, {"[ ]", {}}, {"", {}}, {"[1,2,]", {"1", "2"}}, {"[ 1 ]", {"1"}},
      {"[1,,2]", {"1", "", "2"}}, {"[[1,[2]],3]", {"[1,[2]]", "3"}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> list = {"kept"};
    JsonSplitArray(c.text, &list);
    std::vector<std::string> expected = {"kept"};
    expected.insert(expected.end(), c.elements.begin(), c.elements.end());
    EXPECT_EQ(list, expected) << c.text;
  }
  std::vector<std::string> list;
  JsonSplitArray(nullptr, &list);
  EXPECT_TRUE(list.empty());
}

TEST(JsonScan, MembersAndSkips) {
  std::string key, value;
  EXPECT_EQ(JsonSplitMember(R"( "a:b" : {"c":1})", &key, &value), 1);
  EXPECT_EQ(key, "a:b");
  EXPECT_EQ(value, R"( {"c":1})");
  EXPECT_EQ(JsonSplitMember(R"("no colon")", &key, &value), 0);
  EXPECT_EQ(key + value, "");
  EXPECT_EQ(JsonSplitMember(R"("open:)", &key, &value), 0);
  EXPECT_EQ(JsonSplitMember(nullptr, &key, &value), 0);
  bool found = true;
  EXPECT_EQ(JsonFindMember("{}", "a", &found), "");
  EXPECT_FALSE(found);
  EXPECT_EQ(JsonFindMember(R"({"a": 1 })", "A", &found), " 1");
  EXPECT_TRUE(found);

  const char* text = R"(x"a\"b\\"y)";
  EXPECT_EQ(JsonSkipString(text, 2), 9u);
  EXPECT_EQ(JsonSkipString(R"(abc)", 0), kJsonNone);
  EXPECT_EQ(JsonSkipString("a\\", 0), kJsonNone);
  // Strings are skipped; brackets of the other kind are ordinary characters.
  EXPECT_EQ(JsonSkipNested(R"({"}"[}]}x)", '{', '}', 1), 6u);
  EXPECT_EQ(JsonSkipNested(R"({"}"{}}x)", '{', '}', 1), 7u);
  EXPECT_EQ(JsonSkipNested("{{}", '{', '}', 1), kJsonNone);
  EXPECT_EQ(JsonSkipNested("[", '[', ']', 5), kJsonNone);
  // Deep nesting needs no deep stack.
  const std::string deep = std::string(200000, '[') + std::string(200000, ']');
  EXPECT_EQ(JsonSkipNested(deep.c_str(), '[', ']', 1), deep.size());
}

TEST(JsonScan, MatchesPythonJson) {
  std::string out;
  ASSERT_EQ(qp::test::RunProgram({"/usr/bin/python3",
                                  std::string(QP_SOURCE_DIR) + "/tests/base/json_crosscheck.py",
                                  "docs", "300"},
                                 "", &out),
            0);
  std::istringstream lines(out);
  std::string doc;
  int lookups = 0, splits = 0;
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    std::string kind;
    words >> kind;
    if (kind == "doc") {
      std::string hex;
      words >> hex;
      doc = Unhex(hex);
    } else if (kind == "get") {
      std::string path, what, expected;
      words >> path >> what >> expected;
      path = Unhex(path);
      ++lookups;
      if (what == "raw") {
        EXPECT_EQ(Hex(JsonGetValue(doc.c_str(), path.c_str())), expected) << doc << " @ " << path;
      } else if (what == "string") {
        EXPECT_EQ(Hex(JsonGetString(doc.c_str(), path.c_str())), expected) << doc << " @ " << path;
      } else {
        EXPECT_EQ(std::to_string(JsonGetInt(doc.c_str(), path.c_str())), Unhex(expected))
            << doc << " @ " << path;
      }
    } else if (kind == "split") {
      std::string hex;
      words >> hex;
      const std::string array = Unhex(hex);
      std::vector<std::string> expected;
      for (std::string e; words >> e;) expected.push_back(Unhex(e));
      std::vector<std::string> list;
      JsonSplitArray(array.c_str(), &list);
      EXPECT_EQ(list, expected) << array;
      ++splits;
    }
  }
  EXPECT_GT(lookups, 2000);
  EXPECT_GT(splits, 100);
}

}  // namespace
