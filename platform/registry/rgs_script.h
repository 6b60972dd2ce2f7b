// The .rgs language, parsed into a tree before anything is written, so a
// script with a syntax error changes nothing.
//
//   HKCR
//   {
//     NoRemove CLSID
//     {
//       ForceRemove '{...}' = s 'Some Class'
//       {
//         InprocServer32 = s '%MODULE%'
//         {
//           val ThreadingModel = s 'Apartment'
//         }
//       }
//     }
//   }
//
// Tokens are separated by white space; '' inside a quoted text is one quote;
// %NAME% is replaced (as literal text) and %% is a percent sign.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/registry/registrar.h"

namespace qp::registry {

struct RgsData {
  DWORD type = REG_SZ;  // REG_SZ or REG_DWORD
  std::u16string text;
  DWORD number = 0;
};

struct RgsItem {
  bool isValue = false;  // a "val Name = ..." line
  std::u16string name;
  bool noRemove = false;
  bool forceRemove = false;
  bool deleteKey = false;
  std::optional<RgsData> data;  // the value, or a key's default value
  std::vector<RgsItem> children;
};

struct RgsRoot {
  HKEY key = nullptr;
  std::vector<RgsItem> items;
};

bool ParseRgs(std::u16string_view script, const Replacements& replacements,
              std::vector<RgsRoot>* roots);

}  // namespace qp::registry
