// "tavry-twodev --share-folder": a folder shared by link from start to end against a relay node,
// each person's vault opened with the parts the program attaches, and every vault syncing at the
// node as the program does. A founds the vault with two devices (A1, A2); B and C each take a
// link into a limited copy of A's vault of their own.
//
//   TAVRY_RETURN_IF_ERROR(ShareFolder({.node = "localhost:9443", .dir = "/tmp/share"}));
//
// The outcome: A1 makes a writer link with a password to "Projects"; B opens it, prepares a
// limited copy, adopts, fetches and redeems as "Bea" and reads the folder's note; B's edit of
// "Projects/Plan.md" reaches A1, and A2 with B standing as a member there; A1 closes the spent
// invitation and the link no longer opens. C comes in through a link of its own. A1 removes B
// while B is offline and writes a line, which C and A2 read; B's later edit reaches neither A's
// devices nor C, B never reads A's line nor holds the scope's key after the removal, and B's
// next refresh sets the note aside as "withdrawn".
//
// DIR must not hold the vaults yet: it gets the identity folders "people/a", "people/b",
// "people/c" and the vault folders "a", "a2", "b" and "c".
#ifndef TAVRY_TWODEV_SHARE_FOLDER_H_
#define TAVRY_TWODEV_SHARE_FOLDER_H_

#include <string>

#include "base/result.h"

namespace tavry::twodev {

inline constexpr char kShareOutcomeOk[] = "share outcome: ok";

struct ShareRun {
  std::string node;  // dialling form, as the vaults name it
  std::string dir;
};

// The first step that did not come about within two minutes of rounds, as "twodev: share
// outcome: %s", or the first make, open, link or write error.
base::Result<void> ShareFolder(const ShareRun& run);

}  // namespace tavry::twodev

#endif  // TAVRY_TWODEV_SHARE_FOLDER_H_
