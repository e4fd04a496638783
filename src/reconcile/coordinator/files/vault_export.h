// The vault copied into one ZIP archive: every live note's text under its path, its comment
// threads beside it as "<path>.comments.json" (people named as the vault's rights source knows
// them), the regular files below "assets", and the files elsewhere in the vault that its notes
// embed or link to (by path or by name, as the page finds them).
//
//   auto r = vault.exporter().ExportZip(home + "/" + vault.exporter().ExportName(now));
//   // r->notes, r->assets, r->threads; r->failed lists what could not be read
//
// Thread safety: any thread while the vault is open; an export reads what is stored as it goes.
#ifndef TAVRY_RECONCILE_COORDINATOR_FILES_VAULT_EXPORT_H_
#define TAVRY_RECONCILE_COORDINATOR_FILES_VAULT_EXPORT_H_

#include <cstdint>
#include <set>
#include <string>

#include "base/result.h"
#include "reconcile/coordinator/export_result.h"
#include "vsync/ids/ids.h"

namespace tavry::zipfile {
class Writer;
}

namespace tavry::reconcile {

class NoteReads;
struct VaultContext;

class VaultExport {
 public:
  // `cx` and `notes` outlive the facet.
  VaultExport(VaultContext& cx, NoteReads& notes) : cx_(cx), notes_(notes) {}
  VaultExport(const VaultExport&) = delete;
  VaultExport& operator=(const VaultExport&) = delete;

  // The file name to offer for an export made at `now_ms` (ExportNameFor).
  std::string ExportName(int64_t now_ms) const;
  // Writes every live note (by path in byte order, each followed by its comment threads as
  // "<path>.comments.json"), every regular file below "assets" and each file elsewhere that a
  // note embeds or links to (vault::AttachmentNames) into an archive at `target`,
  // through a temporary file beside it renamed over it at the end: the target stays untouched on
  // any error. Links below "assets" are never followed. Notes, comments and files that cannot be
  // read are listed in `failed` and the export goes on. Errors: ErrExportInsideVault for a target
  // inside the vault (by its path or where links lead); the file system's and the writer's.
  base::Result<ExportResult> ExportZip(const std::string& target);
  // The same archive in memory; ErrExportTooLarge past kExportBytesLimit of notes and files.
  base::Result<ExportedArchive> ExportZipBytes();

 private:
  base::Result<void> WriteExport(zipfile::Writer& zip, ExportResult& result);
  // The note's comments file, when its record lists threads and its document holds some.
  base::Result<void> ExportComments(zipfile::Writer& zip, const std::string& rel,
                                    const vsync::NoteID& note, ExportResult& result);
  base::Result<void> ExportAssets(zipfile::Writer& zip, ExportResult& result,
                                  const std::set<std::string>& elsewhere);

  VaultContext& cx_;
  NoteReads& notes_;
};

}  // namespace tavry::reconcile

#endif  // TAVRY_RECONCILE_COORDINATOR_FILES_VAULT_EXPORT_H_
