#include "doctor/report.h"

namespace tavry::doctor {

int Report::Repairable() const {
  int n = 0;
  for (const Finding& f : findings) n += f.repairable ? 1 : 0;
  return n;
}

void WriteJson(base::JsonWriter& w, const Report& r) {
  w.BeginObject();
  w.Field("root", r.root).Field("notes", r.notes).Field("files", r.files);
  w.Field("findings", base::NullIfEmpty(r.findings));
  w.Field("checked", r.checked);
  w.FieldUnlessEmpty("error", r.error);
  w.Field("plainFiles", r.plain_files).Field("nodeAudited", r.node_audited);
  w.EndObject();
}

std::string ReportJson(const Report& r) {
  base::JsonWriter w("  ");
  WriteJson(w, r);
  // Only a non-finite number fails a writer, and a report holds none.
  return w.Finish().value() + "\n";
}

}  // namespace tavry::doctor
