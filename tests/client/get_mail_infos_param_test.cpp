// GetMailInfosParamType early-bound: defaults, when ValueChanged goes up,
// that each setter changes only its own field, and Reset.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>

#include "QuillpostObj.h"
#include "client/get_mail_infos_param.h"
#include "frame/com_ptr.h"
#include "tests/support/test_support.h"

namespace {

using qp::frame::ComPtr;
using qp::test::U16;
using qp::test::U8;
using Param = IGetMailInfosParamType;
using TextGet = HRESULT (STDMETHODCALLTYPE Param::*)(BSTR*);
using TextPut = HRESULT (STDMETHODCALLTYPE Param::*)(BSTR);

// A getter and setter pair as member pointers, so that one loop can drive every text property
// through the interface.
struct TextField {
  TextGet get;
  TextPut put;
};

// The map sorts by name, and State prints in that order, so the expected text in kDefaults has to
// be alphabetical. A property added here needs its entry there too.
const std::map<std::string, TextField> kTexts = {
    {"SeqRange", {&Param::get_SeqRange, &Param::put_SeqRange}},
    {"UIDRange", {&Param::get_UIDRange, &Param::put_UIDRange}},
    {"SenderContains", {&Param::get_SenderContains, &Param::put_SenderContains}},
    {"ToContains", {&Param::get_ToContains, &Param::put_ToContains}},
    {"CcContains", {&Param::get_CcContains, &Param::put_CcContains}},
    {"ToOrCcContains", {&Param::get_ToOrCcContains, &Param::put_ToOrCcContains}},
    {"SubjectContains", {&Param::get_SubjectContains, &Param::put_SubjectContains}},
    {"BodyContains", {&Param::get_BodyContains, &Param::put_BodyContains}},
    {"SubjectOrBodyContains", {&Param::get_SubjectOrBodyContains, &Param::put_SubjectOrBodyContains}},
    {"CategoryFilter", {&Param::get_CategoryFilter, &Param::put_CategoryFilter}},
    {"FollowUpFlag", {&Param::get_FollowUpFlag, &Param::put_FollowUpFlag}},
    {"HeaderContains", {&Param::get_HeaderContains, &Param::put_HeaderContains}},
};

ComPtr<Param> NewParam() {
  ComPtr<Param> param;
  EXPECT_EQ(qp::frame::CreateObject<CGetMailInfosParamType>(nullptr, IID_IGetMailInfosParamType, param.put_void()),
            S_OK);
  return param;
}

// An empty property must come back as an allocated empty string. A null is reported as a failure
// and shown as "(null)", so it can't pass for an empty value.
std::string Text(Param* p, const std::string& name) {
  BSTR text = nullptr;
  EXPECT_EQ((p->*kTexts.at(name).get)(&text), S_OK);
  EXPECT_NE(text, nullptr) << name << " is never null";
  std::string out = text ? U8(text) : "(null)";
  SysFreeString(text);
  return out;
}

// A null value is passed on as a null BSTR, which is a different input from "". SysFreeString
// accepts null, so both paths end alike.
void SetText(Param* p, const std::string& name, const char* value) {
  BSTR text = value ? SysAllocString(U16(value).c_str()) : nullptr;
  EXPECT_EQ((p->*kTexts.at(name).put)(text), S_OK);
  SysFreeString(text);
}

// The flag starts at 7, which is neither VARIANT_TRUE nor VARIANT_FALSE, so a getter that leaves
// it alone or stores a plain 1 fails the check.
bool Changed(Param* p) {
  VARIANT_BOOL flag = 7;
  EXPECT_EQ(p->get_ValueChanged(&flag), S_OK);
  EXPECT_TRUE(flag == VARIANT_TRUE || flag == VARIANT_FALSE);
  return flag == VARIANT_TRUE;
}

// Every field as one line, for comparing whole states.
std::string State(Param* p) {
  // The dates start at -1 so that a getter which writes nothing doesn't look like the default of
  // 0.
  LONG options = 0;
  DATE since = -1, before = -1;
  p->get_GetMailInfosOptions(&options);
  p->get_DateRangeSINCE(&since);
  p->get_DateRangeBEFORE(&before);
  std::string out = "options=" + std::to_string(options) + " since=" + std::to_string(since) +
                    " before=" + std::to_string(before);
  for (const auto& [name, field] : kTexts) out += " " + name + "=" + Text(p, name);
  return out;
}

// std::to_string prints a double with six decimals, hence 0.000000. ValueChanged is not part of
// this text and is checked separately through Changed.
const char kDefaults[] =
    "options=1 since=0.000000 before=0.000000 BodyContains= CategoryFilter= CcContains= FollowUpFlag= "
    "HeaderContains= SenderContains= SeqRange=1:* SubjectContains= SubjectOrBodyContains= ToContains= "
    "ToOrCcContains= UIDRange=1:*";

TEST(GetMailInfosParamType, NewObjectHoldsTheDefaults) {
  ComPtr<Param> p = NewParam();
  EXPECT_EQ(State(p.get()), kDefaults);
  EXPECT_FALSE(Changed(p.get()));
  void* none = nullptr;
  // The object must not claim rich error support, so a caller has only the HRESULT to go by.
  EXPECT_EQ(p->QueryInterface(IID_ISupportErrorInfo, &none), E_NOINTERFACE);
}

TEST(GetMailInfosParamType, WhatRaisesValueChanged) {
  struct Case {
    const char* what;
    std::function<void(Param*)> act;
    bool changed;
  };
  // The options setter compares with the old value, but a text setter raises the flag even for
  // identical text. The date setters never raise it here. Writing the flag itself counts as true
  // for VARIANT_TRUE (-1) only, so putting 1 lowers a flag that was up.
  const Case kCases[] = {
      {"options unchanged", [](Param* p) { p->put_GetMailInfosOptions(1); }, false},
      {"options changed", [](Param* p) { p->put_GetMailInfosOptions(2); }, true},
      {"same subject text", [](Param* p) { SetText(p, "SubjectContains", ""); }, true},
      {"null text", [](Param* p) { SetText(p, "SeqRange", nullptr); }, true},
      {"CategoryFilter", [](Param* p) { SetText(p, "CategoryFilter", "Red"); }, true},
      {"SINCE", [](Param* p) { p->put_DateRangeSINCE(46000.5); }, false},
      {"BEFORE", [](Param* p) { p->put_DateRangeBEFORE(46001); }, false},
      {"Reset", [](Param* p) { p->Reset(); }, true},
      {"put 1", [](Param* p) { p->put_ValueChanged(1); }, false},
      {"put -1", [](Param* p) { p->put_ValueChanged(VARIANT_TRUE); }, true},
      {"put 1 after -1", [](Param* p) { p->put_ValueChanged(VARIANT_TRUE); p->put_ValueChanged(1); }, false},
      {"text then cleared", [](Param* p) { SetText(p, "ToContains", "x"); p->put_ValueChanged(0); }, false},
  };
  for (const Case& c : kCases) {
    // A new object for each case keeps a flag raised by one from leaking into the next.
    ComPtr<Param> p = NewParam();
    c.act(p.get());
    EXPECT_EQ(Changed(p.get()), c.changed) << c.what;
  }
}

TEST(GetMailInfosParamType, EachSetterChangesOnlyItsField) {
  for (const auto& [name, field] : kTexts) {
    ComPtr<Param> p = NewParam();
    std::string expected = State(p.get());
    std::string old = name + "=" + Text(p.get(), name);
    // find takes the first hit, which is the right one because of the sorting: "BodyContains="
    // stands before "SubjectOrBodyContains=", and "CcContains=" before "ToOrCcContains=". For
    // SeqRange the piece "SeqRange=1:*" becomes "SeqRange=value of SeqRange", and all else must
    // stay equal.
    expected.replace(expected.find(old), old.size(), name + "=value of " + name);
    SetText(p.get(), name, ("value of " + name).c_str());
    EXPECT_EQ(State(p.get()), expected) << name;
    // Null is accepted and reads back as empty; it does not bring back a default such as "1:*".
    SetText(p.get(), name, nullptr);
    EXPECT_EQ(Text(p.get(), name), "") << name;
  }
}

TEST(GetMailInfosParamType, ResetKeepsCategoryFilterAndFollowUpFlag) {
  ComPtr<Param> p = NewParam();
  for (const auto& [name, field] : kTexts) SetText(p.get(), name, "x");
  p->put_GetMailInfosOptions(GetMailInfosUnreadOnly | GetMailInfosDateRange);
  p->put_DateRangeSINCE(46000);
  p->put_DateRangeBEFORE(46010);
  // The setters above raised the flag. It is lowered here so that the last check can only be met
  // by Reset raising it.
  p->put_ValueChanged(0);
  EXPECT_EQ(p->Reset(), S_OK);
  std::string expected = kDefaults;
  for (const char* kept : {"CategoryFilter=", "FollowUpFlag="}) {
    // An "x" is put behind the two names whose values survive. All other fields must be back at
    // their defaults, the ranges at "1:*" and both dates at 0.
    expected.replace(expected.find(kept), std::string(kept).size(), std::string(kept) + "x");
  }
  EXPECT_EQ(State(p.get()), expected);
  EXPECT_TRUE(Changed(p.get()));
}

}  // namespace
