// Where a note deep link points, from the window it was followed in: this vault, another vault
// open here or known to this device, a vault the person has elsewhere, or nowhere. The decision
// is kept apart from the host so that any lookups can drive it.
//
//   NoteLinkTarget t = LocateNoteLink("tavry://note/<vault>/<note>#Plan", lookups);
//   // t.status: "invalid", "found", "trashed", "missing", "switch", "elsewhere" or "no-vault"
//
// Thread safety: the decision is pure over the lookups, which are called on the calling thread.
#ifndef TAVRY_TAVRY_SERVICE_NOTE_LINK_LOCATION_H_
#define TAVRY_TAVRY_SERVICE_NOTE_LINK_LOCATION_H_

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/json_writer.h"
#include "vsync/ids/ids.h"

namespace tavry {

struct NoteLinkTarget {
  std::string status;
  std::string rel;         // "found" only
  std::string fragment;    // without "#"; every status but "invalid"
  std::string vault_path;  // "switch" only
  std::string vault_name;  // "switch" and "elsewhere"
};
// {"status", "rel", "fragment", "vaultPath", "vaultName"}.
void WriteJson(base::JsonWriter& w, const NoteLinkTarget& t);

struct NoteLinkLookups {
  // This vault's id; none when it has none.
  std::function<std::optional<vsync::VaultID>()> vault_id;
  // The note's path here ("" when not indexed) and whether it lies in the trash.
  std::function<std::pair<std::string, bool>(const vsync::NoteID&)> note_state;
  // Returns once the vault's start-up settle has finished (or could not be waited for).
  std::function<void()> settle;
  // Another vault with the id, open here or known to this device: its folder and name.
  std::function<std::optional<std::pair<std::string, std::string>>(const vsync::VaultID&)>
      other_vault;
  // The name of the person's vault with the id kept elsewhere.
  std::function<std::optional<std::string>(const vsync::VaultID&)> elsewhere;
};

NoteLinkTarget LocateNoteLink(std::string_view link, const NoteLinkLookups& lookups);

}  // namespace tavry

#endif  // TAVRY_TAVRY_SERVICE_NOTE_LINK_LOCATION_H_
