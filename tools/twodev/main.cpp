// tavry-twodev (see twodev.h). Exits 0 when B reads every note as A does (or "make" made the
// folders, or the shared folder's outcome came about), 1 when some differ, a round, the making
// or the outcome failed, 2 on a bad command line.
#include <cstdio>
#include <string_view>
#include <vector>

#include "base/usage.h"
#include "twodev/people.h"
#include "twodev/share_folder.h"
#include "twodev/twodev.h"

namespace {

constexpr char kUsage[] =
    "usage: tavry-twodev --node localhost:PORT --dir DIR [--notes N] [--size BYTES]\n"
    "       tavry-twodev make --dir DIR --identity CONFIG [--identity CONFIG]\n"
    "       tavry-twodev make --people ROLE --node localhost:PORT --dir DIR --identity CONFIG_A\n"
    "           --identity CONFIG_B [--name NAME]\n"
    "       tavry-twodev --share-folder --node localhost:PORT --dir DIR\n";

}  // namespace

// Runs one of three jobs from the parsed options. Making is tested first, then the shared folder,
// and each returns when done, so the sync run is reached only when neither was asked for.
int main(int argc, char** argv) {
  if (tavry::base::AsksForHelp(argc, argv)) return tavry::base::PrintUsage(kUsage);
  // The program's name is left out, and the views point into argv, which lasts as long as the
  // process.
  std::vector<std::string_view> args(argv + 1, argv + argc);
  auto options = tavry::twodev::ParseOptions(args);
  if (!options.ok()) {
    std::fprintf(stderr, "%s\n", options.error().Text().c_str());
    return 2;
  }
  if (options->make) {
    // An empty role makes the folders for the given identities through MakeForProgram; a role
    // given with --people goes to MakePeopleForProgram, which also gets the node and the name.
    auto made = options->people.empty()
                    ? tavry::twodev::MakeForProgram(options->dir, options->identities)
                    : tavry::twodev::MakePeopleForProgram({.dir = options->dir,
                                                           .node = options->node,
                                                           .identities = options->identities,
                                                           .role = options->people,
                                                           .name = options->name});
    if (!made.ok()) {
      std::fprintf(stderr, "%s\n", made.error().Text().c_str());
      return 1;
    }
    std::printf("made the vault folders %s/a and %s/b\n", options->dir.c_str(),
                options->dir.c_str());
    return 0;
  }
  if (options->share_folder) {
    auto played = tavry::twodev::ShareFolder({.node = options->node, .dir = options->dir});
    if (!played.ok()) {
      std::fprintf(stderr, "%s\n", played.error().Text().c_str());
      return 1;
    }
    // This line reaches stdout only when the whole outcome came about; a failure has already
    // returned with its message on stderr.
    std::printf("%s\n", tavry::twodev::kShareOutcomeOk);
    return 0;
  }
  auto report = tavry::twodev::Run(*options);
  if (!report.ok()) {
    std::fprintf(stderr, "twodev: %s\n", report.error().Text().c_str());
    return 1;
  }
  // The report is printed whether or not notes differ. A run can finish without an error and still
  // exit 1, as soon as one note is listed as differing.
  std::fputs(tavry::twodev::Describe(*report).c_str(), stdout);
  return report->differing.empty() ? 0 : 1;
}
