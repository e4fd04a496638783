// The catch-up's reads of an open vault: its index, store, history and folder registry.
#ifndef TAVRY_RECONCILE_COORDINATOR_CATCHUP_VAULT_CATCHUP_SOURCE_H_
#define TAVRY_RECONCILE_COORDINATOR_CATCHUP_VAULT_CATCHUP_SOURCE_H_

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "reconcile/coordinator/catchup/catchup_source.h"

namespace tavry::reconcile {

struct VaultContext;
class Coordinator;

class VaultCatchupSource final : public CatchupSource {
 public:
  // Both outlive the source.
  VaultCatchupSource(VaultContext& cx, Coordinator& vault) : cx_(cx), vault_(vault) {}

  std::optional<vsync::NoteID> NoteAt(const std::string& rel) override;
  void Checkpoint(const vsync::NoteID& note) override;
  uint64_t Revision(const vsync::NoteID& note) override;
  std::string FrontierKey(const vsync::NoteID& note) override;
  base::Result<std::vector<vsync::Version>> History(const vsync::NoteID& note) override;
  base::Result<std::vector<vsync::Version>> Versions(const vsync::NoteID& note) override;
  std::string RecordedTitle(const std::string& rel) override;
  std::string TitleAtVersion(const vsync::NoteID& note, const vsync::Hash32& version) override;
  // Read from one load of the note where its history is held here; each version loaded by
  // itself for a whiteboard and for a history kept at the node.
  base::Result<std::vector<std::string>> WordsAtVersions(
      const vsync::NoteID& note, const std::vector<vsync::Hash32>& versions) override;
  std::string FolderIDAt(const std::string& path) override;
  std::shared_ptr<const std::vector<vault::NoteEntry>> Notes() override;

 private:
  VaultContext& cx_;
  Coordinator& vault_;
};

}  // namespace tavry::reconcile

#endif  // TAVRY_RECONCILE_COORDINATOR_CATCHUP_VAULT_CATCHUP_SOURCE_H_
