// This device's suggestion drafts kept from one opening of the vault to the next, in the state
// file "state/suggestdrafts.json" of its ".tavry" directory sealed to this device: an object
// from note id, 32 hex digits, to {"base", "body", "thread", "accept", "at"}.
//
//   SealedSuggestions store(root + "/.tavry", std::make_shared<reconcile::StateSeal>(...));
//   TAVRY_RETURN_IF_ERROR(store.SetDraft(note, draft));   // in memory, then on disk
//
// The file is read once, at the first use. A file sealed to a key this device lacks locks the
// store: reads give nothing and writes fail with statefile::ErrNoDeviceKey, so it is never written
// over. A damaged or unreadable file is logged and read as empty; drafts whose fields do not make
// sense are left out one by one. A failed write keeps the change in memory and returns the error.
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
  SealedSuggestions(const std::string& hidden_dir, std::shared_ptr<localsettings::Sealer> seal);

  std::optional<SuggestDraft> Draft(const vsync::NoteID& note) const override;
  base::Result<void> SetDraft(const vsync::NoteID& note, const SuggestDraft& draft) override;
  base::Result<void> DropDraft(const vsync::NoteID& note) override;

 private:
  void LoadLocked() const ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu_);
  base::Result<void> SaveLocked() const ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu_);

  const std::string path_;
  const std::shared_ptr<localsettings::Sealer> seal_;
  mutable base::Mutex mu_;         // held across a change and its write, so writes keep order
  mutable MemorySuggestions mem_;  // filled at the first use, under mu_
  mutable bool loaded_ ABSL_GUARDED_BY(mu_) = false;
  mutable bool locked_ ABSL_GUARDED_BY(mu_) = false;  // sealed to a key this device lacks
};

}  // namespace tavry::app

#endif  // TAVRY_APP_SEALED_SUGGESTIONS_H_
