#include "doctor/command.h"

#include "doctor/check.h"

namespace tavry::doctor {

void PrintText(const Report& r, std::ostream& out) {
  for (const Finding& f : r.findings) {
    out << f.kind << "\t" << (f.path.empty() ? f.note : f.path) << "\t" << f.detail << "\n";
  }
}

int RunCommand(const std::vector<std::string>& words, const std::string& usage, std::ostream& out) {
  std::string root;
  bool json = false;
  for (const std::string& w : words) {
    if (w == "--json") {
      json = true;
    } else if (root.empty() && !w.starts_with("-")) {
      root = w;
    } else {
      out << usage;
      return 2;
    }
  }
  if (root.empty()) {
    out << usage;
    return 2;
  }
  const Report r = Check(root);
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
