// The vault's suggestions and this device's suggestion drafts kept from one opening of the vault
// to the next, in two state files of its ".tavry" directory sealed to this device:
// "state/suggestdrafts.json" (an object from note id, 32 hex digits, to {"base", "body",
// "thread", "accept", "at"}) and "state/suggestions.json" ({"version": 1, "suggestions": [...]},
// one record per suggestion in the order filed).
//
//   SealedSuggestions store("Ana", root + "/.tavry", std::make_shared<reconcile::StateSeal>(...));
//   TAVRY_RETURN_IF_ERROR(store.SetDraft(note, draft));   // in memory, then on disk
//
// Each file is read once, at the first use. A file sealed to a key this device lacks locks that
// file's part of the store: reads give nothing and writes fail with statefile::ErrNoDeviceKey, so
// it is never written over. A damaged or unreadable file is logged and read as empty; records
// whose fields do not make sense are left out one by one. A failed write keeps the change in
// memory and returns the error.
//
// Thread safety: may be called from any thread.
#ifndef TAVRY_APP_SEALED_SUGGESTIONS_H_
#define TAVRY_APP_SEALED_SUGGESTIONS_H_

#include <memory>
#include <string>

#include "app/suggestion_store.h"
#include "base/mutex.h"
#include "localsettings/localsettings.h"

namespace tavry::app {

class SealedSuggestions final : public SuggestionStore {
 public:
  // `hidden_dir` is the vault's ".tavry"; a null `seal` reads and writes plain files.
  SealedSuggestions(std::string me, const std::string& hidden_dir,
                    std::shared_ptr<localsettings::Sealer> seal);

  std::string Me() const override { return mem_.Me(); }
  base::Result<void> Put(const SuggestionRecord& record) override;
  std::optional<SuggestionRecord> Get(const vsync::NoteID& note,
                                      const std::string& thread) const override;
  std::vector<SuggestionRecord> All() const override;
  std::optional<SuggestDraft> Draft(const vsync::NoteID& note) const override;
  base::Result<void> SetDraft(const vsync::NoteID& note, const SuggestDraft& draft) override;
  base::Result<void> DropDraft(const vsync::NoteID& note) override;

 private:
  // What reading one file left: whether it is locked to another key.
  struct FileState {
    bool loaded = false;
    bool locked = false;
  };
  void LoadLocked() const ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu_);
  base::Result<void> SaveRecordsLocked() const ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu_);
  base::Result<void> SaveDraftsLocked() const ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu_);
  // The file's text when it can be read; locks it for ErrNoDeviceKey.
  std::optional<std::string> ReadLocked(const std::string& path, std::string_view label,
                                        FileState& state) const ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu_);
  base::Result<void> WriteLocked(const std::string& path, std::string_view label,
                                 const std::string& text, const FileState& state) const
      ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu_);

  const std::string drafts_path_, records_path_;
  const std::shared_ptr<localsettings::Sealer> seal_;
  mutable base::Mutex mu_;         // held across a change and its write, so writes keep order
  mutable MemorySuggestions mem_;  // filled at the first use, under mu_
  mutable FileState drafts_ ABSL_GUARDED_BY(mu_);
  mutable FileState records_ ABSL_GUARDED_BY(mu_);
};

}  // namespace tavry::app

#endif  // TAVRY_APP_SEALED_SUGGESTIONS_H_
