// The security status values the TLS layer reports: the platform's
// SEC_E_* / SEC_I_* numbers, so that callers store and print them as the
// component always has.
#pragma once

#include "platform/core/win_types.h"

namespace qp::tls {

constexpr DWORD SEC_E_OK = 0;
constexpr DWORD SEC_I_CONTINUE_NEEDED = 0x00090312;
constexpr DWORD SEC_I_INCOMPLETE_CREDENTIALS = 0x00090320;
constexpr DWORD SEC_I_RENEGOTIATE = 0x00090321;
constexpr DWORD SEC_E_INTERNAL_ERROR = 0x80090304;
// The server has closed TLS on the connection (close_notify).
constexpr DWORD SEC_E_CONTEXT_EXPIRED = 0x80090317;
constexpr DWORD SEC_E_INCOMPLETE_MESSAGE = 0x80090318;
constexpr DWORD SEC_E_WRONG_PRINCIPAL = 0x80090322;
constexpr DWORD SEC_E_ILLEGAL_MESSAGE = 0x80090326;
constexpr DWORD SEC_E_CERT_UNKNOWN = 0x80090327;
constexpr DWORD SEC_E_CERT_EXPIRED = 0x80090328;
constexpr DWORD SEC_E_UNTRUSTED_ROOT = 0x80090325;
constexpr DWORD SEC_E_DECRYPT_FAILURE = 0x80090330;
constexpr DWORD SEC_E_CERT_WRONG_USAGE = 0x80090349;

}  // namespace qp::tls
