/*
 * Writes the texts a person reads after a check, a repair, a compaction or a listing of set-aside
 * notes. A table maps each known kind of finding to its nouns and headline, and its order is also
 * the order of printing: GroupFindings() sorts findings into it, Headline() fills in the count and
 * PrintReport() puts the two together. Names and details that come from the vault pass through
 * ForTerminalLine() before they reach the stream. Nothing is kept between calls, and the exit code
 * is decided by the caller.
 */
#include "cli/doctor_print.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <set>

#include "base/time_layout.h"
#include "base/utf8.h"
#include "cli/answers.h"

namespace tavry::cli {
namespace {

// One kind of finding and how a group of it is announced. `one` and `many` stay empty where the
// headline has no counted noun.
struct KindLine {
  std::string_view kind, one, many;
  std::string_view headline;  // "%s" stands for the counted noun; none in a headline without one
};

// Move a row and its group moves in the report. The array size must follow the number of rows: too
// many do not compile, while too few leave empty rows at the end. A kind without a row still
// prints, after the known ones and under its bare name.
constexpr std::array<KindLine, 19> kKindOrder = {{
    {"body-mismatch", "note", "notes",
     "%s where the saved history does not match the file (repairable)"},
    {"unreadable-chunks", "note", "notes",
     "%s whose saved history cannot be decrypted here (repairable)"},
    {"unloadable-document", "note", "notes",
     "%s whose history could not be read — the file is untouched"},
    {"missing-file", "note", "notes",
     "%s with history but no file; look in the trash, or restore from a backup"},
    {"untracked-file", "file", "files",
     "%s with no history yet — no versions, and no syncing (repairable)"},
    {"duplicate-path", "path", "paths", "%s claimed by more than one history document"},
    {"unreachable-document", "document", "documents",
     "%s recording no path — neither a note nor in the trash (repairable into the trash)"},
    {"history-hole", "note", "notes", "%s missing part of the history other devices need"},
    {"history-behind-cut", "note", "notes",
     "%s holding changes from behind their own cut (repairable)"},
    {"history-heavy", "note", "notes", "%s whose saved history has grown heavy (repairable)"},
    {"unparseable-changes", "note", "notes",
     "%s with saved changes that cannot be read as changes"},
    {"not-at-node", "note", "notes", "%s with changes the sync server does not hold"},
    {"projection-stale", "note", "notes",
     "%s whose cached state is behind its history (repairable)"},
    {"projection-wrong", "note", "notes",
     "%s whose cached state does not describe its history (repairable)"},
    {"unverified-membership", "membership statement", "membership statements",
     "%s no device believes — read as though never made"},
    {"dangling-actor-refs", "note", "notes",
     "%s written by a version with a known bug; check their text"},
    {"reserved-document", "", "", "vault-level records that could not be read"},
    {"dangling-heading-link", "link", "links",
     "%s naming a heading or block its note no longer has"},
    {"duplicate-block-id", "block", "blocks",
     "%s carrying a block id another block in the note also has"},
}};

// Paths longer than this push their detail to the right; they are not shortened.
constexpr size_t kPathColumn = 40;

// Points into the table, or is null for a kind without a row. GroupFindings() derives the row
// number from this pointer.
const KindLine* Known(std::string_view kind) {
  auto it = std::find_if(kKindOrder.begin(), kKindOrder.end(),
                         [&](const KindLine& k) { return k.kind == kind; });
  return it == kKindOrder.end() ? nullptr : &*it;
}

// `text` padded with blanks to `width` code points; never cut.
std::string PadTo(std::string text, size_t width) {
  // Counts code points because bytes would misalign names outside ASCII: "Zoë’s plan.md" has 13
  // code points but more bytes, and gets 27 blanks to reach 40.
  size_t have = base::RuneCount(text);
  if (have < width) text.append(width - have, ' ');
  return text;
}

std::string OneDecimal(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.1f", v);
  return buf;
}

// A finding without a path is shown by its note id. The text is escaped before it is padded, so
// that an escape character counts as the four characters "\x1b" that appear on screen.
void PrintFinding(std::ostream& out, const doctor::Finding& f) {
  out << "    " << PadTo(ForTerminalLine(f.path.empty() ? f.note : f.path), kPathColumn) << " "
      << ForTerminalLine(f.detail) << "\n";
}

}  // namespace

std::vector<FindingGroup> GroupFindings(const std::vector<doctor::Finding>& findings) {
  // `known` has one slot for each table row, in table order, filled or not; `other` grows as new
  // kinds turn up.
  std::vector<FindingGroup> known(kKindOrder.size()), other;
  for (const doctor::Finding& f : findings) {
    if (const KindLine* k = Known(f.kind)) {
      // The distance from the start of the table is the slot's index.
      FindingGroup& g = known[static_cast<size_t>(k - kKindOrder.data())];
      g.kind = f.kind;
      g.items.push_back(f);
      continue;
    }
    auto it = std::find_if(other.begin(), other.end(),
                           [&](const FindingGroup& g) { return g.kind == f.kind; });
    // insert() may move the vector's storage, so the iterator it returns replaces the old one.
    if (it == other.end()) it = other.insert(other.end(), FindingGroup{f.kind, {}});
    it->items.push_back(f);
  }
  std::vector<FindingGroup> out;
  for (FindingGroup& g : known) {
    // Slots that received nothing are dropped here, so a returned group has at least one item.
    if (!g.items.empty()) out.push_back(std::move(g));
  }
  for (FindingGroup& g : other) out.push_back(std::move(g));
  return out;
}

std::string Headline(std::string_view kind, size_t count) {
  const KindLine* k = Known(kind);
  if (k == nullptr) return std::string(kind);
  std::string line(k->headline);
  // The marker is replaced by hand; the headline is not used as a printf format. With count 2, "%s
  // with no history yet" becomes "2 files with no history yet". A headline without the marker
  // loses the count.
  if (size_t at = line.find("%s"); at != std::string::npos) {
    line.replace(at, 2, Plural(count, k->one, k->many));
  }
  return line;
}

std::string Plural(size_t count, std::string_view singular, std::string_view plural) {
  // Exactly 1 takes the singular; 0 takes the plural.
  return std::to_string(count) + " " + std::string(count == 1 ? singular : plural);
}

void PrintReport(std::ostream& out, const doctor::Report& r) {
  // An incomplete check has no counts worth showing, so the reason stands alone.
  if (!r.checked) {
    out << "Could not check " << r.root << ": " << r.error << "\n";
    return;
  }
  out << "Checked " << r.root << "\n"
      << "  " << r.files << " note file(s), " << r.notes << " document(s)\n";
  if (r.findings.empty()) {
    out << "\nEverything agrees. Nothing to do.\n";
    return;
  }
  // This number covers the findings of all groups; the headlines below split it up by kind.
  out << "\n" << Plural(r.findings.size(), "problem", "problems") << ":\n";
  for (const FindingGroup& g : GroupFindings(r.findings)) {
    out << "\n  " << Headline(g.kind, g.items.size()) << "\n";
    for (const doctor::Finding& f : g.items) PrintFinding(out, f);
  }
  // Can be lower than the number of problems, since some findings have no repair. At zero the
  // command is not suggested.
  if (int repairable = r.Repairable(); repairable > 0) {
    out << "\n"
        << repairable << " of these can be repaired:\n"
        << "  tavry doctor " << r.root << " --repair\n";
  }
}

void PrintRepair(std::ostream& out, const doctor::Report& before,
                 const doctor::RepairResult& result) {
  // The opening sentence rests on these two counts. With 2 found and 1 left it reads "2 problems
  // before, 1 problem still reported."
  const size_t found = before.findings.size(), left = result.remaining.size();
  if (left == 0) {
    out << "Repaired. " << Plural(found, "problem", "problems")
        << " before, nothing reported now.\n";
  } else if (left < found) {
    out << Plural(found, "problem", "problems") << " before, "
        << Plural(left, "problem", "problems") << " still reported.\n";
  } else {
    out << "Nothing was repaired: " << Plural(left, "problem", "problems") << " still reported.\n";
  }
  if (!result.attempted.empty()) {
    // The noun follows the number attempted, not the number repaired: "1 of 1 note", "0 of 2
    // notes".
    out << "\n"
        << result.repaired.size() << " of " << Plural(result.attempted.size(), "note", "notes")
        << " rebuilt from the file on disk.\n";
    for (const std::string& path : result.repaired)
      out << "  ok  " << ForTerminalLine(path) << "\n";
  }
  // What was attempted but not repaired is listed below. The sets make the lookup quick, and
  // `still` comes out sorted with a repeated path shown once.
  const std::set<std::string> repaired(result.repaired.begin(), result.repaired.end());
  std::set<std::string> still;
  for (const std::string& path : result.attempted) {
    if (!repaired.contains(path)) still.insert(path);
  }
  if (!still.empty()) {
    out << "\nStill reported after repairing:\n";
    for (const std::string& path : still) out << "  --  " << ForTerminalLine(path) << "\n";
  }
  if (!result.failed.empty()) {
    out << "\nCould not repair:\n";
    for (const doctor::RepairFailure& f : result.failed) {
      out << "  --  ";
      // A failure that belongs to no one file has no path, and its detail stands alone.
      if (!f.path.empty()) out << ForTerminalLine(f.path) << ": ";
      out << ForTerminalLine(f.detail) << "\n";
    }
  }
  if (left > 0) out << "\nRun the check again for what is left.\n";
}

void PrintCompacted(std::ostream& out, const doctor::Compacted& done) {
  // Zero or less means nothing was gained; this also keeps a negative count from being printed as
  // a size.
  if (done.bytes <= 0) {
    out << "Nothing to reclaim.\n";
    return;
  }
  // Sizes are in units of 1000 bytes: 2048 bytes print as 2.0 kB and 100 bytes as 0.1 kB.
  out << "Reclaimed " << OneDecimal(static_cast<double>(done.bytes) / 1000.0) << " kB from "
      << Plural(static_cast<size_t>(done.notes), "note", "notes") << ".\n";
}

void PrintSalvaged(std::ostream& out, const std::vector<reconcile::Salvaged>& notes,
                   std::string_view typed_path) {
  if (notes.empty()) {
    out << "Nothing has been set aside in this vault.\n";
    return;
  }
  out << notes.size() << " note(s) set aside rather than destroyed:\n\n";
  size_t unlabelled = 0;
  for (const reconcile::Salvaged& s : notes) {
    // The title is preferred, then the path, then nothing. The conditional yields a temporary
    // string, which the const reference keeps alive to the end of the loop body.
    const std::string& name = !s.title.empty() ? s.title : !s.path.empty() ? s.path : "";
    out << "  " << ForTerminalLine(s.note) << "  "
        << (name.empty() ? "(no title)" : ForTerminalLine(name)) << "\n"
        << "      " << ForTerminalLine(s.why) << ", "
        << base::FormatTime("2 Jan 2006 15:04", s.at, base::Zone::kLocal) << ", "
        << OneDecimal(static_cast<double>(s.bytes) / 1000.0) << " kB\n";
    // A missing title alone does not count: a record that could be read has at least one of the
    // three, so all three being empty is taken as a note without a usable record.
    if (s.why.empty() && s.title.empty() && s.path.empty()) ++unlabelled;
  }
  out << "\nPut one back with:  tavry doctor " << typed_path << " --recover <id>\n";
  if (unlabelled > 0) {
    out << unlabelled
        << " of them could not be labelled: the record is missing, or sealed to keys this device "
           "does not hold.\n";
  }
  out << "Whether it can be read again depends on whether this vault still holds its key.\n";
}

}  // namespace tavry::cli
