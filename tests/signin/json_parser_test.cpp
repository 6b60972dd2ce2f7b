// SimpleJsonParser and SimpleJsonArray as a host calls them: the lookup
// and split rules, python3's json module as the reference on generated
// documents, and base64url round trips.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "tests/base/mime_crosscheck.h"
#include "tests/signin/support/signin_host.h"
#include "tests/signin/support/uidl_host.h"

namespace {

using qp::test::Bstr;
using qp::test::Taken;

// Calls the parser and the array object through their COM interfaces and compares the text that
// comes back, as UTF-8, with tables or with what python printed. Get and Number take a pointer to
// an interface method, so one table row can run through several getters of the same shape, and
// Split copies a parsed array into a vector that compares in one step. All of them use the parser
// that SetUp makes anew for each test.
class JsonParserTest : public qp::test::UidlHost {
 protected:
  void SetUp() override {
    UidlHost::SetUp();
    parser_ = Make<ISimpleJsonParser>(CLSID_SimpleJsonParser, IID_ISimpleJsonParser);
    ASSERT_TRUE(parser_);
  }
  // The parser is released while the base host is still up.
  void TearDown() override {
    parser_.Reset();
    UidlHost::TearDown();
  }
  using TextGetter = HRESULT (STDMETHODCALLTYPE ISimpleJsonParser::*)(BSTR, BSTR, BSTR*);
  using LongGetter = HRESULT (STDMETHODCALLTYPE ISimpleJsonParser::*)(BSTR, BSTR, LONG*);
  // A key that is not found must also give S_OK, with empty text, so the result code alone never
  // tells a miss from an empty value.
  std::string Get(TextGetter get, const std::string& json, const char* key) {
    BSTR out = nullptr;
    EXPECT_EQ((parser_.get()->*get)(Bstr(json), Bstr(key), &out), S_OK);
    return Taken(out);
  }
  LONG Number(LongGetter get, const std::string& json, const char* key) {
    // No table row expects -99, so a getter that returns S_OK without writing its result shows up
    // as a mismatch.
    LONG out = -99;
    EXPECT_EQ((parser_.get()->*get)(Bstr(json), Bstr(key), &out), S_OK);
    return out;
  }
  std::vector<std::string> Split(const std::string& json) {
    qp::frame::ComPtr<ISimpleJsonArray> array;
    EXPECT_EQ(parser_->ParseArray(Bstr(json), array.put()), S_OK);
    std::vector<std::string> out;
    LONG count = 0;
    // EXPECT_EQ does not stop the function, so a null array must leave here before it is used; no
    // expected list holds this marker, and the caller's comparison fails too.
    if (!array) return {"(no array)"};
    array->get_Count(&count);
    for (LONG i = 0; i < count; ++i) {
      BSTR item = nullptr;
      array->Item(i, &item);
      out.push_back(Taken(item));
    }
    return out;
  }
  qp::frame::ComPtr<ISimpleJsonParser> parser_;
};

TEST_F(JsonParserTest, LookupsFollowTheScannerRules) {
  const std::string doc = R"({"A":{"b":"x\"y\u00e9"},"n":"42","m":-7,"t":true,"u":"TRUE","s":"a\/b"})";
  struct Case {
    // A path with ':' between levels, matched without regard to case: "a:b" and "A:B" both reach
    // "b" inside "A". An empty path finds nothing.
    const char* key;
    // The value as it stands in the document, with quotes and escapes kept.
    const char* raw;
    // The value without its outer quotes and with escapes decoded. Decoding runs over an object's
    // text as well, so the row for "a" gives text that is no longer valid JSON.
    const char* text;
    // Quotes do not matter here: "42" in quotes reads as 42. Values that are no number give 0.
    LONG number;
    // 1 for true, bare or quoted and in any case; the numbers 42 and -7 give 0.
    LONG flag;
  } cases[] = {
      {"a:b", R"("x\"y\u00e9")", "x\"y\xc3\xa9", 0, 0},
      {"A:B", R"("x\"y\u00e9")", "x\"y\xc3\xa9", 0, 0},
      {"a", R"({"b":"x\"y\u00e9"})", "{\"b\":\"x\"y\xc3\xa9\"}", 0, 0},
      {"n", "\"42\"", "42", 42, 0},
      {"m", "-7", "-7", -7, 0},
      {"t", "true", "true", 0, 1},
      {"U", "\"TRUE\"", "TRUE", 0, 1},
      {"s", R"("a\/b")", "a/b", 0, 0},
      {"missing", "", "", 0, 0},
      {"", "", "", 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Get(&ISimpleJsonParser::GetJsonValue, doc, c.key), c.raw) << c.key;
    EXPECT_EQ(Get(&ISimpleJsonParser::GetStringValue, doc, c.key), c.text) << c.key;
    EXPECT_EQ(Number(&ISimpleJsonParser::GetIntValue, doc, c.key), c.number) << c.key;
    EXPECT_EQ(Number(&ISimpleJsonParser::GetBoolValue, doc, c.key), c.flag) << c.key;
  }
  EXPECT_EQ(Number(&ISimpleJsonParser::GetIntValue, R"({"a":"abc"})", "a"), 0);
  EXPECT_EQ(Get(&ISimpleJsonParser::GetJsonValue, "", "a"), "");
}

TEST_F(JsonParserTest, ArraysSplitIntoRawElements) {
  struct Case {
    const char* json;
    // Only commas at the top level split, so [2,3] inside the object stays whole. Blanks before a
    // comma stay with the element ("a" keeps one), those before the closing bracket go. Outer
    // brackets may be missing, "1,,2" keeps its empty middle element, and an unclosed string runs
    // to the end.
    std::vector<std::string> elements;
  } cases[] = {
      {R"(["a" , "b\"c"])", {"\"a\" ", "\"b\\\"c\""}},
      {R"( [ {"x":1,"y":[2,3]}, 4 ] )", {R"({"x":1,"y":[2,3]})", "4"}},
      {"[]", {}},
      {"  ", {}},
      {"1,2", {"1", "2"}},
      {"[1,,2]", {"1", "", "2"}},
      {R"(["open)", {"\"open"}},
  };
  for (const Case& c : cases) EXPECT_EQ(Split(c.json), c.elements) << c.json;
}

TEST_F(JsonParserTest, TrimRemovesTheGivenBytesAtBothEnds) {
  struct Case {
    const char* source;
    // A set of single characters, not a prefix or suffix: with quote and space in it, the trailing
    // space goes first and then the quote before it. An empty or null set removes nothing.
    const char* set;
    const char* out;
  } cases[] = {{"\"quoted\" ", "\" ", "quoted"}, {"xx", "", "xx"}, {"  ", " ", ""}, {"abc", nullptr, "abc"}};
  for (const Case& c : cases) {
    BSTR out = nullptr;
    EXPECT_EQ(parser_->Trim(Bstr(c.source), Bstr(c.set), &out), S_OK);
    EXPECT_EQ(Taken(out), c.out) << c.source;
  }
}

TEST_F(JsonParserTest, Base64UrlRoundTripsEveryLength) {
  for (std::string text : {"a", "ab", "abc", "abcd", "\xe4\xb8\xad\xf0\x9f\x98\x80?>", "?\?>>~~~"}) {
    BSTR encoded = nullptr, decoded = nullptr;
    EXPECT_EQ(parser_->JwtBase64UrlEncode(Bstr(text), &encoded), S_OK);
    const std::string url = Taken(encoded);
    // Padding must be gone as well: "a" is "YQ==" in plain base64 and "YQ" here.
    EXPECT_EQ(url.find_first_of("=+/"), std::string::npos) << url;
    EXPECT_EQ(parser_->JwtBase64UrlDecode(Bstr(url), &decoded), S_OK);
    EXPECT_EQ(Taken(decoded), text);
  }
  for (auto method : {&ISimpleJsonParser::JwtBase64UrlEncode, &ISimpleJsonParser::JwtBase64UrlDecode}) {
    // Leaves a non-null value in out, so the null check below passes only if the method writes its
    // result for null input too.
    BSTR out = SysAllocString(u"stale");
    SysFreeString(out);
    EXPECT_EQ((parser_.get()->*method)(nullptr, &out), S_OK);
    EXPECT_EQ(out, nullptr);
  }
}

TEST_F(JsonParserTest, ArrayObjectKeepsCopiesAndIgnoresBadIndexes) {
  auto array = Make<ISimpleJsonArray>(CLSID_SimpleJsonArray, IID_ISimpleJsonArray);
  array->Add(Bstr("one"));
  array->Add(nullptr);
  array->Add(Bstr("two"));
  array->RemoveAt(-1);
  // The null was not added, so the valid indexes are 0 and 1 and both removals do nothing. Had it
  // been kept, this call would drop "two" and the count would still be 2; the read of item 0
  // further down tells the two apart.
  array->RemoveAt(2);
  LONG count = 0, length = 0;
  array->get_Count(&count);
  array->get_Length(&length);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(length, 2);
  for (LONG bad : {-1, 2}) {
    BSTR item = SysAllocString(u"x");
    SysFreeString(item);
    array->Item(bad, &item);
    EXPECT_EQ(item, nullptr);
  }
  // Later elements move down: "two" goes from index 1 to 0.
  array->RemoveAt(0);
  BSTR item = nullptr;
  array->Item(0, &item);
  EXPECT_EQ(Taken(item), "two");
  array->Clear();
  array->get_Count(&count);
  EXPECT_EQ(count, 0);
}

// Documents generated with python's json module, on which the scanner's
// rules (first match, raw text) and python agree.
TEST_F(JsonParserTest, AgreesWithPythonJson) {
  std::string out;
  ASSERT_EQ(qp::test::RunProgram({"/usr/bin/python3", std::string(QP_SOURCE_DIR) + "/tests/base/json_crosscheck.py",
                                  "docs", "150"},
                                 "", &out),
            0);
  std::istringstream lines(out);
  // Both carry over from line to line: a "doc" line sets the document for the lookups after it,
  // and a "raw" line must come before the number line of the same path.
  std::string doc, lastRaw;
  int checked = 0;
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    std::string kind, first, what, expected;
    // Documents, paths and values come as hex, so blanks inside them cannot break the split into
    // words.
    words >> kind >> first;
    if (kind == "doc") {
      doc = qp::test::Unhex(first);
      continue;
    }
    if (kind == "split") {
      std::vector<std::string> elements;
      for (std::string e; words >> e;) elements.push_back(qp::test::Unhex(e));
      EXPECT_EQ(Split(qp::test::Unhex(first)), elements);
      continue;
    }
    words >> what >> expected;
    const std::string path = qp::test::Unhex(first), want = qp::test::Unhex(expected);
    // Counts lookup lines, including number lines skipped below for quoted values.
    ++checked;
    if (what == "raw") {
      lastRaw = want;
      EXPECT_EQ(Get(&ISimpleJsonParser::GetJsonValue, doc, path.c_str()), want) << doc << " @ " << path;
    } else if (what == "string") {
      EXPECT_EQ(Get(&ISimpleJsonParser::GetStringValue, doc, path.c_str()), want) << doc << " @ " << path;
    } else if (lastRaw.empty() || lastRaw.front() != '"') {
      // Strings lose their quotes before they are read as numbers; python reads none.
      EXPECT_EQ(std::to_string(Number(&ISimpleJsonParser::GetIntValue, doc, path.c_str())), want)
          << doc << " @ " << path;
    }
  }
  // Without this a script that printed little or nothing would pass.
  EXPECT_GT(checked, 1000);
}

}  // namespace
