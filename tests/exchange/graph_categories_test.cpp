// The categories and the follow-up flag of one message over Graph, read
// and written through the client as a host calls it.
#include <gtest/gtest.h>

#include "tests/exchange/support/graph_client_fixture.h"

namespace qp::test {
namespace {

using GraphCategories = GraphEndpointTest;

// The item carries nothing but its id, which is all that the calls below need to address a
// message.
frame::ComPtr<IMailInfo> InfoOf(const char* id) {
  frame::ComPtr<IMailInfo> info;
  EXPECT_EQ(CoCreateInstance(CLSID_MailInfo, nullptr, CLSCTX_ALL, IID_IMailInfo, info.put_void()), S_OK);
  ScriptHost(info.get()).Put("UIDL", Text(id));
  return info;
}

// A null collection leaves c null, and that null goes on to NamesOf.
std::vector<std::string> Names(IDispatch* collection) {
  frame::ComPtr<ICategoryCollection> c;
  if (collection) collection->QueryInterface(IID_ICategoryCollection, c.put_void());
  return NamesOf(c.get());
}

TEST_F(GraphCategories, CategoriesAndTheFlagAreWrittenAndReadBack) {
  HttpExchange setCategories = At("PATCH", "messages/m1", "{}");
  // The body is compared as a whole string: the quote inside the second name has to be escaped,
  // and the names are separated by a comma without a space.
  setCategories.expect.body = [](const std::string& b) { return b == "{\"categories\": [\"Red\",\"Bl\\\"ue\"]}"; };
  HttpExchange setFlag = At("PATCH", "messages/m1", "{}");
  setFlag.expect.body = [](const std::string& b) { return b == "{\"flag\": {\"flagStatus\": \"flagged\"}}"; };
  // The exchanges stand in the order of the calls below. The two category reads send the same
  // request but get different answers; the second has no categories member at all.
  ConnectVia({setCategories, At("GET", "messages/m1/?$select=categories", R"({"id":"m1","categories":["Red","Bl\"ue"]})"),
              At("GET", "messages/m1/?$select=categories", R"({"id":"m1"})"), setFlag,
              At("GET", "messages/m1/?$select=flag", R"({"id":"m1","flag":{"flagStatus":"flagged"}})")});
  frame::ComPtr<IMailInfo> info = InfoOf("m1");
  frame::ComPtr<ICategoryCollection> mine;
  ASSERT_EQ(CoCreateInstance(CLSID_CategoryCollection, nullptr, CLSCTX_ALL, IID_ICategoryCollection, mine.put_void()),
            S_OK);
  // The second name contains a quote, so it has to survive the escaping on the way out and the
  // parsing on the way back.
  for (const char* name : {"Red", "Bl\"ue"}) {
    frame::ComPtr<ICategory> c;
    ASSERT_EQ(CoCreateInstance(CLSID_Category, nullptr, CLSCTX_ALL, IID_ICategory, c.put_void()), S_OK);
    ScriptHost(c.get()).Put("Name", Text(name));
    mine->Add(c.get());
  }
  ASSERT_EQ(Host().Call("SetCategories", {Object(info.get()), Object(mine.get())}), S_OK) << Description();
  Var read;
  ASSERT_EQ(Host().Call("GetCategories", {Object(info.get())}, &read.v), S_OK) << Description();
  EXPECT_EQ(Names(read.v.pdispVal), (std::vector<std::string>{"Red", "Bl\"ue"}));
  Var none;
  // A message without the categories property is not an error: the call returns S_OK and the
  // result yields no names.
  ASSERT_EQ(Host().Call("GetCategories", {Object(info.get())}, &none.v), S_OK) << Description();
  EXPECT_TRUE(Names(none.v.pdispVal).empty());
  ASSERT_EQ(Host().Call("SetFollowUpFlag", {Object(info.get()), Text("flagged")}), S_OK) << Description();
  // Writing the flag also updates the item object. This is checked before the flag is read back,
  // so the value cannot come from the GetFollowUpFlag answer.
  EXPECT_EQ(ScriptHost(info.get()).Get("FollowUpFlag"), "flagged");
  Var flag;
  ASSERT_EQ(Host().Call("GetFollowUpFlag", {Object(info.get())}, &flag.v), S_OK) << Description();
  ASSERT_EQ(V_VT(&flag.v), VT_BSTR);
  // The length comes from the BSTR itself, and the text is converted from UTF-16 to UTF-8 for the
  // comparison.
  EXPECT_EQ(U8(std::u16string(flag.v.bstrVal, SysStringLen(flag.v.bstrVal))), "flagged");
  // An empty result means that the exchanges came as scripted.
  EXPECT_EQ(Finish(), "");
}

}  // namespace
}  // namespace qp::test
