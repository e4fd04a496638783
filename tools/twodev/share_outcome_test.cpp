// A folder shared by link between three people, played by tavry-twodev against the dev node,
// each its own process.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <string>

#include "devnode/devnode_process_test_util.h"
#include "twodev/program_run_test_util.h"
#include "twodev/share_folder.h"
#include "wsconn/test_pki_test_util.h"

namespace tavry::twodev {
namespace {

TEST(ShareOutcome, AFolderSharedByLinkEndsAsItShould) {
  wsconn::TestPki pki;
  setenv("TAVRY_CLOUD_CA", pki.ca.c_str(), 1);
  devnode::testing::DevNode node(devnode::testing::TlsArgs(pki));
  ASSERT_TRUE(node.ready());
  const Ran ran =
      RunProgram("--share-folder --node " + node.Address("tls") + " --dir " + pki.dir + "/share");
  // The end of what it printed: the step that did not come about, and what led to it.
  const std::string end = ran.out.substr(ran.out.size() - std::min<size_t>(ran.out.size(), 4000));
  EXPECT_EQ(ran.exit, 0) << end;
  EXPECT_THAT(end, ::testing::HasSubstr(kShareOutcomeOk));
  unsetenv("TAVRY_CLOUD_CA");
}

}  // namespace
}  // namespace tavry::twodev
