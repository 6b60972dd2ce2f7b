/*
 * Checks how a native error code turns into stored text and then into a COM status with error
 * information for the calling thread. An ErrorRecord keeps the code and text of its latest
 * failure, and ReportError publishes them under the name registered for a class. RaiseLiteralError
 * publishes a fixed text without any record. TakeErrorInfo reads back what was published and must
 * follow the raise directly, because reading removes it from the thread. The source name appears
 * only after RegisterProgId has written it to the registry.
 */
#include "base/error_record.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/com/activation.h"
#include "platform/registry/registry.h"
#include "platform/sys/codepage.h"
#include "platform/sys/errortext.h"
#include "tests/support/test_support.h"

namespace {

using qp::test::U16;
using qp::test::U8;

// These bytes must match the key string in RegisterProgId, where the last eight appear as
// 0102-030405060708.
constexpr CLSID kRegistered = {0x1A2B3C4D, 0x1111, 0x2222, {1, 2, 3, 4, 5, 6, 7, 8}};
constexpr CLSID kUnregistered = {0x5E6F7A8B, 0x3333, 0x4444, {8, 7, 6, 5, 4, 3, 2, 1}};
constexpr char16_t kProgId[] = u"QuillpostObj.Tools.1";

void RegisterProgId() {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, u"CLSID\\{1A2B3C4D-1111-2222-0102-030405060708}\\ProgID",
                            0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  // The null value name writes the key's default value, and sizeof counts the terminator, as
  // REG_SZ expects.
  RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(kProgId), sizeof(kProgId));
  RegCloseKey(key);
}

struct Raised {
  std::u16string source;
  std::u16string description;
  bool present = false;
};

Raised TakeErrorInfo() {
  Raised r;
  IErrorInfo* info = nullptr;
  // GetErrorInfo hands the object over and clears it from the thread, so a second call finds
  // nothing and present stays false.
  if (GetErrorInfo(0, &info) != S_OK || !info) return r;
  r.present = true;
  BSTR text = nullptr;
  if (SUCCEEDED(info->GetSource(&text)) && text) r.source = text;
  SysFreeString(text);
  // The pointer was just freed. Resetting it keeps a failing GetDescription from leading to a
  // second free of the same string.
  text = nullptr;
  if (SUCCEEDED(info->GetDescription(&text)) && text) r.description = text;
  SysFreeString(text);
  GUID guid{};
  info->GetGUID(&guid);
  EXPECT_EQ(guid, GUID_NULL);
  info->Release();
  return r;
}

TEST(ErrorRecord, CodesToStatusesAndTexts) {
  // The table's row for 59999 expects the code line alone, which holds only while the system has
  // no text for that code.
  ASSERT_EQ(qp::sys::SystemErrorText(59999), "") << "needs a code without a system text";
  const struct {
    DWORD code;
    const char* label;
    uint32_t status;
    const char* line;
  } cases[] = {
      {87, "[FileName]", 0x80070057, "NativeErrorCode: 87 [FileName]\r\n"},
      {1223, nullptr, 0x800704C7, "NativeErrorCode: 1223\r\n"},
      {10060, nullptr, 0x8007274C, "NativeErrorCode: 10060\r\n"},
      {0x80092004, nullptr, 0x80092004, "NativeErrorCode: -2146885628\r\n"},
      {0, nullptr, 0x80070000, "NativeErrorCode: 0\r\n"},
      {59999, "[DATA]", 0x8007EA5F, "NativeErrorCode: 59999 [DATA]\r\n"},
      // a positive status never comes back as success
      {0x10000, nullptr, 0x80010000, "NativeErrorCode: 65536\r\n"},
  };
  RegisterProgId();
  for (const auto& c : cases) {
    ErrorRecord record;
    record.SetNativeError(c.code, c.label);
    // The system's wording varies, so it is asked for at run time, and only the line that the
    // record adds is spelled out in the table.
    const std::string expected = qp::sys::SystemErrorText(c.code) + c.line;
    EXPECT_EQ(record.Code(), c.code);
    EXPECT_EQ(record.Text(), expected);
    EXPECT_EQ(ErrorRecord::FormatNativeError(c.code, c.label), expected);
    // Small codes go into the low half of 0x8007xxxx: 87 is 57 hex, giving 0x80070057, and even 0
    // becomes a failure. A code with the top bit set passes unchanged and is printed as a signed
    // number. 65536 gets only the top bit, giving 0x80010000.
    EXPECT_EQ(static_cast<uint32_t>(record.ReportError(kRegistered)), c.status) << c.code;
    const Raised raised = TakeErrorInfo();
    ASSERT_TRUE(raised.present);
    EXPECT_EQ(raised.description, U16(expected.c_str()));
    EXPECT_EQ(raised.source, kProgId);
  }
  // Without this, empty system texts would let the comparisons above pass with no prefix checked.
  EXPECT_NE(qp::sys::SystemErrorText(87), "") << "87 is expected to have a system text";
}

TEST(ErrorRecord, UnregisteredClassRaisesWithoutSource) {
  ErrorRecord record;
  record.SetNativeError(87, "[StoreName]");
  // E_INVALIDARG is the same value as 0x80070057, the status for 87. A class without a ProgID
  // loses only the source name; the status and description still arrive.
  EXPECT_EQ(record.ReportError(kUnregistered), E_INVALIDARG);
  const Raised raised = TakeErrorInfo();
  ASSERT_TRUE(raised.present);
  EXPECT_EQ(raised.source, u"");
  EXPECT_EQ(U8(raised.description), record.Text());
}

TEST(ErrorRecord, SecondFailureReplacesTheFirst) {
  ErrorRecord record;
  EXPECT_EQ(record.Text(), "");
  record.SetNativeError(87, "[FileName]");
  // The second call passes no label, so a leftover "[FileName]" would show that texts were
  // appended rather than replaced.
  record.SetNativeError(1223);
  EXPECT_EQ(record.Code(), 1223u);
  EXPECT_EQ(record.Text(), ErrorRecord::FormatNativeError(1223));
  EXPECT_EQ(record.Text().find("[FileName]"), std::string::npos);
}

TEST(ErrorRecord, LiteralRaiseLeavesTheRecordAlone) {
  RegisterProgId();
  ErrorRecord record;
  record.SetNativeError(87, "[PFXFile]");
  const std::string before = record.Text();
  // Without a third argument the status is DISP_E_EXCEPTION; a status given explicitly, as with
  // E_FAIL below, is returned as it is.
  EXPECT_EQ(RaiseLiteralError(kRegistered, "Invalid certificate!"), DISP_E_EXCEPTION);
  Raised raised = TakeErrorInfo();
  EXPECT_EQ(raised.description, u"Invalid certificate!");
  EXPECT_EQ(raised.source, kProgId);
  EXPECT_EQ(record.Code(), 87u);
  EXPECT_EQ(record.Text(), before);

  EXPECT_EQ(RaiseLiteralError(kRegistered, "Bad Encrypted Message!\r\n", E_FAIL), E_FAIL);
  raised = TakeErrorInfo();
  // The closing CR LF is part of the text and is not trimmed.
  EXPECT_EQ(raised.description, u"Bad Encrypted Message!\r\n");

  // The text is read in the thread's ANSI code page.
  qp::sys::SetThreadACPForTesting(1251);
  // In code page 1251 the six bytes are six Cyrillic letters, CE being U+041E, so reading them in
  // another code page would give a different description.
  EXPECT_EQ(RaiseLiteralError(kRegistered, "\xCE\xF8\xE8\xE1\xEA\xE0"), DISP_E_EXCEPTION);
  EXPECT_EQ(TakeErrorInfo().description, u"\u041E\u0448\u0438\u0431\u043A\u0430");
  qp::sys::SetThreadACPForTesting(0);
  EXPECT_EQ(record.Text(), before);
}

}  // namespace
