// The events of _IMailClientEvents and the firing convention every part of
// the client follows: owner thread only, Cancel starts FALSE, and only
// VARIANT_TRUE cancels.
#include "base/byte_variant.h"
#include "client/mail_client.h"

namespace {

constexpr LCID kUserDefaultLocale = 1024;

// The handler writes through this pointer into the firing method's local, so the variant must not
// be used after that local is gone. The answer is read from the local once FireEvent returns.
VARIANT CancelArg(VARIANT_BOOL* cancel) {
  VARIANT v;
  VariantInit(&v);
  V_VT(&v) = VT_BYREF | VT_BOOL;
  v.pboolVal = cancel;
  return v;
}

VARIANT DispatchArg(IDispatch* p) {
  VARIANT v;
  VariantInit(&v);
  V_VT(&v) = VT_DISPATCH;
  v.pdispVal = p;  // borrowed for the call; never cleared
  return v;
}

// VT_I4 matches the 32-bit LONG, so byte counts above 2147483647 can't be expressed in these
// events.
VARIANT LongArg(LONG value) {
  VARIANT v;
  VariantInit(&v);
  V_VT(&v) = VT_I4;
  v.lVal = value;
  return v;
}

VARIANT BoolArg(bool value) {
  VARIANT v;
  VariantInit(&v);
  V_VT(&v) = VT_BOOL;
  v.boolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
  return v;
}

}  // namespace

// IDispatch takes arguments in reverse order, so args[0] is the handler's last parameter; that is
// why the callers put Cancel first and the sender last. All sinks share one Cancel variable, so a
// later sink can overwrite an earlier one's answer. The status of Invoke is ignored, and a failing
// handler doesn't keep the others from being called.
void CMailClient::FireEvent(DISPID dispid, VARIANT* args, UINT count) {
  // Each sink is held for its call, so a handler may unadvise meanwhile.
  for (const qp::frame::ComPtr<IUnknown>& sink : EventPoint().Sinks()) {
    if (!sink) continue;
    // No QueryInterface is made here, so the connection point must hold its sinks as IDispatch
    // pointers.
    auto* events = static_cast<IDispatch*>(sink.get());
    DISPPARAMS params{args, nullptr, count, 0};
    VARIANT result;
    VariantInit(&result);
    events->Invoke(dispid, IID_NULL, kUserDefaultLocale, DISPATCH_METHOD, &params, &result, nullptr,
                   nullptr);
    // A handler may return a value that owns memory; it is not used, only freed.
    VariantClear(&result);
  }
}

// The mark stays set until ReportLastError takes it and records ERROR_CANCELLED in place of
// whatever error the stopped operation left. The caller only has to stop and return failure.
bool CMailClient::Cancelled(VARIANT_BOOL cancel) {
  if (cancel != VARIANT_TRUE) return false;
  m_Cancelled = true;
  return true;
}

bool CMailClient::FireSimple(DISPID dispid) {
  // Off the owner thread no event is fired and the answer is "not cancelled", so a worker simply
  // goes on.
  if (!OnOwnerThread()) return false;
  VARIANT_BOOL cancel = VARIANT_FALSE;
  VARIANT args[] = {CancelArg(&cancel), DispatchArg(Sender())};
  FireEvent(dispid, args, 2);
  return Cancelled(cancel);
}

bool CMailClient::FireData(DISPID dispid, const void* bytes, LONG count, bool isDataStream) {
  if (!OnOwnerThread()) return false;
  // The copy of every received chunk is the costly part of a download's events.
  if (!EventPoint().HasSinks()) return false;
  VARIANT data;
  VariantInit(&data);
  BytesToVariant(bytes, count, &data);  // nothing to send leaves it empty
  VARIANT_BOOL cancel = VARIANT_FALSE;
  // Handlers see sender, data, isDataStream, Cancel. The array holds a shallow copy of data, so
  // the buffer is freed once, through data, and args must not be cleared.
  VARIANT args[] = {CancelArg(&cancel), BoolArg(isDataStream), data, DispatchArg(Sender())};
  FireEvent(dispid, args, 4);
  VariantClear(&data);
  return Cancelled(cancel);
}

bool CMailClient::IdleCancelled() { return FireSimple(DISPID__IMailClientEvents_OnIdle); }
bool CMailClient::ConnectedCancelled() { return FireSimple(DISPID__IMailClientEvents_OnConnected); }
bool CMailClient::QuitCancelled() { return FireSimple(DISPID__IMailClientEvents_OnQuit); }
bool CMailClient::SecuringCancelled() { return FireSimple(DISPID__IMailClientEvents_OnSecuring); }
bool CMailClient::AuthorizedCancelled() { return FireSimple(DISPID__IMailClientEvents_OnAuthorized); }

bool CMailClient::SendCommandCancelled(const void* bytes, LONG count, bool isDataStream) {
  return FireData(DISPID__IMailClientEvents_OnSendCommand, bytes, count, isDataStream);
}

bool CMailClient::ReceiveResponseCancelled(const void* bytes, LONG count, bool isDataStream) {
  return FireData(DISPID__IMailClientEvents_OnReceiveResponse, bytes, count, isDataStream);
}

bool CMailClient::SendingDataStreamCancelled(LONG sent, LONG total) {
  if (!OnOwnerThread()) return false;
  VARIANT_BOOL cancel = VARIANT_FALSE;
  // Reversed as above: the handler receives sender, sent, total, Cancel, for example 4096 of 10000
  // bytes.
  VARIANT args[] = {CancelArg(&cancel), LongArg(total), LongArg(sent), DispatchArg(Sender())};
  FireEvent(DISPID__IMailClientEvents_OnSendingDataStream, args, 4);
  return Cancelled(cancel);
}

bool CMailClient::ReceivingDataStreamCancelled(IDispatch* info, LONG received, LONG total) {
  if (!OnOwnerThread()) return false;
  VARIANT_BOOL cancel = VARIANT_FALSE;
  // The handler receives sender, info, received, total, Cancel. info is borrowed like the sender,
  // so no reference is added or released here.
  VARIANT args[] = {CancelArg(&cancel), LongArg(total), LongArg(received), DispatchArg(info),
                    DispatchArg(Sender())};
  FireEvent(DISPID__IMailClientEvents_OnReceivingDataStream, args, 5);
  return Cancelled(cancel);
}
