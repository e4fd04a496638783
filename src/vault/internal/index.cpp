/*
 * Indexes the links, titles, tasks and properties of notes in tables keyed by pointers to interned
 * names. AddNote fills them from a note's text, and RemoveNote undoes that by following by_source_
 * to the affected targets. Lookups go through Find, which never interns, so asking for an unknown
 * path adds nothing.
 */
#include <climits>

#include "canvas/board_text.h"
#include "tasks/tasks.h"
#include "vault/internal/link_index.h"

namespace tavry::vault::internal {

LinkIndex::Name LinkIndex::Find(const std::string& s) const {
  auto it = names_.find(s);
  return it == names_.end() ? nullptr : &*it;
}

// Link sites are appended, so a changed note must go through RemoveNote first or its old sites
// would stay beside the new ones.
void LinkIndex::AddNote(const std::string& rel, std::string_view text, Memo* memo) {
  Name self = Intern(rel);
  auto split = frontmatter::Split(text);
  if (split.block.present()) props_[self] = split.block;
  std::string title = NoteTitle(split.body);
  if (!title.empty()) titles_[self] = std::move(title);
  const bool board = canvas::IsWhiteboard(split.body);
  if (!board) {
    TaskList list = tasks::Parse(split.body);
    if (!list.empty()) {
      std::vector<tasks::Stored> stored;
      stored.reserve(list.size());
      for (auto& t : list)
        stored.push_back(tasks::Stored{t.line, t.indent, t.checked, std::move(t.text)});
      tasks_[self] = std::move(stored);
    }
  }
  std::vector<Name> targets;
  // A note's own text is read in place; only a board's searchable text is made.
  std::string board_text = board ? canvas::IndexText(split.body) : std::string();
  EachLink(*snap_, rel, board ? std::string_view(board_text) : split.body, memo,
           [&](const std::string& target, int64_t line, const std::string& fragment, bool embed) {
             // Sites store the line in 32 bits; a link beyond that range is left out rather than
             // given a wrong line.
             if (line > INT32_MAX) return;
             Name t = Intern(target);
             by_target_[t].push_back(LinkSite{self, fragment, static_cast<int32_t>(line), embed});
             // Each target is listed once however often it is linked: two links to one note make
             // two sites but one target.
             if (std::find(targets.begin(), targets.end(), t) == targets.end())
               targets.push_back(t);
           });
  if (!targets.empty()) by_source_[self] = std::move(targets);
}

void LinkIndex::RemoveNote(const std::string& rel) {
  Name self = Find(rel);
  if (self == nullptr) return;
  if (auto it = by_source_.find(self); it != by_source_.end()) {
    for (Name target : it->second) {
      auto sites = by_target_.find(target);
      if (sites == by_target_.end()) continue;
      std::erase_if(sites->second, [&](const LinkSite& s) { return s.rel == self; });
      // Empty lists are erased so that SitesTo returns null for a target with no links left.
      if (sites->second.empty()) by_target_.erase(sites);
    }
    by_source_.erase(it);
  }
  titles_.erase(self);
  tasks_.erase(self);
  props_.erase(self);
}

// Asks the vectors to give back the spare capacity left by appending; the contents stay the same.
void LinkIndex::Compact() {
  for (auto& [target, sites] : by_target_) sites.shrink_to_fit();
  for (auto& [source, targets] : by_source_) targets.shrink_to_fit();
}

const std::vector<LinkSite>* LinkIndex::SitesTo(const std::string& target) const {
  // An unknown name is looked up as a null key, which matches no entry.
  auto it = by_target_.find(Find(target));
  return it == by_target_.end() ? nullptr : &it->second;
}

const std::string* LinkIndex::TitleOf(const std::string& rel) const {
  auto it = titles_.find(Find(rel));
  return it == titles_.end() ? nullptr : &it->second;
}

const frontmatter::Block* LinkIndex::PropsOf(const std::string& rel) const {
  auto it = props_.find(Find(rel));
  return it == props_.end() ? nullptr : &it->second;
}

// The copy is keyed by path text, so its order does not depend on the addresses of the names.
std::map<std::string, frontmatter::Block> LinkIndex::AllProps() const {
  std::map<std::string, frontmatter::Block> out;
  for (const auto& [rel, block] : props_) out[*rel] = block;
  return out;
}

std::map<std::string, TaskList> LinkIndex::AllTasks() const {
  std::map<std::string, TaskList> out;
  for (const auto& [rel, stored] : tasks_) out[*rel] = tasks::Restore(stored);
  return out;
}

}  // namespace tavry::vault::internal
