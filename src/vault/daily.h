// DailyNotes: the daily notes of one vault: their folder, their paths, the date a note is sorted
// by, and the earlier daily notes with open tasks.
//
//   std::string today = vault->daily().DailyNotePath("2026-03-14");
//
// Nothing is cached: the folder is read from the settings at each call. Thread safety: any thread.
#ifndef TAVRY_VAULT_DAILY_H_
#define TAVRY_VAULT_DAILY_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tavry::vault {

class Vault;

class DailyNotes {
 public:
  // `vault` owns the daily notes and outlives them.
  explicit DailyNotes(const Vault& vault) : vault_(vault) {}
  DailyNotes(const DailyNotes&) = delete;
  DailyNotes& operator=(const DailyNotes&) = delete;

  // The daily-notes folder setting, kDefaultDailyFolder when none is set.
  std::string DailyFolder() const;
  std::string DailyNotePath(std::string_view date) const;
  std::vector<std::string> EarlierDailyNotesWithOpenTasks(std::string_view date) const;
  // The time a note is sorted by: a daily note's date at local midnight, else its file's
  // modification time, else kNoDate (which sorts last).
  int64_t NoteDate(std::string_view daily_folder, std::string_view rel) const;
  static constexpr int64_t kNoDate = INT64_MIN;

 private:
  const Vault& vault_;
};

}  // namespace tavry::vault

#endif  // TAVRY_VAULT_DAILY_H_
