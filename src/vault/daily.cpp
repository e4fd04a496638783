// Daily notes: their folder, their paths, the date a note is sorted by and the earlier ones with
// open tasks.
#include "vault/daily.h"

#include <sys/stat.h>

#include <algorithm>

#include "base/fs.h"
#include "base/path.h"
#include "base/time_layout.h"
#include "graph/graph.h"
#include "vault/vault.h"

namespace tavry::vault {

std::string DailyNotes::DailyFolder() const {
  std::string folder = vault_.settings().CurrentSettings().daily_notes_folder;
  return folder.empty() ? std::string(kDefaultDailyFolder) : folder;
}

int64_t DailyNotes::NoteDate(std::string_view daily_folder, std::string_view rel) const {
  if (graph::IsDaily(daily_folder, rel)) {
    // Without a slash, rfind gives npos and adding 1 wraps to 0, so the whole path is the name.
    std::string_view name = rel.substr(rel.rfind('/') + 1);
    // Drops ".md": "2024-03-09.md" becomes "2024-03-09".
    name.remove_suffix(3);
    // A name that does not parse as a date falls through to the file's modification time.
    if (auto date = base::ParseTime(base::kDateOnly, name, base::Zone::kLocal); date.ok())
      return *date;
  }
  auto abs = vault_.Abs(rel);
  struct stat st;
  if (!abs.ok() || stat(abs->c_str(), &st) != 0) return kNoDate;
  return base::ModTimeMillis(st);
}

std::string DailyNotes::DailyNotePath(std::string_view date) const {
  return base::JoinPath(DailyFolder(), std::string(date) + ".md");
}

std::vector<std::string> DailyNotes::EarlierDailyNotesWithOpenTasks(std::string_view date) const {
  std::string folder = DailyFolder();
  std::vector<std::string> out;
  for (const auto& [rel, list] : vault_.links().AllTaskLists()) {
    if (!graph::IsDaily(folder, rel)) continue;
    std::string_view day = std::string_view(rel).substr(rel.rfind('/') + 1);
    day.remove_suffix(3);
    // Year, month and day are zero-padded, so byte order is date order: "2024-03-07" comes before
    // "2024-03-09". The given day itself is left out.
    if (!(day < date)) continue;
    if (std::any_of(list.begin(), list.end(), [](const tasks::Task& t) { return !t.checked; }))
      out.push_back(rel);
  }
  // The paths share one folder, so sorting them puts the oldest day first.
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace tavry::vault
