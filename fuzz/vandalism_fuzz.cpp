// A scope manifest from another device. Input: the saved document's bytes.
//
// Checks: the vandalism check of the document against itself, and against a fork that holds the
// same changes, names nothing; rejections, groups and folder rules read alike twice.
#include <cstdint>
#include <cstdlib>

#include "crdt/doc.h"
#include "notedoc/manifest/folder_rules.h"
#include "notedoc/manifest/groups.h"
#include "notedoc/manifest/header.h"
#include "notedoc/manifest/rejections.h"
#include "notedoc/manifest/vandalism.h"

namespace {

using namespace tavry;

void Check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  base::Result<crdt::Doc> doc = crdt::Doc::Load(crdt::ByteView(data, size));
  if (!doc.ok()) return 0;
  std::string scope = notedoc::ScopeIDHex(*doc);
  Check(notedoc::Vandalizes(*doc, *doc, scope).empty());
  crdt::Doc fork = doc->Fork();
  Check(notedoc::Vandalizes(*doc, fork, scope).empty());
  Check(notedoc::RawRejections(*doc) == notedoc::RawRejections(fork));
  notedoc::RejectionMap counted = notedoc::Rejections(*doc);
  Check(counted == notedoc::Rejections(fork));
  for (const auto& [note, chunks] : counted) {
    for (const auto& [hash, rejection] : chunks) {
      Check(notedoc::RawRejections(*doc).at(note).at(hash) == rejection);
    }
  }
  Check(notedoc::Groups(*doc) == notedoc::Groups(fork));
  Check(notedoc::GroupMembers(*doc) == notedoc::GroupMembers(fork));
  for (notedoc::RuleMap map :
       {notedoc::RuleMap::kRules, notedoc::RuleMap::kGroupRules, notedoc::RuleMap::kAgentRules}) {
    Check(notedoc::FolderRulesIn(*doc, map) == notedoc::FolderRulesIn(fork, map));
  }
  return 0;
}
