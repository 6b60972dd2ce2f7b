// Splitting address fields: a list into addresses, an address into display
// name and address.
#pragma once

#include <string>
#include <vector>

#include "platform/com/types.h"

// Display name and address of «Name <addr>» or a bare address (then both are
// the address). With decode, the display name goes through the RFC 2047
// decoder (codePage for 8-bit text) into UTF-8.
void ParseAddress(const char* text, std::string& displayName, std::string& address, UINT codePage,
                  bool decode);
// Cuts at "," and ";" outside double quotes; pieces without an address
// character are dropped.
void SplitAddressList(const char* text, std::vector<std::string>& list);
