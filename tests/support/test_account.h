// System accounts that tests running as root need (a mailbox owner for
// Dovecot, which refuses uid 0; a login dante checks against the system).
// Each test process makes its own, "<prefix>-<pid>", and removes it when the
// process ends; accounts of processes that have ended without removing
// theirs (a crash) are removed by the next process that makes one. Making
// and removing are retried, since side-by-side tests take turns at the
// password files' lock.
#pragma once

#include <string>

namespace qp::test {

// The account of this process for the prefix, made once (with the password
// when one is given, set by chpasswd). Empty with the reason in *error.
std::string ProcessAccount(const std::string& prefix, const std::string& password, std::string* error);

// A password of 24 random letters and digits.
std::string RandomPassword();

}  // namespace qp::test
