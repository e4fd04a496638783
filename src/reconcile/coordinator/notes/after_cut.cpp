// Putting back what this device wrote that another device's history cut left out.
#include <algorithm>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/log.h"
#include "notedoc/absorb.h"
#include "notedoc/board.h"
#include "notedoc/note.h"
#include "notedoc/splices.h"
#include "reconcile/coordinator/context.h"
#include "reconcile/coordinator/files/salvage.h"
#include "reconcile/coordinator/notes/incoming_changes.h"
#include "textdiff/diff.h"

namespace tavry::reconcile {
namespace {

// The body of a saved document; an unreadable body is the empty text.
base::Result<std::string> BaseText(const std::vector<uint8_t>& saved) {
  if (saved.empty()) return std::string();
  TAVRY_ASSIGN_OR_RETURN(crdt::Doc doc, crdt::Doc::Load(saved, {.own_document = true}));
  auto body = notedoc::Body(doc);
  return body.ok() ? *std::move(body) : std::string();
}

// The text of `t` as one code point per line, numbering each distinct line in `ids`.
std::u32string LineCodes(std::string_view t, std::map<std::string_view, char32_t>& ids,
                         std::vector<std::string_view>& lines) {
  std::u32string out;
  for (size_t at = 0; at < t.size();) {
    const size_t end = std::min(t.find('\n', at), t.size() - 1) + 1;
    const std::string_view line = t.substr(at, end - at);
    auto [it, added] = ids.emplace(line, char32_t(lines.size()));
    if (added) lines.push_back(line);
    out.push_back(it->second);
    at = end;
  }
  return out;
}

// The lines `a` and `b` both hold, in order: `a` without the lines turning it into `b` drops.
std::string SharedLines(std::string_view a, std::string_view b) {
  std::map<std::string_view, char32_t> ids;
  std::vector<std::string_view> lines;
  const std::u32string ca = LineCodes(a, ids, lines), cb = LineCodes(b, ids, lines);
  std::string out;
  for (const textdiff::Diff& d : textdiff::DiffMain(ca, cb, {.check_lines = false})) {
    if (d.op != textdiff::Op::kEqual) continue;
    for (char32_t c : d.text) out += lines[c];
  }
  return out;
}

}  // namespace

base::Result<void> IncomingChanges::RestoreAfterCut(const std::optional<vsync::CutRestore>& restore,
                                                    const vsync::NoteID& note) {
  (void)salvage_.SalvageDirForCut(note);
  // The open editors still hold the history behind the cut.
  cx_.engine->live().DropLive(note);
  if (!restore || restore->had.empty()) return base::Ok();
  TAVRY_ASSIGN_OR_RETURN(crdt::Doc had_doc, crdt::Doc::Load(restore->had, {.own_document = true}));
  if (notedoc::IsWhiteboard(had_doc)) return base::Ok();
  auto had = notedoc::Body(had_doc);
  if (!had.ok()) return base::Ok();  // nothing of this device's own can be told apart
  TAVRY_ASSIGN_OR_RETURN(std::string without, BaseText(restore->base));
  if (*had == without) return base::Ok();
  int missed = 0;
  bool changed = false;
  const BodyEdits::Reshape put_back = [&](crdt::Doc& doc) -> base::Result<bool> {
    TAVRY_ASSIGN_OR_RETURN(std::string now, notedoc::Body(doc));
    // With no base known, what the note had that it now lacks is this device's to put back,
    // and nothing of what it now holds goes.
    const std::string from = restore->base.empty() ? SharedLines(*had, now) : without;
    notedoc::RebaseResult merged = notedoc::Rebase(from, *had, now);
    missed = merged.missed;
    if (merged.text == now) return false;
    TAVRY_ASSIGN_OR_RETURN(changed, notedoc::Absorb(doc, merged.text));
    return changed;
  };
  if (std::optional<std::string> rel = cx_.index.PathForID(note)) {
    auto put = cx_.engine->edits().ReshapeNote(*rel, put_back);
    if (!put.ok()) return put.error();
  } else {
    TAVRY_RETURN_IF_ERROR(cx_.engine->edits().ReshapeByID(put_back, note));
  }
  if (missed > 0) {
    base::Logf(
        "[sync] note {}: {} edit(s) of this device's own could not be placed over the cut; the "
        "history they were made in is in salvage",
        vsync::ShortHex(note), missed);
  }
  if (changed)
    base::Logf("[sync] note {}: what this device had written was put back over the cut",
               vsync::ShortHex(note));
  return base::Ok();
}

}  // namespace tavry::reconcile
