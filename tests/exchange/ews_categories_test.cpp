// Categories and the follow-up flag over Exchange Web Services: the
// GetItem and UpdateItem requests, what the MailInfo becomes, the
// protocol guard, and the EWS category requests of any protocol.
#include <gtest/gtest.h>

#include "exchange/com_text.h"
#include "tests/exchange/support/ews_client_fixture.h"
#include "tests/exchange/support/ews_item_answers.h"

namespace qp::test {
namespace {

using exchange::Bstr;

// Runs category and follow-up flag calls against a scripted server and compares both ends: the
// request text that was sent and the state the MailInfo is left in. SetUp connects and prepares
// one MailInfo. A test then queues an answer, makes the call through the script host or directly
// on the client, and reads the recorded requests. The answer has to be queued before the call that
// consumes it. Since SetUp clears the requests made by Connect, a test finds its own first request
// at index 0.
class EwsCategories : public EwsClientTest {
 protected:
  // The base class goes first because it provides the session and the script used here. An empty
  // folder list is enough for Connect to succeed. The ampersand in the UIDL makes the request
  // bodies show escaping: AAMk&1 has to be sent as AAMk&amp;1.
  void SetUp() override {
    EwsClientTest::SetUp();
    Answer(FindFolderAnswer({}));
    ASSERT_EQ(Connect(), S_OK) << Description();
    Script().requests.clear();
    ASSERT_EQ(CoCreateInstance(CLSID_MailInfo, nullptr, CLSCTX_ALL, IID_IMailInfo, info_.put_void()), S_OK);
    info_->put_UIDL(Bstr("AAMk&1").get());
    info_->put_ChangeKey(Bstr("CQ1").get());
  }
  // Releases the MailInfo while the base fixture is still up, the reverse of the order in SetUp.
  void TearDown() override {
    info_.Reset();
    EwsClientTest::TearDown();
  }
  // The comparison is on the whole text, so attribute order and blanks count too. The version is a
  // parameter because reading categories asks for Exchange2007_SP1 and reading the flag for
  // Exchange2013.
  static std::string GetBody(const std::string& version, const std::string& property) {
    return EnvelopeStart() + "<s:Header><t:RequestServerVersion Version=\"" + version + "\"/></s:Header>" +
           "<s:Body><GetItem xmlns=\"" + kMessagesNs + "\" xmlns:t=\"" + kTypesNs +
           "\"><ItemShape><t:BaseShape>IdOnly</t:BaseShape><t:IncludeMimeContent>false</t:IncludeMimeContent>"
           "<t:AdditionalProperties><t:FieldURI FieldURI=\"" +
           property +
           "\" /></t:AdditionalProperties></ItemShape><ItemIds><t:ItemId Id=\"AAMk&amp;1\" ChangeKey=\"CQ1\" />"
           "</ItemIds></GetItem></s:Body></s:Envelope>";
  }
  // The value goes in unescaped, so callers pass finished XML such as R&amp;D. The two blanks
  // before xmlns and the one before ItemChanges belong to the expected text.
  static std::string UpdateBody(const std::string& version, const std::string& field, const std::string& value) {
    return EnvelopeStart() + "<s:Header><t:RequestServerVersion Version=\"" + version + "\"/></s:Header>" +
           "<s:Body><UpdateItem MessageDisposition=\"SaveOnly\" ConflictResolution=\"AutoResolve\"  xmlns=\"" +
           kMessagesNs +
           "\"> <ItemChanges><t:ItemChange><t:ItemId Id=\"AAMk&amp;1\" ChangeKey=\"CQ1\" /><t:Updates>"
           "<t:SetItemField><t:FieldURI FieldURI=\"" +
           field + "\"/><t:Message>" + value +
           "</t:Message></t:SetItemField></t:Updates></t:ItemChange></ItemChanges></UpdateItem></s:Body>"
           "</s:Envelope>";
  }
  // Reads each name through IDispatch, as a script would. The length starts at 0, so a collection
  // that reports none gives an empty vector.
  std::vector<std::string> Names(ICategoryCollection* categories) {
    std::vector<std::string> names;
    LONG length = 0;
    categories->get_Length(&length);
    for (LONG i = 0; i < length; ++i) {
      frame::ComPtr<ICategory> category;
      categories->Item(i, category.put());
      names.push_back(ScriptHost(category.get()).Get("Name"));
    }
    return names;
  }
  // Fetches the collection anew on each call, so the result is what the MailInfo holds now and not
  // a collection the test kept from earlier.
  std::vector<std::string> OwnNames() {
    frame::ComPtr<ICategoryCollection> own;
    info_->get_Categories(own.put());
    return Names(own.get());
  }
  // An empty list of names gives an empty collection, not a null pointer; the two differ, as an
  // empty one clears the categories and a null one is refused. EXPECT is used because ASSERT
  // cannot return from a function with a result.
  frame::ComPtr<ICategoryCollection> Collection(const std::vector<std::string>& names) {
    frame::ComPtr<ICategoryCollection> collection;
    EXPECT_EQ(CoCreateInstance(CLSID_CategoryCollection, nullptr, CLSCTX_ALL, IID_ICategoryCollection,
                               collection.put_void()),
              S_OK);
    for (const std::string& name : names) {
      frame::ComPtr<ICategory> category;
      CoCreateInstance(CLSID_Category, nullptr, CLSCTX_ALL, IID_ICategory, category.put_void());
      category->put_Name(Bstr(name).get());
      collection->Add(category.get());
    }
    return collection;
  }
  frame::ComPtr<IMailInfo> info_;
};

using V = std::vector<std::string>;

// The element name carries its prefix and serves as start and end tag; the content is raw XML. The
// id and change key differ from those SetUp gives the MailInfo.
std::string ItemWith(const std::string& element, const std::string& content) {
  return "<" + element + "><t:ItemId Id=\"AAMk1\" ChangeKey=\"CQ2\"/>" + content + "</" + element + ">";
}

TEST_F(EwsCategories, ReadingCategoriesFillsTheResultAndTheMailInfo) {
  // A category already in place shows that reading replaces the old names and does not add to
  // them.
  info_->put_Categories(Collection({"Old"}).get());
  Answer(GetItemAnswer({ItemWith("t:Message", "<t:Categories><t:String>Red &amp; Blue</t:String>"
                                              "<t:String>Green</t:String></t:Categories>")}));
  Var out;
  ASSERT_EQ(session_.host->Call("GetCategories", {Object(info_.get())}, &out.v), S_OK) << Description();
  EXPECT_EQ(Script().requests[0].body, GetBody("Exchange2007_SP1", "item:Categories"));
  EXPECT_EQ(WellFormed(Script().requests[0].body), "");
  frame::ComPtr<ICategoryCollection> result;
  out.v.pdispVal->QueryInterface(IID_ICategoryCollection, result.put_void());
  EXPECT_EQ(Names(result.get()), (V{"Red & Blue", "Green"}));
  EXPECT_EQ(OwnNames(), (V{"Red & Blue", "Green"}));

  // A post item reads the same; one without categories empties them.
  Answer(GetItemAnswer({ItemWith("t:PostItem", "")}));
  // An item without a Categories element is a success with an empty result, and it clears the two
  // names left by the first read.
  frame::ComPtr<ICategoryCollection> none;
  ASSERT_EQ(session_.client->GetCategories(info_.get(), none.put()), S_OK) << Description();
  EXPECT_EQ(Names(none.get()), V{});
  EXPECT_EQ(OwnNames(), V{});
}

TEST_F(EwsCategories, SettingCategoriesSendsThemAndKeepsTheHostsObjects) {
  frame::ComPtr<ICategoryCollection> given = Collection({"R&D", "<Team>"});
  Answer(SuccessAnswer("UpdateItem"));
  ASSERT_EQ(session_.host->Call("SetCategories", {Object(info_.get()), Object(given.get())}), S_OK) << Description();
  EXPECT_EQ(Script().requests[0].body,
            UpdateBody("Exchange2007_SP1", "item:Categories",
                       "<t:Categories><t:String>R&amp;D</t:String><t:String>&lt;Team&gt;</t:String></t:Categories>"));
  EXPECT_EQ(WellFormed(Script().requests[0].body), "");
  EXPECT_EQ(OwnNames(), (V{"R&D", "<Team>"}));
  // The MailInfo keeps the change key it had before the update.
  EXPECT_EQ(ScriptHost(info_.get()).Get("ChangeKey"), "CQ1");

  // An empty collection is still sent, as an empty Categories element. The requests were not
  // cleared in between, so this one is at index 1.
  Answer(SuccessAnswer("UpdateItem"));
  ASSERT_EQ(session_.client->SetCategories(info_.get(), Collection({}).get()), S_OK) << Description();
  EXPECT_NE(Script().requests[1].body.find("<t:Message><t:Categories></t:Categories></t:Message>"), std::string::npos);
  EXPECT_EQ(OwnNames(), V{});
}

TEST_F(EwsCategories, TheFollowUpFlagIsReadAndSet) {
  Answer(GetItemAnswer({ItemWith("t:Message", "<t:Flag><t:FlagStatus>Complete</t:FlagStatus></t:Flag>")}));
  Var out;
  ASSERT_EQ(session_.host->Call("GetFollowUpFlag", {Object(info_.get())}, &out.v), S_OK) << Description();
  EXPECT_EQ(Script().requests[0].body, GetBody("Exchange2013", "item:Flag"));
  // The MailInfo's own spelling.
  EXPECT_EQ(ScriptHost(info_.get()).Get("FollowUpFlag"), "complete");
  // The flag comes back twice, as the call's result and in the MailInfo, both in lower case
  // although the server wrote Complete.
  ASSERT_EQ(V_VT(&out.v), VT_BSTR);
  EXPECT_EQ(BstrToString(out.v.bstrVal, 65001), "complete");

  Answer(SuccessAnswer("UpdateItem"));
  // Case is converted on the way out as well: flagged is sent as Flagged, while the MailInfo keeps
  // the lower-case form.
  ASSERT_EQ(session_.host->Call("SetFollowUpFlag", {Object(info_.get()), Text("flagged")}), S_OK) << Description();
  EXPECT_EQ(Script().requests[1].body,
            UpdateBody("Exchange2013", "item:Flag", "<t:Flag><t:FlagStatus>Flagged</t:FlagStatus></t:Flag>"));
  EXPECT_EQ(WellFormed(Script().requests[1].body), "");
  EXPECT_EQ(ScriptHost(info_.get()).Get("FollowUpFlag"), "flagged");
}

TEST_F(EwsCategories, FailuresLeaveTheMailInfoAsItWas) {
  info_->put_Categories(Collection({"Keep"}).get());
  struct Case {
    std::string answer;
    std::string description;
  };
  // One answer is a proper response carrying an error code, the other is a web page with no
  // response in it. Both have to fail before the MailInfo is touched, so Keep survives each round.
  for (const Case& c : std::vector<Case>{
           {ErrorAnswer("UpdateItem", "ErrorItemNotFound", "The specified object was not found in the store."),
            "ErrorItemNotFound The specified object was not found in the store."},
           {HtmlLoginPage(), "Invalid XML Parser error"}}) {
    SCOPED_TRACE(c.description);
    Answer(c.answer);
    EXPECT_EQ(session_.client->SetCategories(info_.get(), Collection({"New"}).get()), DISP_E_EXCEPTION);
    EXPECT_EQ(Description(), c.description);
    EXPECT_EQ(OwnNames(), V{"Keep"});
  }
  // A null collection is refused as an invalid parameter, Windows error 87, and the description
  // names the argument.
  EXPECT_EQ(session_.host->Call("SetCategories", {Object(info_.get()), Object(nullptr)}), DISP_E_EXCEPTION);
  EXPECT_NE(session_.host->description.find("NativeErrorCode: 87 oCategories"), std::string::npos)
      << session_.host->description;
  // Built by hand to have the right type, VT_BSTR, with a null pointer inside; the refusal is
  // therefore about the value and not about a type mismatch.
  VARIANT nullText;
  VariantInit(&nullText);
  V_VT(&nullText) = VT_BSTR;
  nullText.bstrVal = nullptr;
  EXPECT_EQ(session_.host->Call("SetFollowUpFlag", {Object(info_.get()), nullText}), DISP_E_EXCEPTION);
  EXPECT_NE(session_.host->description.find("NativeErrorCode: 87 FollowUpFlag"), std::string::npos);
}

TEST_F(EwsCategories, TheEwsCategoryRequestsGoOutWhateverTheProtocol) {
  frame::ComPtr<IMailServer> current;
  ASSERT_EQ(session_.client->get_CurrentMailServer(current.put()), S_OK);
  // The protocol is changed on the server object the client already holds, after Connect, so the
  // calls below run with a setting other than the one used to connect.
  ScriptHost(current.get()).Put("Protocol", Long(4));
  Answer(GetItemAnswer({ItemWith("t:Message", "<t:Categories><t:String>Blue</t:String></t:Categories>")}));
  frame::ComPtr<ICategoryCollection> read;
  ASSERT_EQ(session_.client->GetEWSCategories(info_.get(), read.put()), S_OK) << Description();
  EXPECT_EQ(Names(read.get()), V{"Blue"});
  EXPECT_EQ(Script().requests[0].url, "http://mail.example.com/ews/exchange.asmx");
  Answer(SuccessAnswer("UpdateItem"));
  ASSERT_EQ(session_.host->Call("UpdateEWSCategories", {Object(info_.get()), Object(Collection({"Red"}).get())}), S_OK)
      << Description();
  // One request for the read and one for the update; the changed protocol adds none.
  EXPECT_EQ(Script().requests.size(), 2u);
  EXPECT_EQ(OwnNames(), V{"Red"});
}

}  // namespace
}  // namespace qp::test
