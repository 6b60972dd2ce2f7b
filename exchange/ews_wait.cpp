/*
 * Keeps a pull subscription alive for the new-mail wait, with WaitState carrying the subscription
 * id, watermark and start time between calls. EwsStartWait subscribes and starts the worker,
 * EwsPollStep makes one poll and sends back the latest watermark so the server continues from
 * there, and EwsEndWait stops the worker and unsubscribes. Once the worker runs, id and watermark
 * belong to it until it has ended, because a renewal replaces both.
 */
#include "exchange/ews_wait.h"

#include <strings.h>

#include <ctime>

#include "base/format_string.h"
#include "exchange/com_text.h"
#include "exchange/ews_call.h"
#include "exchange/ews_namespaces.h"
#include "exchange/xml_escape.h"

namespace qp::exchange {
namespace {

constexpr char kWaitFault[] = "Invalid XML Parser error";
constexpr DWORD kNotConnected = 10057;
constexpr int kJoinSliceMillis = 200;

int g_renewalAfter = kNoRenewalSeam;

std::string Opening(const char* operation) {
  return FormatString("<%s xmlns=\"%s\">", operation, kEwsMessagesNamespace);
}

bool Subscribe(client::HttpSession& session, LONG minutes, const std::atomic<bool>* stop, std::string* id,
               std::string* watermark) {
  EwsCall call(session);
  call.StopOn(stop);
  std::string alias = SettingText(session.Server(), &IMailServer::get_Alias);
  if (!call.Header() ||
      !call.Send(call.Head() + SubscribeBody(session.State().selectedFolderPath, alias, minutes), 0, "Subscribe",
                 kWaitFault))
    return false;
  DomFault dom;
  std::string newId, newWatermark;
  DomNode message = call.Select("Subscribe", "", &dom);
  // Both values are read into locals first, so a half-complete answer leaves the caller's pair
  // untouched.
  if (!NodeText(message.get(), "m:SubscriptionId", &newId, &dom) ||
      !NodeText(message.get(), "m:Watermark", &newWatermark, &dom))
    return call.Fault(dom, kWaitFault);
  *id = newId;
  *watermark = newWatermark;
  return true;
}

bool Unsubscribe(client::HttpSession& session, const std::string& id) {
  EwsCall call(session);
  return call.Header() && call.Send(call.Head() + UnsubscribeBody(id), 0, "Unsubscribe", kWaitFault);
}

// Every new-mail event's watermark, then the status event's; new mail set.
bool ReadEvents(EwsCall& call, client::WaitState& state) {
  DomFault dom;
  DomNode message = call.Select("GetEvents", "", &dom);
  frame::ComPtr<IXMLDOMNodeList> events;
  if (!message || dom.Fail(message->selectNodes(Bstr("m:Notification/t:NewMailEvent").get(), events.put())))
    return call.Fault(dom, kWaitFault);
  LONG length = 0;
  if (events && dom.Fail(events->get_length(&length))) return call.Fault(dom, kWaitFault);
  // Each event overwrites the watermark in list order, so the last one read is what the next
  // GetEvents sends, unless the status event below brings a later one.
  for (LONG i = 0; i < length; ++i) {
    DomNode event;
    if (dom.Fail(events->get_item(i, event.put())) || !NodeText(event.get(), "t:Watermark", &state.watermark, &dom))
      return call.Fault(dom, kWaitFault);
    state.SetNewMail();
  }
  // The result is not tested here: an answer without a status event is accepted, and only a failed
  // DOM call counts.
  NodeText(message.get(), "m:Notification/t:StatusEvent/t:Watermark", &state.watermark, &dom);
  return !dom.failed || call.Fault(dom, kWaitFault);
}

bool RenewalDue(const client::WaitState& state) {
  // A renewal interval of 10 minutes gives 10 * 60 - 60 = 540, so renewal is due from 541 seconds
  // on, about a minute before the subscription would lapse. A test value of -1 makes even zero
  // elapsed seconds due.
  int64_t after = g_renewalAfter != kNoRenewalSeam ? g_renewalAfter : state.renewal * 60 - 60;
  return static_cast<int64_t>(std::time(nullptr)) - state.started > after;
}

bool Renew(client::HttpSession& session, client::WaitState& state) {
  std::string id, watermark;
  // The old subscription goes first, and state is changed only after both requests succeeded. The
  // stop flag can break off the new Subscribe but not the Unsubscribe.
  if (!Unsubscribe(session, state.id) || !Subscribe(session, state.renewal, &state.stop, &id, &watermark))
    return false;
  state.id = id;
  state.watermark = watermark;
  state.started = static_cast<int64_t>(std::time(nullptr));
  return true;
}

}  // namespace

void SetEwsRenewalAfterForTesting(int seconds) { g_renewalAfter = seconds; }

std::string SubscribeBody(const std::string& selectedFolder, const std::string& alias, LONG minutes) {
  std::string selector;
  // The alias applies only to the inbox and is ignored for a folder given by its id.
  if (strcasecmp(selectedFolder.c_str(), "inbox") != 0)
    selector = "<t:FolderIds><t:FolderId Id=\"" + XmlEscape(selectedFolder) + "\"/></t:FolderIds>";
  else if (alias.empty())
    selector = "<t:FolderIds><t:DistinguishedFolderId Id=\"inbox\"/></t:FolderIds>";
  else
    selector = "<t:FolderIds><t:DistinguishedFolderId Id=\"inbox\"><t:Mailbox><t:EmailAddress>" + XmlEscape(alias) +
               "</t:EmailAddress></t:Mailbox></t:DistinguishedFolderId></t:FolderIds>";
  return Opening("Subscribe") + "<PullSubscriptionRequest>" + selector +
         "<t:EventTypes><t:EventType>NewMailEvent</t:EventType></t:EventTypes>" +
         FormatString("<t:Timeout>%d</t:Timeout>", static_cast<int>(minutes)) + "</PullSubscriptionRequest></Subscribe>" +
         kEwsBodyEnd;
}

std::string GetEventsBody(const std::string& subscription, const std::string& watermark) {
  return Opening("GetEvents") + "<SubscriptionId>" + XmlEscape(subscription) + "</SubscriptionId><Watermark>" +
         XmlEscape(watermark) + "</Watermark></GetEvents>" + kEwsBodyEnd;
}

std::string UnsubscribeBody(const std::string& subscription) {
  return Opening("Unsubscribe") + "<SubscriptionId>" + XmlEscape(subscription) + "</SubscriptionId></Unsubscribe>" +
         kEwsBodyEnd;
}

bool EwsStartWait(client::HttpSession& session, client::WaitState& state) {
  // The worker starts last because its polls need the id and watermark. No stop flag is passed,
  // since there is no worker to stop yet.
  if (!Subscribe(session, kEwsSubscriptionMinutes, nullptr, &state.id, &state.watermark)) return false;
  state.renewal = kEwsSubscriptionMinutes;
  state.endTimeout = session.HttpTimeout();
  int failure = session.StartWaitWorker();
  if (failure == 0) return true;
  session.SetNativeError(static_cast<DWORD>(failure), "WaitNewEmail");
  return false;
}

bool EwsPollStep(client::HttpSession& session, client::WaitState& state) {
  if (!session.Connected()) {
    session.SetNativeError(kNotConnected);
    return false;
  }
  EwsCall call(session);
  call.StopOn(&state.stop);
  if (!call.Header() ||
      !call.Send(call.Head() + GetEventsBody(state.id, state.watermark), 0, "GetEvents", kWaitFault) ||
      !ReadEvents(call, state))
    return false;
  // Skipped once a stop is set, so that an ending wait does not create another subscription.
  if (!state.stop && RenewalDue(state)) return Renew(session, state);
  return true;
}

bool EwsEndWait(client::HttpSession& session, client::WaitState& state) {
  state.Wake();
  // Waits without an upper limit, in slices of 200 ms. The id is read only afterwards, so it names
  // the subscription left by the last renewal.
  while (!state.WaitWorkerEnded(kJoinSliceMillis)) {
  }
  return Unsubscribe(session, state.id);
}

}  // namespace qp::exchange
