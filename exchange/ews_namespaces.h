// The namespaces of Exchange Web Services requests, written once.
#pragma once

namespace qp::exchange {

inline constexpr char kSoapEnvelopeNamespace[] = "http://schemas.xmlsoap.org/soap/envelope/";
inline constexpr char kEwsTypesNamespace[] = "http://schemas.microsoft.com/exchange/services/2006/types";
inline constexpr char kEwsMessagesNamespace[] = "http://schemas.microsoft.com/exchange/services/2006/messages";

}  // namespace qp::exchange
