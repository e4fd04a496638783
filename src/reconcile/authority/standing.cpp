/*
 * Turns one view of a membership document into hold, allow or refuse verdicts on an author's
 * device, role and removal cutoff. The parts are separate questions that a caller combines: the
 * device test looks at no role, the role test at no signature, and the cutoff test takes the
 * removal itself as given. Hold is the answer where more data could still change the outcome,
 * refuse where what the view contains already decides it. Nothing is kept between calls, so each
 * answer is only as current as the view passed in.
 */
#include "reconcile/authority/standing.h"

#include "base/crypto.h"
#include "base/log.h"
#include "vlog/vlog.h"
#include "vsync/changes/envelope.h"
#include "vsync/ids/frontier.h"
#include "vsync/ids/note_ids.h"

namespace tavry::reconcile {

namespace {

// Exact match on two strings: every other role, even an empty one, counts as writing, so a new
// read-only role must be added here.
bool ReadsOnly(const std::string& role) { return role == "reader" || role == "commenter"; }

// A removal counts when the member left or the remover's own chain holds; any other is ignored
// and the member judged by role.
bool RemovalCounts(const ManifestView& view, const notedoc::Member& m) {
  // An inactive member whose removed_at is 0 has no removal that counts, whoever removed_by names.
  return !m.Active() && m.removed_at != 0 &&
         (m.removed_by == m.id || view.ChainHolds(m.removed_by));
}

}  // namespace

vsync::Verdict DeviceVerdict(const ManifestView& view, const vsync::Attribution& author,
                             const SignedAs* sig) {
  const std::string author_hex = base::Hex(author.user);
  switch (view.DeviceOf(author.device, author_hex)) {
    case DeviceStanding::kUnknown:
      // A record may exist although the standing is unknown, for instance when its box is not
      // signed by its member, so the log looks it up separately and copes with null.
      if (sig != nullptr && vlog::Debugging()) {
        const notedoc::Device* record = view.RecordOf(author.device);
        base::Logf(
            "[identity] holding {} on {}: device {} is not published for user {} (known {}, "
            "active {})",
            vsync::ShortHex(sig->key.hash), vsync::ShortHex(sig->key.note),
            vsync::ShortHex(author.device), author_hex.substr(0, 8), record != nullptr,
            record != nullptr && record->Active());
      }
      return vsync::Verdict::kHold;
    case DeviceStanding::kForeign:
    case DeviceStanding::kRevoked:
      return vsync::Verdict::kRefuse;
    case DeviceStanding::kListed:
      break;
  }
  // Without a signature, allow means only that the device is listed for this user.
  if (sig == nullptr) return vsync::Verdict::kAllow;
  // The dereference below relies on kListed implying a boxed record; every other standing has
  // returned by now.
  const notedoc::Device* d = view.BoxedDevice(author.device);
  return vsync::VerifyChangeSignature(d->sign_pub, sig->signature, sig->key, author)
             ? vsync::Verdict::kAllow
             : vsync::Verdict::kRefuse;
}

vsync::Verdict VerdictInScope(const ManifestView& view, const std::string& author_hex) {
  if (view.founder().empty()) return vsync::Verdict::kHold;
  const notedoc::Member* m = view.Find(author_hex);
  if (m == nullptr) return vsync::Verdict::kHold;
  // Tested before the chain, so a reader whose chain is broken is refused, not held.
  if (RemovalCounts(view, *m) || ReadsOnly(m->role)) return vsync::Verdict::kRefuse;
  return view.ChainHolds(author_hex) ? vsync::Verdict::kAllow : vsync::Verdict::kHold;
}

bool HeldToReadByRole(const ManifestView& view, const std::string& author_hex) {
  const notedoc::Member* m = view.Find(author_hex);
  // Narrower than a refusal by VerdictInScope: a removed reader, or one whose chain does not hold,
  // gives false here.
  return m != nullptr && !RemovalCounts(view, *m) && ReadsOnly(m->role) &&
         view.ChainHolds(author_hex);
}

bool RemovedIn(const ManifestView& view, const std::string& author_hex) {
  const notedoc::Member* m = view.Find(author_hex);
  return m != nullptr && RemovalCounts(view, *m);
}

void LogRoleRefusal(const ManifestView& view, const vsync::ChunkKey& key,
                    const std::string& author_hex, const FolderRole* rules) {
  // Returns before any lookup or formatting when debug logging is off; the verdict is the caller's
  // either way.
  if (!vlog::Debugging()) return;
  const std::string user = author_hex.substr(0, 8);
  if (rules != nullptr && rules->applies) {
    if (rules->gives) {
      vlog::Debugf(
          "[identity] refusing {} on {}: the folder rules make user {} a {} where the note lies",
          vsync::ShortHex(key.hash), vsync::ShortHex(key.note), user, rules->role);
    } else {
      vlog::Debugf(
          "[identity] refusing {} on {}: the folder rules keep user {} out of where the "
          "note lies",
          vsync::ShortHex(key.hash), vsync::ShortHex(key.note), user);
    }
    return;
  }
  const notedoc::Member* m = view.Find(author_hex);
  vlog::Debugf("[identity] refusing {} on {}: user {} is a {} here and may not write it",
               vsync::ShortHex(key.hash), vsync::ShortHex(key.note), user,
               m != nullptr ? m->role : "");
}

vsync::Verdict BeforeCutoff(const ManifestView& view, vsync::ChangeQuestions& questions,
                            const std::map<vsync::Hash32, vsync::Heads>& edges,
                            const vsync::NoteID& note, const vsync::Hash32& hash,
                            const std::string& author_hex) {
  const std::string user = author_hex.substr(0, 8);
  auto cutoff = view.cutoffs().find(author_hex);
  if (cutoff == view.cutoffs().end()) {
    // One recorded that does not verify against this copy of the document may yet verify.
    if (view.CutoffRecorded(author_hex)) {
      vlog::Debugf(
          "[identity] holding {} on {}: the cutoff recorded for user {} does not verify against "
          "the manifest this device holds yet",
          vsync::ShortHex(hash), vsync::ShortHex(note), user);
      return vsync::Verdict::kHold;
    }
    vlog::Debugf(
        "[identity] refusing {} on {}: user {} is removed and no cutoff is recorded for them",
        vsync::ShortHex(hash), vsync::ShortHex(note), user);
    return vsync::Verdict::kRefuse;
  }
  auto frontier = cutoff->second.find(vsync::NoteHex(note));
  // A note missing from the cutoff gets empty heads, the same as a frontier that parses to none,
  // and both are refused below.
  const vsync::Heads heads =
      frontier == cutoff->second.end() ? vsync::Heads{} : vsync::ParseFrontier(frontier->second);
  if (heads.empty()) {
    vlog::Debugf("[identity] refusing {} on {}: user {}'s cutoff names no frontier for this note",
                 vsync::ShortHex(hash), vsync::ShortHex(note), user);
    return vsync::Verdict::kRefuse;
  }
  auto [covered, certain] = questions.CoversWith(note, hash, heads, edges);
  // Must come before `covered` is read: while the frontier's heads have not arrived, "not covered"
  // proves nothing. Remy's early change is held until then, and allowed once they are here.
  if (!certain) return vsync::Verdict::kHold;
  if (covered) return vsync::Verdict::kAllow;
  vlog::Debugf(
      "[identity] refusing {} on {}: it is not covered by user {}'s cutoff frontier of {} head(s)",
      vsync::ShortHex(hash), vsync::ShortHex(note), user, heads.size());
  return vsync::Verdict::kRefuse;
}

bool FolderAllowsWrite(const FolderRole& rules) {
  // Differs from FolderRaisesToWrite only when no rule applies: true here, false there. With a
  // rule that gives no role, both are false.
  return !rules.applies || FolderRaisesToWrite(rules);
}

bool FolderRaisesToWrite(const FolderRole& rules) {
  return rules.applies && rules.gives && !ReadsOnly(rules.role);
}

}  // namespace tavry::reconcile
