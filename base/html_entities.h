// Named and numeric HTML character references.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>

// Entity name (without "&" and ";", case-sensitive) -> UTF-16 code unit.
using HtmlEntityMap = std::unordered_map<std::u16string, char16_t>;

// Fills the process-wide table once, safely when threads race to it first.
void InitHtmlEntityTable();
// The table: empty until InitHtmlEntityTable, read-only afterwards.
const HtmlEntityMap& HtmlEntityTable();
// Replaces "&name;", "&#n;" and "&#xh;" references; unknown names and
// numbers outside 1-65535 stay as written.
std::u16string DecodeHtmlEntities(const std::u16string& text);
// The same on UTF-8 text, with the bytes that DecodeHtmlEntities' result
// has in UTF-8 (a reference to a lone surrogate as U+FFFD, two that make a
// pair as its character).
std::string DecodeHtmlEntitiesUtf8(std::string_view text);
