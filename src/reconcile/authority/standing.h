// What one membership document says of an author: the device test, the standing by role and
// certificate chain, the removed member's cutoff and the folder rules' word on the home scope.
//
//   Verdict d = DeviceVerdict(view, key, author, &signed);   // hold, allow or refuse
//   Verdict v = VerdictInScope(view, author_hex);
//
// Thread safety: pure over views (manifest_view.h), which may be shared.
#ifndef TAVRY_RECONCILE_AUTHORITY_STANDING_H_
#define TAVRY_RECONCILE_AUTHORITY_STANDING_H_

#include <map>
#include <string>

#include "reconcile/authority/authority_context.h"
#include "reconcile/authority/manifest_view.h"
#include "vsync/changes/change_authority.h"
#include "vsync/docstore/change_questions.h"

namespace tavry::reconcile {

// A change's signature and the key it was signed under (a base's is its record's hash).
struct SignedAs {
  base::ByteSpan signature;
  vsync::ChunkKey key;
};

// Hold for a device the document does not list with a box its member signed; refuse for one
// listed under somebody else, one whose revocation verifies, or a signature that does not verify
// under the record's key (`sig`, when given); allow otherwise.
vsync::Verdict DeviceVerdict(const ManifestView& view, const vsync::Attribution& author,
                             const SignedAs* sig);

// Hold for an author the document does not name or whose chain does not reach the founder;
// refuse for a validly removed member, a reader or a commenter; allow otherwise.
vsync::Verdict VerdictInScope(const ManifestView& view, const std::string& author_hex);

// Whether the document holds the author, a current member its chain certifies, to read or comment
// by role alone: VerdictInScope refuses them, and on the home document the folder rules may give
// them more where a note lies.
bool HeldToReadByRole(const ManifestView& view, const std::string& author_hex);

// Whether the document holds a removal of the author that counts.
bool RemovedIn(const ManifestView& view, const std::string& author_hex);

// Logs at the debug level why the change `hash` of `note` is refused: the author reads or
// comments only by role here, or, with `rules` applying, the folder rules give them no more
// where the note lies.
void LogRoleRefusal(const ManifestView& view, const vsync::ChunkKey& key,
                    const std::string& author_hex, const FolderRole* rules);

// The cutoff judgement of a refused author's change `hash` of `note`: allow when the cutoff
// frontier recorded for the note covers it, hold while that is not certain or the recorded
// cutoff does not verify yet, refuse otherwise. `edges`: the note's held changes.
vsync::Verdict BeforeCutoff(const ManifestView& view, vsync::ChangeQuestions& questions,
                            const std::map<vsync::Hash32, vsync::Heads>& edges,
                            const vsync::NoteID& note, const vsync::Hash32& hash,
                            const std::string& author_hex);

// Yes when no folder rule applies to the note, else only when the rules give the author a role
// there other than reader and commenter.
bool FolderAllowsWrite(const FolderRole& rules);

// Yes only when some folder rule applies to the note and gives the author a role there other than
// reader and commenter.
bool FolderRaisesToWrite(const FolderRole& rules);

}  // namespace tavry::reconcile

#endif  // TAVRY_RECONCILE_AUTHORITY_STANDING_H_
