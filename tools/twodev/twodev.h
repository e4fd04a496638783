// tavry-twodev: two devices of one vault against a relay node, the way a person checks sync by
// hand: notes written on device A, a bucket round on A and then on B, and B's note bodies
// compared with A's.
//
//   tavry-twodev --node localhost:PORT --dir DIR [--notes N] [--size BYTES]
//   tavry-twodev make --dir DIR --identity CONFIG [--identity CONFIG]
//   tavry-twodev make --people ROLE --node localhost:PORT --dir DIR --identity CONFIG_A
//       --identity CONFIG_B [--name NAME]
//   tavry-twodev --share-folder --node localhost:PORT --dir DIR
//
// DIR holds the devices' vault folders "a" and "b", each with its ".tavry" keyring file, device
// file and store ("sync"), as the program keeps them. They are made by the first run and reused
// by later ones, so that each run adds notes to the same vault. The node is dialled over TLS; a
// private CA is named by TAVRY_CLOUD_CA as for the program.
//
// "make" only makes the two folders, for two runs of the program to open: each stamped as a new
// vault folder, with plain files on, and the home membership document founded in both stores
// (home_manifest.h) for the one person whose identity the runs read from their settings folders
// (each --identity, given once when both share it; person.h), so that each device believes the
// other's changes from the start.
//
// "make --people" makes them for two people instead (people.h): A, whose identity the first
// --identity folder holds, owns the vault in "a"; B, with an identity of their own in the
// second, holds the member copy in "b" that a join link of A's vault at ROLE admits them to,
// named NAME ("B" when not given) in the vault. The link's envelope is kept at the node.
//
// "--share-folder" plays a folder shared by link between three people against the node instead
// (share_folder.h) and prints "share outcome: ok" when everything came about.
#ifndef TAVRY_TWODEV_TWODEV_H_
#define TAVRY_TWODEV_TWODEV_H_

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace tavry::twodev {

inline constexpr int kMaxNotes = 100000;
inline constexpr size_t kMaxNoteBytes = 8 << 20;

struct Options {
  bool make = false;          // only make the two vault folders
  bool share_folder = false;  // play the folder shared by link instead
  std::string node;           // the node's address, as the bucket client dials it
  std::string dir;
  std::vector<std::string> identities;  // "make": the runs' settings folders
  std::string people;                   // "make": B's role, when the runs are two people
  std::string name = "B";               // "make --people": B's name in the vault
  int notes = 10;                       // written on A by this run
  size_t size = 200;                    // body bytes of each note written
};

// Fails with "twodev: <reason>" for an unknown flag, a flag without its value, a count or size
// that is not a number within its bounds, --people or --name outside "make", --name without
// --people, or a missing --node (but for "make" of one person), --identity (for "make") or
// --dir; --share-folder with "make" or --notes, --size.
base::Result<Options> ParseOptions(std::span<const std::string_view> args);

// What one run did and found.
struct Report {
  int written = 0;
  size_t pushed_by_a = 0;  // notes A's round reported as landed (0 unless the bucket had news)
  size_t landed_on_b = 0;  // notes B's round took in
  int compared = 0;        // A's notes, every one looked up on B
  // One line per note whose body on B is not A's: "note %s: " and what differs.
  std::vector<std::string> differing;
};

// Makes or opens the two devices under `options.dir`, writes on A, runs A's round and then B's,
// and compares. A round that ends on an error ends the run with it; a note B lacks or reads
// differently is a line of the report, not an error.
base::Result<Report> Run(const Options& options);

// Makes the vault folders `dir`/a and `dir`/b of one new vault for the program runs whose
// settings folders are `identity_dirs` (one person's "user.json" written into each), its buckets
// bound to the vault master's admin key; "twodev: ... already holds a vault" when either does,
// else the first make, write or sign error.
base::Result<void> MakeForProgram(const std::string& dir,
                                  const std::vector<std::string>& identity_dirs);

// The report as the program prints it: a summary line, then the differing notes.
std::string Describe(const Report& report);

}  // namespace tavry::twodev

#endif  // TAVRY_TWODEV_TWODEV_H_
