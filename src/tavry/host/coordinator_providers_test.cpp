// The vault's readers over the coordinator's providers in a real vault folder without plain
// files: a note's body for an embed comes from the engine, and an embed of a note whose chunks no
// key here opens is shown as one this device has no access to.
#include <gtest/gtest.h>

#include "reconcile/coordinator/files/plain_file_mode.h"
#include "reconcile/coordinator/inside_test_util.h"
#include "reconcile/coordinator/lost_key_test_util.h"
#include "reconcile/coordinator/notes/note_edits.h"
#include "tavry/service/method_table_test_util.h"

namespace tavry {
namespace {

using appshell::Json;
using testing::MethodTableTest;

using CoordinatorProvidersTest = MethodTableTest;

TEST_F(CoordinatorProvidersTest, EmbedsReadTheEngineAndASealedNoteShowsNoAccess) {
  ASSERT_NO_FATAL_FAILURE(OpenWith({{"Plan.md", "# Plan\n\n![[Secret]] ![[Shared]]\n"},
                                    {"Secret.md", "# Secret\n\nwords\n"},
                                    {"Shared.md", "# Shared\n\nopen words\n"}}));
  RuntimePtr rt = Svc().Rt({1});
  std::shared_ptr<reconcile::Coordinator> c = rt->Coordinator();
  ASSERT_TRUE(c->plain_files().SetPlainFiles(false).ok());
  ASSERT_TRUE(c->edits().SetNoteBody("Shared.md", "# Shared\n\nnewer words\n").ok());

  // A whole note's embed leaves out its title heading.
  Json shared = Ok("Transclusion", {"Plan.md", "Shared"});
  EXPECT_EQ(shared["markdown"], "newer words\n") << shared.dump();
  EXPECT_FALSE(shared.value("noAccess", false));

  reconcile::PutOutOfReach(Inside(*c).keyring(), *Inside(*c).index().IDForPath("Secret.md"));
  EXPECT_TRUE(rt->v->embeds().SealedHere("Secret.md"));
  EXPECT_FALSE(rt->v->embeds().SealedHere("Shared.md"));
  Json secret = Ok("Transclusion", {"Plan.md", "Secret"});
  EXPECT_TRUE(secret["noAccess"].get<bool>()) << secret.dump();
  EXPECT_EQ(secret.value("markdown", ""), "") << secret.dump();
}

}  // namespace
}  // namespace tavry
