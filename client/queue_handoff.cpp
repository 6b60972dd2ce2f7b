/*
 * Passes a download job to the queue service over its pipe. The folder is checked and the job text
 * built before the pipe is opened, so a value refused here never reaches the service. The
 * connector lives only for this call, and a failure up to the service's answer puts an error code
 * and a label naming the step in the client's record.
 */
#include "client/queue_handoff.h"

#include <sys/stat.h>

#include <string>

#include "base/string_convert.h"
#include "client/mail_client.h"
#include "client/queue_job.h"
#include "platform/core/win_errors.h"
#include "platform/sys/lasterror.h"

namespace qp::client {
namespace {


// Only a directory of that exact name counts: no pattern, no file.
bool IsExistingDirectory(BSTR folder) {
  std::string path = BstrToString(folder, 65001);
  struct stat st;
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The code is 13 when a reply was malformed and no system error is stored.
bool Fail(CMailClient& client, const QueueConnector& connector, const char* label) {
  client.SetNativeError(connector.LastErrorCode(), label);
  return false;
}

}  // namespace

bool GetMailsByQueue(CMailClient& client, IMailServer* server, BSTR downloadFolder, VARIANT_BOOL leaveCopy,
                     QueueConnectorLimits limits) {
  if (!IsExistingDirectory(downloadFolder)) {
    client.SetNativeError(qp::sys::ERROR_PATH_NOT_FOUND, "GetMailsByQueue [DownloadFolder]");
    return false;
  }
  // The job carries passwords, so it is neither recorded nor logged.
  std::string job;
  std::string label;
  if (!BuildQueueJobText(server, downloadFolder, leaveCopy == VARIANT_TRUE, client.m_LogFileName, job, label)) {
    client.SetNativeError(ERROR_INVALID_PARAMETER, label.c_str());
    return false;
  }
  QueueConnector connector(kQueuePipeName, limits);
  QueueReply reply;
  if (!connector.Connect()) return Fail(client, connector, "Queue Connector [Connect]");
  // The service speaks first: its greeting is read before the job is pushed.
  if (!connector.RecvPkg(reply)) return Fail(client, connector, "Queue Connector [RecvPkg]");
  if (!connector.SendPkg(kQueuePushJob, job)) return Fail(client, connector, "Queue Connector [SvrConnCommand_Pull]");
  if (!connector.RecvPkg(reply)) return Fail(client, connector, "Queue Connector [RecvPkg.1]");
  // The job has been answered by now, so a failed goodbye does not change the result.
  connector.SendPkg(kQueueEnd);
  return true;
}

}  // namespace qp::client
