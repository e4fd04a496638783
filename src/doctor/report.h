// The result of one vault check: how much it looked at and every disagreement it found, in the
// order found. The command line prints it, or writes it as JSON for scripts.
//
//   doctor::Report r = doctor::Check("/home/me/Notes");
//   if (!r.checked) ... r.error ...;
//   std::string json = doctor::ReportJson(r);   // two-blank indent, findings null when none
//
// Thread safety: plain values.
#ifndef TAVRY_DOCTOR_REPORT_H_
#define TAVRY_DOCTOR_REPORT_H_

#include <string>
#include <vector>

#include "base/json_writer.h"
#include "reconcile/coordinator/vault_check.h"

namespace tavry::doctor {

using reconcile::Finding;

struct Report {
  std::string root;  // the vault folder as passed
  int notes = 0;     // notes in the index rebuilt from the documents
  int files = 0;     // note files walked; 0 without plain files
  std::vector<Finding> findings;
  bool checked = false;  // the store was read and the checks ran
  std::string error;     // why the check could not run
  bool plain_files = false;
  bool node_audited = false;  // only the in-app check's node audit sets it

  // Checked, and nothing found.
  bool Healthy() const { return checked && findings.empty(); }
  // The number of findings a repair can act on.
  int Repairable() const;
};

// {"root", "notes", "files", "findings" (null when empty), "checked", "error" (left out when
// empty), "plainFiles", "nodeAudited"}.
void WriteJson(base::JsonWriter& w, const Report& r);
// The report indented by two blanks, "<", ">" and "&" escaped, ending in a newline.
std::string ReportJson(const Report& r);

}  // namespace tavry::doctor

#endif  // TAVRY_DOCTOR_REPORT_H_
