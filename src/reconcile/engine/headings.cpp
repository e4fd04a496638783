// Heading renames: a heading whose text the user changes is kept as one pending edit while the
// same heading keeps changing; once it has been left alone, the links to its old text follow.
#include "notedoc/note.h"
#include "notefile/notefile.h"
#include "reconcile/engine/engine.h"
#include "reconcile/engine/engine_internal.h"
#include "wikilink/heading.h"

namespace tavry::reconcile {
namespace {

struct HeadingRename {
  vsync::NoteID note{};
  std::string old_key, new_text;
};

}  // namespace

void Engine::NoteHeadingEditsLocked(const vsync::NoteID& note, std::string_view before,
                                    std::string_view after) {
  const std::vector<wikilink::Heading> was = wikilink::Headings(before);
  const std::vector<wikilink::Heading> now = wikilink::Headings(after);
  // The heading being typed is no longer one heading's new text: it is not followed. Edits that
  // another heading's edit already ended are still checked.
  auto forget = [&]() ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu()) {
    if (auto it = st_.heading_edits.find(note); it != st_.heading_edits.end()) {
      std::erase_if(it->second, [](const HeadingEdit& edit) { return !edit.closed; });
      if (it->second.empty()) st_.heading_edits.erase(it);
    }
  };
  if (was.size() != now.size()) return forget();
  std::optional<size_t> edited;
  for (size_t i = 0; i < was.size(); ++i) {
    if (was[i].level != now[i].level) return forget();
    if (was[i].text == now[i].text) continue;
    if (edited) return forget();
    edited = i;
  }
  if (!edited) return;
  std::vector<HeadingEdit>& edits = st_.heading_edits[note];
  const auto at = std::chrono::steady_clock::now();
  bool kept = false;
  for (HeadingEdit& edit : edits) {
    if (!edit.closed && edit.ordinal == *edited) {
      edit.at = at;
      kept = true;
    } else {
      edit.closed = true;
    }
  }
  if (!kept)
    edits.push_back(HeadingEdit{*edited, was[*edited].level, was[*edited].text, at, false});
  if (on_heading_edit) on_heading_edit();
}

FlushedHeadings Engine::FlushHeadingRenames(std::chrono::milliseconds quiet) {
  FlushedHeadings out;
  std::vector<HeadingRename> renames;
  {
    base::MutexLock guard(mu());
    const auto now = std::chrono::steady_clock::now();
    for (auto it = st_.heading_edits.begin(); it != st_.heading_edits.end();) {
      std::vector<HeadingEdit> due;
      std::erase_if(it->second, [&](const HeadingEdit& edit) {
        if (quiet.count() > 0 && !edit.closed && now - edit.at < quiet) return false;
        due.push_back(edit);
        return true;
      });
      out.more = out.more || !it->second.empty();
      const vsync::NoteID note = it->first;
      it = it->second.empty() ? st_.heading_edits.erase(it) : std::next(it);
      if (due.empty()) continue;
      // The body an editor shows is the live one, which may be ahead of the stored document.
      std::string body;
      if (auto live = live_.LiveOfLocked(note); live && !(*live)->board) {
        body = (*live)->body;
      } else if (auto doc = LoadLocked(note); doc.ok()) {
        body = BodyText(**doc);
      } else {
        continue;
      }
      const std::vector<wikilink::Heading> headings = wikilink::Headings(body);
      for (const HeadingEdit& edit : due) {
        if (edit.ordinal >= headings.size()) continue;
        const wikilink::Heading& heading = headings[edit.ordinal];
        const std::string old_key = wikilink::HeadingKey(edit.old_text);
        if (heading.level != edit.level || edit.old_text.empty() || heading.text.empty() ||
            wikilink::HeadingKey(heading.text) == old_key) {
          continue;
        }
        if (wikilink::MatchHeading(headings, edit.old_text).second) continue;  // still there
        renames.push_back(HeadingRename{note, old_key, heading.text});
      }
    }
  }
  for (const HeadingRename& rename : renames) {
    if (!st_.deps.index->PathForID(rename.note))
      continue;  // gone meanwhile: nothing links to it here
    std::vector<vsync::NoteID> sources = links().BacklinksOf(rename.note);
    if (std::find(sources.begin(), sources.end(), rename.note) == sources.end()) {
      sources.push_back(rename.note);
    }
    RewrittenLinks done = links().RetargetLinksIn(
        std::move(sources),
        [&](std::string_view fragment, const wikilink::Link& link) -> std::optional<std::string> {
          if (fragment.empty()) return link.inner;
          if (wikilink::HeadingKey(fragment) == rename.old_key) {
            return wikilink::ReplaceFragment(link.inner, fragment, rename.new_text).first;
          }
          // A nested link naming a parent heading first keeps the parent part.
          const size_t hash = fragment.rfind('#');
          if (hash == std::string_view::npos ||
              wikilink::HeadingKey(fragment.substr(hash + 1)) != rename.old_key) {
            return link.inner;
          }
          return wikilink::ReplaceFragment(link.inner, fragment.substr(hash + 1), rename.new_text)
              .first;
        },
        "", rename.note);
    if (out.error.ok() && !done.error.ok()) out.error = done.error;
  }
  return out;
}

}  // namespace tavry::reconcile
