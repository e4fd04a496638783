// tavry-note-versions FOLDER NOTE COUNT: gives a note of an existing vault COUNT more versions, as
// one long editing session would: each rewrites the body's last line, and every tenth also sets a
// property. For the window tour that times the history panel of a long history.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/usage.h"
#include "frontmatter/block.h"
#include "frontmatter/value.h"
#include "reconcile/coordinator/coordinator.h"
#include "reconcile/coordinator/notes/note_edits.h"
#include "reconcile/coordinator/notes/note_reads.h"
#include "tavry/host/vault_service.h"

namespace {

constexpr long kMaxVersions = 100000;
constexpr char kUsage[] = "usage: tavry-note-versions FOLDER NOTE COUNT\n";

int Fail(const std::string& what) {
  std::fprintf(stderr, "tavry-note-versions: %s\n", what.c_str());
  return 1;
}

// Stops at the first edit that fails, without undoing the earlier ones. A count of 25 makes 25
// body edits, plus property edits at 10 and 20.
int AddVersions(tavry::reconcile::Coordinator& c, const std::string& rel, long count) {
  auto text = c.notes().NoteText(rel);
  if (!text.ok()) return Fail(text.error().Text());
  // The body is kept apart from the front matter because SetNoteBody takes only the body. Each
  // round appends to this first copy, so a new line replaces the previous round's instead of
  // piling up.
  const std::string body(tavry::frontmatter::Split(*text).body);
  for (long i = 1; i <= count; ++i) {
    const std::string line = "Edited " + std::to_string(i) + " times.\n";
    if (auto set = c.edits().SetNoteBody(rel, body + line); !set.ok())
      return Fail(set.error().Text());
    if (i % 10 != 0) continue;
    tavry::frontmatter::Value edits{tavry::frontmatter::Kind::kNumber, std::to_string(i), {}};
    if (auto set = c.edits().SetNoteProp(rel, "edits", edits); !set.ok())
      return Fail(set.error().Text());
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (tavry::base::AsksForHelp(argc, argv)) return tavry::base::PrintUsage(kUsage);
  if (argc != 4) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  char* end = nullptr;
  const long count = std::strtol(argv[3], &end, 10);
  // An empty argument leaves end at its start, and trailing characters leave it short of the
  // terminator. A number too large for long comes back as LONG_MAX, which the upper bound turns
  // away.
  if (end == argv[3] || *end != '\0' || count < 1 || count > kMaxVersions) {
    std::fprintf(stderr, "tavry-note-versions: COUNT is a number from 1 to %ld\n", kMaxVersions);
    return 2;
  }
  tavry::VaultService svc;
  auto opened = svc.opening().OpenVault({}, argv[1]);
  if (!opened.ok()) {
    svc.Shutdown();
    return Fail("opening the vault: " + opened.error().Text());
  }
  tavry::CoordinatorOrReason got = svc.CoordinatorWait({}, tavry::kCoordinatorWait);
  int code = 0;
  if (got.coord == nullptr) {
    code = Fail("opening the vault's history: " + got.reason);
  } else if (!got.coord->WaitSettled()) {
    // Edits start only once the vault has settled; a false result here means it never did.
    code = Fail("the vault closed before it settled");
  } else {
    code = AddVersions(*got.coord, argv[2], count);
  }
  // Shutdown runs whatever happened above. An earlier failure keeps its code and message, and a
  // failed close is reported only when nothing else went wrong, so the success line below also
  // vouches for the close.
  if (!svc.Shutdown()) code = code ? code : Fail("the vault did not close in time");
  if (code == 0) std::printf("%ld versions added to %s\n", count, argv[2]);
  return code;
}
