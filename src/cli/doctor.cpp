/*
 * Turns the words after "doctor" into one action on a vault and an exit code. Doctor() splits the
 * path from the flags, parses the flags, refuses combinations that would change the vault unasked,
 * makes the path absolute and then runs a single mode: list, recover, compact, or check with an
 * optional repair. The work on the vault is done by the doctor and reconcile libraries; the code
 * here decides what is asked, what is printed and which code is returned. Text for a person comes
 * from the doctor_print functions, JSON from EmitJSON.
 */
#include "cli/doctor.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <optional>

#include "base/path.h"
#include "base/quote.h"
#include "base/trim_space.h"
#include "cli/doctor_print.h"
#include "cli/exit_codes.h"
#include "cli/flags.h"
#include "cli/usage.h"
#include "doctor/check.h"
#include "doctor/compact.h"
#include "doctor/repair.h"
#include "reconcile/coordinator/files/salvage.h"

namespace tavry::cli {
namespace {

// An answer longer than any yes is read to its line's end but not kept.
constexpr size_t kAnswerBytes = 16;

// An empty `recover` means that no note is to be put back.
struct Options {
  bool repair = false, compact = false, salvaged = false, json = false, yes = false;
  std::string recover;
};

// Matches the bare flag alone. "--recover=ID" carries its value within the word, so the word after
// it must not be taken.
bool IsRecoverFlag(const std::string& w) { return w == "--recover" || w == "-recover"; }

bool IsHelpFlag(const std::string& w) {
  return w == "-h" || w == "--h" || w == "-help" || w == "--help";
}

// `message` brings its own line ends; it is empty when the user asked for help, which also exits
// with 2.
int Usage(std::ostream& out, const std::string& message) {
  out << message << DoctorUsage();
  return kExitUsage;
}

// The flags into `o`; the exit code when they do not parse or leave a word over.
std::optional<int> ParseFlags(const std::vector<std::string>& words, Options& o,
                              std::ostream& out) {
  FlagSet flags("doctor");
  flags.Bool("repair", &o.repair, "repair damaged documents from their files");
  flags.Bool("compact", &o.compact, "reclaim space left by superseded chunk records");
  flags.Bool("salvaged", &o.salvaged, "list the notes a prune set aside");
  flags.Text("recover", &o.recover, "put one set-aside note back, by its id");
  flags.Bool("json", &o.json, "machine-readable output");
  flags.Bool("yes", &o.yes, "do not ask for confirmation");
  // The words after "--" are the parser's to leave over, never flags.
  auto dashes = std::find(words.begin(), words.end(), "--");
  std::vector<std::string> head(words.begin(), dashes);
  // A stream without a buffer drops what is written to it. The parser's error is printed below
  // from its return value, together with this command's own usage text.
  std::ostream discard(nullptr);
  auto at = flags.Parse(head, 0, discard);
  if (!at.ok()) {
    // Help is looked for once parsing has failed; the usage text then goes out without an error
    // line before it.
    if (std::any_of(head.begin(), head.end(), IsHelpFlag)) return Usage(out, "");
    return Usage(out, at.error().Text() + "\n");
  }
  // `*at` is the index of the first word the parser did not take. For "ROOT -- --json" the head is
  // empty and "--json" is left over, which is an error and not a request for JSON.
  std::vector<std::string> left(head.begin() + static_cast<std::ptrdiff_t>(*at), head.end());
  if (dashes != words.end()) left.insert(left.end(), dashes + 1, words.end());
  if (!left.empty()) return Usage(out, "unexpected argument " + base::Quote(left[0]) + "\n\n");
  return std::nullopt;
}

// Does not ask whether the folder exists; a missing one is reported by the check.
base::Result<std::string> Absolute(const std::string& path) {
  if (path.starts_with('/')) return base::CleanPath(path);
  std::error_code ec;
  // The error_code form returns a failure, such as a working directory that has been removed,
  // where the other overload would throw.
  const std::filesystem::path cwd = std::filesystem::current_path(ec);
  if (ec) return base::Error::New(ec.message());
  return base::JoinPath(cwd.string(), path);
}

// `root` is the absolute path that is searched, `typed` the user's own spelling for the command
// printed at the end.
int ListSalvaged(std::ostream& out, const std::string& root, const std::string& typed, bool json) {
  const std::vector<reconcile::Salvaged> notes = reconcile::SalvagedIn(root);
  if (json) return EmitJSON(out, notes);
  PrintSalvaged(out, notes, typed);
  return kExitDone;
}

int Recover(std::ostream& out, const std::string& root, const std::string& id) {
  if (auto done = reconcile::RecoverIn(root, id); !done.ok()) {
    out << "recover failed: " << done.error().Text() << "\n";
    return kExitUsage;
  }
  out << "Put back. Open the vault to see it; it is rebuilt from its history there.\n";
  return kExitDone;
}

int CompactVault(std::ostream& out, const std::string& root) {
  auto done = doctor::Compact(root);
  if (!done.ok()) {
    out << "compact failed: " << done.error().Text() << "\n";
    return kExitUsage;
  }
  PrintCompacted(out, *done);
  return kExitDone;
}

// Returns the line trimmed and in lower case, so "  YES " becomes "yes". End of input gives an
// empty word, which counts as a no.
std::string ReadAnswer(std::istream& in) {
  std::string answer;
  for (char c; in.get(c) && c != '\n';) {
    // The loop goes on to the line's end even when the limit is reached, so the rest of a long
    // answer is consumed and not left in the stream.
    if (answer.size() < kAnswerBytes) answer += c;
  }
  std::string word(base::TrimSpace(answer));
  // The parameter is unsigned char because tolower is undefined for negative values, which bytes
  // of UTF-8 text can be where char is signed.
  std::transform(word.begin(), word.end(), word.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return word;
}

// Shows the report and what a repair does, and asks; true on a yes.
bool Confirmed(std::ostream& out, std::istream& in, const doctor::Report& r,
               const std::string& root) {
  PrintReport(out, r);
  const std::string hidden = base::JoinPath(root, ".tavry");
  // The flush at the end puts the question on the screen before the read blocks.
  out << "\nRepair will act on " << r.Repairable() << " of the problems above.\n"
      << "Most of them are a history document rewritten from the file on disk: the files\n"
         "themselves are not touched, note identity, version history and device pairing\n"
         "are preserved, and the corrected text is added as a new version on top. A record\n"
         "belonging to no note is put in the trash, where you can read it and decide; a\n"
         "membership statement nobody believes is signed again, unchanged, where this\n"
         "device is the one entitled to say it. Nothing here deletes anything.\n"
      << "\nBack up first:  cp -a " << hidden << " " << hidden << ".backup\n"
      << "\nProceed? [y/N] " << std::flush;
  const std::string answer = ReadAnswer(in);
  return answer == "y" || answer == "yes";
}

// With text output the code tells what is left: 0 for no findings, 1 for findings or a declined
// repair, 2 when the check or the repair could not run. With JSON it tells whether the value was
// written, so a script must read the findings from the JSON itself.
int CheckAndRepair(std::ostream& out, std::istream& in, const std::string& root, const Options& o) {
  const doctor::Report r = doctor::Check(root);
  if (!o.repair) {
    if (o.json) return EmitJSON(out, r);
    PrintReport(out, r);
    if (!r.checked) return kExitUsage;
    return r.findings.empty() ? kExitDone : kExitError;
  }
  if (!r.checked) {
    PrintReport(out, r);
    return kExitUsage;
  }
  // Reached both with no findings and with findings that have no repair; the first exits with 0,
  // the second with 1.
  if (r.Repairable() == 0) {
    if (o.json) return EmitJSON(out, r);
    PrintReport(out, r);
    out << "\nNothing here can be repaired.\n";
    return r.findings.empty() ? kExitDone : kExitError;
  }
  // Confirmed() prints the report before asking. With --yes it is skipped, and the output starts
  // with the repair's result.
  if (!o.yes && !Confirmed(out, in, r, root)) {
    out << "Nothing was changed.\n";
    return kExitError;
  }
  // Works from the report made above, the one the user has just agreed to.
  auto result = doctor::Repair(root, r);
  if (!result.ok()) {
    out << "repair failed: " << result.error().Text() << "\n";
    return kExitUsage;
  }
  if (o.json) return EmitJSON(out, *result);
  PrintRepair(out, r, *result);
  return result->remaining.empty() ? kExitDone : kExitError;
}

}  // namespace

base::Result<VaultArgs> SplitVaultArg(const std::vector<std::string>& words) {
  VaultArgs args;
  std::optional<std::string> path;
  for (size_t i = 0; i < words.size(); ++i) {
    const std::string& w = words[i];
    if (w.starts_with('-')) {
      args.flag_words.push_back(w);
      // The next word is taken as the id whatever it looks like, even if it begins with "-". Left
      // in the general loop, an id would be counted as the vault path. A final --recover is passed
      // on alone for the flag parser to judge.
      if (IsRecoverFlag(w) && i + 1 < words.size()) args.flag_words.push_back(words[++i]);
      continue;
    }
    if (path) {
      return base::Error::New("doctor takes one vault path, got " + base::Quote(*path) + " and " +
                              base::Quote(w));
    }
    path = w;
  }
  if (!path) return base::Error::New("doctor needs the path to a vault");
  args.path = *path;
  return args;
}

int Doctor(const std::vector<std::string>& words, std::ostream& out, std::istream& in) {
  auto args = SplitVaultArg(words);
  if (!args.ok()) {
    // A help flag wins over a missing or second path.
    if (std::any_of(words.begin(), words.end(), IsHelpFlag)) return Usage(out, "");
    return Usage(out, args.error().Text() + "\n");
  }
  Options o;
  if (auto failed = ParseFlags(args->flag_words, o, out)) return *failed;
  // A script asking for JSON reads no question, so a repair must be agreed to in its words.
  const bool repairs = o.repair && !o.salvaged && o.recover.empty() && !o.compact;
  if (repairs && o.json && !o.yes) {
    return Usage(out, "doctor: --repair with --json changes the vault without asking; add --yes\n");
  }
  auto root = Absolute(args->path);
  if (!root.ok()) {
    out << "cannot resolve " << args->path << ": " << root.error().Text() << "\n";
    return kExitUsage;
  }
  // The order settles which mode runs when several are given: with --salvaged and --recover
  // together the notes are listed and nothing is put back.
  if (o.salvaged) return ListSalvaged(out, *root, args->path, o.json);
  if (!o.recover.empty()) return Recover(out, *root, o.recover);
  if (o.compact) return CompactVault(out, *root);
  return CheckAndRepair(out, in, *root, o);
}

}  // namespace tavry::cli
