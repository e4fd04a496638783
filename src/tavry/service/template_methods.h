// What the template, daily-note and tag methods share: the templates folder chosen and made on
// first need, the values a template's tokens take for a note, and the day a daily note is for.
//
// Thread safety: each function belongs to one call; the vault and its coordinator lock what
// they touch.
#ifndef TAVRY_TAVRY_SERVICE_TEMPLATE_METHODS_H_
#define TAVRY_TAVRY_SERVICE_TEMPLATE_METHODS_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "appshell/bindings.h"
#include "base/result.h"
#include "notetemplate/notetemplate.h"
#include "reconcile/engine/live_doc.h"
#include "tavry/host/vault_service.h"

namespace tavry {

// "Templates", or "Vorlagen" for a German interface.
std::string FirstTemplatesFolder(const VaultService& svc);
// Stores the folder in the vault settings document (when the coordinator opened) and in the
// local settings record, then sends "vault:changed". The coordinator's wait and write errors.
base::Result<void> SetTemplatesFolderOf(VaultService& svc, const RuntimePtr& rt,
                                        const std::string& folder);
// The templates folder, chosen and made when the vault has none yet.
base::Result<std::string> EnsureTemplatesFolder(VaultService& svc, const HostCall& call,
                                                const RuntimePtr& rt);

// Midnight (local time) of the day a note is for: its folder is exactly the daily-notes folder
// and its name, less ".md", reads as a year-month-day date. None for any other note.
std::optional<int64_t> DayOf(const vault::Vault& v, std::string_view rel);

// The token values for a note in `folder` for the day `date` (none: today), without a title.
notetemplate::Context TemplateContextFor(VaultService& svc, const HostCall& call,
                                         std::string_view folder, std::optional<int64_t> date);

// The note template's text to insert into the note at `rel`, filled for that note: its title,
// or a daily note's day as year-month-day. "not a note template" for any other path.
base::Result<notetemplate::Expansion> InsertionFor(VaultService& svc, const HostCall& call,
                                                   const RuntimePtr& rt,
                                                   const std::string& template_path,
                                                   const std::string& rel);

// The day's note at `path` opened for editing; a missing one is prepared from the daily template
// (unless `blank`) as a ghost, stored once something is pushed to it.
struct DailyDoc {
  reconcile::Opened opened;
  bool ghost = false;         // not stored yet, and filled from the template
  std::string template_path;  // the template that filled the ghost
};
base::Result<DailyDoc> OpenDailyNote(VaultService& svc, const HostCall& call, const RuntimePtr& rt,
                                     const std::string& path, bool blank);

// A live document as the page takes it, with the fields of the caller's record added.
appshell::Json LiveDocJson(const reconcile::Opened& opened);

}  // namespace tavry

#endif  // TAVRY_TAVRY_SERVICE_TEMPLATE_METHODS_H_
