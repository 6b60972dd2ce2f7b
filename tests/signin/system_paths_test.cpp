// Which names the file tools refuse to remove or rename: judged by the path
// the kernel would act on, never by the name's spelling alone.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "signin/system_paths.h"
#include "tests/support/test_support.h"

namespace {

TEST(SystemPaths, DotDotAfterALinkLeavesTheLinksTarget) {
  qp::test::TempDir dir;
  const std::string link = dir.file("ssl-link");
  ASSERT_EQ(symlink("/etc/ssl", link.c_str()), 0);
  // Read by spelling, "ssl-link/.." would be the temporary folder itself.
  EXPECT_EQ(qp::signin::ResolvedPath(link + "/.."), "/etc");
  EXPECT_TRUE(qp::signin::IsSystemPath(link + "/.."));
  EXPECT_FALSE(qp::signin::IsSystemPath(dir.file("ssl-link-missing/..")));
  EXPECT_FALSE(qp::signin::IsSystemPath(dir.path()));
}

}  // namespace
