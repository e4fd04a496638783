// Two people in one vault, for two runs of the program: A's vault, founded for the person whose
// identity A's run reads, and B's member copy of it, made from a join link A's vault makes for
// B at a role, with the identity of B's own that B's run reads. Everything goes through the code
// the program runs: A's vault opens with A's rights and makes the link at the node, B's folder
// is prepared from the link's envelope, and B's first open turns its admission into B's entry.
//
//   TAVRY_RETURN_IF_ERROR(MakePeopleForProgram({.dir = dir, .node = node,
//       .identities = {config_a, config_b}, .role = "commenter", .name = "Bea"}));
#ifndef TAVRY_TWODEV_PEOPLE_H_
#define TAVRY_TWODEV_PEOPLE_H_

#include <memory>
#include <string>
#include <vector>

#include "base/result.h"
#include "nodelinks/node_links.h"
#include "reconcile/coordinator/coordinator.h"

namespace tavry::twodev {

struct People {
  std::string dir;   // the vault folders go into "a" (A's) and "b" (B's copy)
  std::string node;  // where A's vault keeps the link's envelope and B's copy fetches it
  std::vector<std::string> identities;  // A's settings folder, then B's
  std::string role;                     // what the link admits B as
  std::string name;                     // B's name in the vault
};

// Errors: "twodev: ... already holds a vault" when either folder does (nothing written); "twodev:
// A and B need settings folders of their own" for fewer, more or the same folder twice; "twodev:
// A and B are one person" when B's folder holds A's identity; the link's refusal (as "twodev:
// the link for B: %w", so a role that is none), and else the first make, open, write or fetch
// error.
base::Result<void> MakePeopleForProgram(const People& people);

// A vault opened by OpenAs, with the links to relay nodes its round runs on.
struct OpenVault {
  std::unique_ptr<nodelinks::NodeLinks> links;
  std::unique_ptr<reconcile::Coordinator> vault;  // after the links, which it uses
};

// The vault folder opened and settled as the person whose identity the settings folder
// `identity_dir` holds, with the parts the program attaches for the round, that person's rights,
// the home keys and the links, and the membership taken up as the program does before anyone is
// handed the vault (so a copy's pending admission becomes its person's entry); the open's error.
// The caller closes the vault.
base::Result<OpenVault> OpenAs(const std::string& folder, const std::string& identity_dir);

}  // namespace tavry::twodev

#endif  // TAVRY_TWODEV_PEOPLE_H_
