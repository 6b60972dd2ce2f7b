// .msg fixtures made by the peers at test time, and what @kenjiuno/msgreader
// reads from a file.
#pragma once

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/outlook/outlook_peers.h"
#include "tests/support/test_support.h"

namespace qp::test {

// Writes the @tutao/oxmsg fixtures (full.msg, headers.msg, plain.msg) into dir.
inline void MakeOxmsgFixtures(const TempDir& dir) {
  ASSERT_EQ(0, RunProgram({"/usr/bin/node", OutlookScript("make_msg.js"), dir.path()}, "", nullptr));
}

// key -> the values msgreader reported for it, in order.
inline std::map<std::string, std::vector<std::string>> MsgreaderFields(const std::string& path) {
  std::string out;
  EXPECT_EQ(0, RunProgram({"/usr/bin/node", OutlookScript("read_msg.js"), path}, "", &out));
  std::map<std::string, std::vector<std::string>> fields;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    const size_t tab = line.find('\t');
    if (tab != std::string::npos) fields[line.substr(0, tab)].push_back(FromBase64(line.substr(tab + 1)));
  }
  return fields;
}

inline std::vector<std::string> SplitBar(const std::string& text) {
  std::vector<std::string> parts;
  std::istringstream in(text);
  for (std::string part; std::getline(in, part, '|');) parts.push_back(part);
  while (parts.size() < 3) parts.emplace_back();
  return parts;
}

}  // namespace qp::test
