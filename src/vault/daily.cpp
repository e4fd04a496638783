// Daily notes: their paths and the earlier ones with open tasks.
#include <algorithm>

#include "base/path.h"
#include "graph/graph.h"
#include "vault/vault.h"

namespace tavry::vault {

std::string Vault::DailyNotePath(std::string_view date) const {
  return base::JoinPath(DailyFolder(), std::string(date) + ".md");
}

std::vector<std::string> Vault::EarlierDailyNotesWithOpenTasks(std::string_view date) const {
  std::string folder = DailyFolder();
  std::vector<std::string> out;
  for (const auto& [rel, list] : links().AllTaskLists()) {
    if (!graph::IsDaily(folder, rel)) continue;
    std::string_view day = std::string_view(rel).substr(rel.rfind('/') + 1);
    day.remove_suffix(3);
    if (!(day < date)) continue;
    if (std::any_of(list.begin(), list.end(), [](const tasks::Task& t) { return !t.checked; }))
      out.push_back(rel);
  }
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace tavry::vault
