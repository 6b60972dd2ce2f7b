// The wait suite runs under ThreadSanitizer as well; this case checks the
// suite's wiring with the simplest call: cancelling when nothing waits.
#include <gtest/gtest.h>

#include "QuillpostObj.h"
#include "client/mail_client.h"
#include "frame/com_object.h"
#include "frame/com_ptr.h"
#include "platform/com/activation.h"

namespace {

TEST(WaitSmokeTest, CancelWithoutWaitSucceeds) {
  ASSERT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
  {
    qp::frame::ComPtr<IMailClient> client;
    ASSERT_EQ(qp::frame::CreateObject<CMailClient>(nullptr, IID_IMailClient, client.put_void()), S_OK);
    EXPECT_EQ(client->CancelWaitEmail(), S_OK);
  }
  CoUninitialize();
}

}  // namespace
