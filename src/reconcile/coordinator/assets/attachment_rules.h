// The rules for attachments on this device: the attachment policy in force, whether the network
// is metered, what opening a note fetches at once, whether the device runs on mains power, and the
// use bookkeeping (when each attachment and note was last used) that eviction and prefetch read.
//
//   vault.attachment_policy().SetAttachmentPolicy(/*always=*/false, /*prefetch_on_metered=*/true,
//                                                 /*days=*/30);
//   if (vault.attachment_policy().FetchOnOpen("pic.png", ref)) ...
//
// Thread safety: any thread while the vault is open; the policy and the hooks are swapped whole.
#ifndef TAVRY_RECONCILE_COORDINATOR_ASSETS_ATTACHMENT_RULES_H_
#define TAVRY_RECONCILE_COORDINATOR_ASSETS_ATTACHMENT_RULES_H_

#include <cstdint>
#include <functional>
#include <string_view>

#include "base/result.h"
#include "reconcile/coordinator/attachment_state.h"
#include "vsync/ids/ids.h"

namespace tavry::reconcile {

struct VaultContext;

class AttachmentRules {
 public:
  // `cx` outlives the facet.
  explicit AttachmentRules(VaultContext& cx) : cx_(cx) {}
  AttachmentRules(const AttachmentRules&) = delete;
  AttachmentRules& operator=(const AttachmentRules&) = delete;

  // Reads the policy from the local settings and the use record from the state folder; at open,
  // before the engine keeps attachments whole by the policy.
  void InstallAttachmentPolicy();
  // The policy in force; all zero before the vault opened.
  reconcile::AttachmentPolicy AttachmentPolicy() const;
  // Stores the policy in the local settings (days below -1 become -1) and installs it; a switch
  // of `always` to on asks for a whole-vault round when the vault has a node. The settings'
  // write error, the old policy kept.
  base::Result<void> SetAttachmentPolicy(bool always, bool prefetch_on_metered, int64_t days);
  bool NetworkMetered() const;
  // Whether opening a note fetches the attachment it names by `text` at once: a picture, on a
  // metered network only up to 2 MiB; without a manifest held, judged by the text's extension.
  bool FetchOnOpen(std::string_view text, const vsync::AssetRef& ref);
  // The time of the use bookkeeping: the installed clock, else now (Unix ms).
  int64_t UseNow() const;
  void SetUseClock(std::function<int64_t()> fn);
  // Records the attachment as used now.
  void TouchAsset(const vsync::AssetRef& ref);
  // Records the opening of the note and the use of the attachments it names that are held whole;
  // the record is written unless it was written in the last 10 s.
  void NoteOpened(std::string_view ref_text, const vsync::NoteID& note);
  // Writes the use record down now, its error logged.
  void PersistAssetUse();
  // Whether the device runs on mains power; work that can wait (fetching ahead) asks before it
  // starts, so that it is held back on a discharging battery. None set counts as mains.
  void SetPowerSource(std::function<bool()> fn);
  bool OnMains() const;

 private:
  VaultContext& cx_;
};

}  // namespace tavry::reconcile

#endif  // TAVRY_RECONCILE_COORDINATOR_ASSETS_ATTACHMENT_RULES_H_
