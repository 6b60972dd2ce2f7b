// The certificates of a file: one DER certificate, or every
// "CERTIFICATE" block of a PEM file (a bundle gives several).
#pragma once

#include <string>
#include <vector>

#include "platform/core/win_types.h"

namespace certstore {

using Der = std::vector<BYTE>;

// False with the reason in *error (unreadable file, bad PEM, no certificate).
bool ReadCertificates(const std::string& file, std::vector<Der>* out, std::string* error);

}  // namespace certstore
