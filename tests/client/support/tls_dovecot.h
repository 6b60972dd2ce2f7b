// A Dovecot with TLS for client tests: its options, and its start with the
// test CA trusted through the platform's Root store.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "tests/platform/tls/support/test_pki.h"
#include "tests/support/peers_dovecot.h"

namespace qp::test {

inline DovecotPeer::Options TlsDovecotOptions() {
  DovecotPeer::Options options;
  options.tls = true;
  return options;
}

// Call through ASSERT_NO_FATAL_FAILURE (fatal failures return from here).
inline void StartTrusted(DovecotPeer& dovecot) {
  std::string error;
  ASSERT_TRUE(dovecot.Start(&error)) << error;
  ASSERT_TRUE(TrustInRootStore(dovecot.CaCertificate()));
}

}  // namespace qp::test
