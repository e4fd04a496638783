/*
 * Turns the words after "doctor" into a check, a repair or a compaction, and the outcome into text
 * or JSON with an exit code. RunCommand turns down a bad mix of words before it opens anything,
 * then hands over to RunCompact or RunRepair or prints the check itself. RunRepair starts from a
 * fresh check and prints what is left through the same PrintText.
 */
#include "doctor/command.h"

#include "doctor/check.h"
#include "doctor/compact.h"
#include "doctor/repair.h"
#include "i18n/i18n.h"

namespace tavry::doctor {

void PrintText(const Report& r, std::ostream& out) {
  for (const Finding& f : r.findings) {
    out << f.kind << "\t" << (f.path.empty() ? f.note : f.path) << "\t" << f.detail << "\n";
  }
}

namespace {

int RunRepair(const std::string& root, bool json, std::ostream& out) {
  auto result = Repair(root, Check(root));
  if (!result.ok()) {
    out << "tavry doctor: " << result.error().Text() << "\n";
    return 2;
  }
  if (json) {
    out << RepairResultJson(*result);
    return 0;
  }
  for (const RepairFailure& f : result->failed)
    out << "failed\t" << f.path << "\t" << f.detail << "\n";
  // Wrapped in a report only for PrintText, which reads the findings and nothing else.
  Report left;
  left.findings = result->remaining;
  PrintText(left, out);
  return result->failed.empty() && result->remaining.empty() ? 0 : 1;
}

int RunCompact(const std::string& root, std::ostream& out) {
  auto done = Compact(root);
  if (!done.ok()) {
    out << i18n::Tr("compact failed: %v", {done.error()}) << "\n";
    return 2;
  }
  out << CompactedText(*done) << "\n";
  return 0;
}

}  // namespace

int RunCommand(const std::vector<std::string>& words, const std::string& usage, std::ostream& out) {
  std::string root;
  bool json = false, repair = false, yes = false, compact = false;
  for (const std::string& w : words) {
    if (w == "--json") {
      json = true;
    } else if (w == "--repair") {
      repair = true;
    } else if (w == "--compact") {
      compact = true;
    } else if (w == "--yes") {
      yes = true;
    } else if (root.empty() && !w.starts_with("-")) {
      root = w;
    } else {
      out << usage;
      return 2;
    }
  }
  // A repair rewrites notes, so it runs only when asked for in so many words; compaction keeps
  // every note as it is and needs no asking.
  if (root.empty() || (compact ? repair || json : repair != yes)) {
    // Without --compact, `repair` and `yes` must agree: --repair alone compares true with false
    // and lands here, as does --yes alone. With --compact, --yes is let through.
    out << usage;
    return 2;
  }
  if (compact) return RunCompact(root, out);
  if (repair) return RunRepair(root, json, out);
  const Report r = Check(root);
  // Comes before the look at `checked`, so JSON answers 0 even for a vault that could not be
  // checked.
  if (json) {
    out << ReportJson(r);
    return 0;
  }
  if (!r.checked) {
    out << "tavry doctor: " << r.error << "\n";
    return 2;
  }
  PrintText(r, out);
  return r.findings.empty() ? 0 : 1;
}

}  // namespace tavry::doctor
