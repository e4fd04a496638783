#include "directory/csv_writer_test_util.h"

#include <map>
#include <string_view>
#include <vector>

namespace tavry::directory::testing {
namespace {

// A quoted cell. The reader takes the CR of a CR LF as part of the line break, so a CR that
// stands before a LF gets a second one to be read back.
void Cell(std::string& out, std::string_view text) {
  out.push_back('"');
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '"') out.push_back('"');
    if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') out.push_back('\r');
    out.push_back(c);
  }
  out.push_back('"');
}

}  // namespace

std::string WriteCSV(const Snapshot& snap) {
  std::map<std::string_view, std::string> groups_of;
  for (const Group& g : snap.groups) {
    for (const std::string& m : g.members) {
      std::string& cell = groups_of[m];
      if (!cell.empty()) cell.push_back(';');
      cell.append(g.id);
    }
  }
  std::string out = "id,login,email,name,active,groups\n";
  for (const Person& p : snap.people) {
    for (std::string_view text : {std::string_view(p.id), std::string_view(p.login),
                                  std::string_view(p.email), std::string_view(p.name)}) {
      Cell(out, text);
      out.push_back(',');
    }
    out.append(p.active ? "true," : "false,");
    Cell(out, groups_of[p.id]);
    out.push_back('\n');
  }
  return out;
}

}  // namespace tavry::directory::testing
