/*
 * Keeps three maps in step: out_ holds a note's own links, while in_ (by target) and waiting_ (by
 * the keys of dangling links) are reverse maps derived from it. Setting links first takes out the
 * note's old reverse entries with DropLocked, then builds the new ones with AddLocked; removal
 * stops after the first half. A retry replaces the entry the same way, moving links from dangling
 * to targets as the resolver reaches them. Nothing is retried on its own: a caller asks by name or
 * by note.
 */
#include "reconcile/engine/link_graph.h"

#include "base/unicode_class.h"
#include "wikilink/link.h"
#include "wikilink/tag.h"

namespace tavry::reconcile {

std::set<std::string> LinkGraph::WaitKeys(const LinkSegments& segments) {
  std::set<std::string> keys;
  if (segments.empty()) return keys;
  // A tag link is known by its empty first segment, and waits on its tag key alone.
  if (segments.size() == 2 && segments[0].empty() && wikilink::IsTagName(segments[1])) {
    keys.insert("#" + wikilink::TagKey(segments[1]));
    return keys;
  }
  if (!segments.back().empty()) keys.insert(base::ToLower(segments.back()));
  for (const wikilink::Split& split : wikilink::Splits(segments)) {
    if (!split.base.empty() && !split.base.back().empty()) {
      keys.insert(base::ToLower(split.base.back()));
    }
  }
  return keys;
}

// Finds the reverse entries to remove through out_, so it must run before the note's entry there
// is replaced; otherwise in_ and waiting_ would go on naming the note. When two dangling links
// share a key, the second may find the key already erased and passes on.
void LinkGraph::DropLocked(const vsync::NoteID& note) {
  auto it = out_.find(note);
  if (it == out_.end()) return;
  for (const vsync::NoteID& target : it->second.targets) {
    auto in = in_.find(target);
    if (in == in_.end()) continue;
    in->second.erase(note);
    if (in->second.empty()) in_.erase(in);
  }
  for (const LinkSegments& link : it->second.dangling) {
    for (const std::string& key : WaitKeys(link)) {
      auto w = waiting_.find(key);
      if (w == waiting_.end()) continue;
      w->second.erase(note);
      if (w->second.empty()) waiting_.erase(w);
    }
  }
  out_.erase(it);
}

void LinkGraph::AddLocked(const vsync::NoteID& note, Out out) {
  for (const vsync::NoteID& target : out.targets) in_[target].insert(note);
  for (const LinkSegments& link : out.dangling) {
    for (const std::string& key : WaitKeys(link)) waiting_[key].insert(note);
  }
  out_.insert_or_assign(note, std::move(out));
}

void LinkGraph::SetLinks(const vsync::NoteID& note, const std::vector<vsync::NoteID>& targets,
                         std::vector<LinkSegments> dangling) {
  base::MutexLock guard(mu_);
  DropLocked(note);
  AddLocked(note, Out{{targets.begin(), targets.end()}, std::move(dangling)});
}

void LinkGraph::Remove(const vsync::NoteID& note) {
  base::MutexLock guard(mu_);
  DropLocked(note);
}

bool LinkGraph::Has(const vsync::NoteID& note) const {
  base::MutexLock guard(mu_);
  return out_.contains(note);
}

std::vector<vsync::NoteID> LinkGraph::Backlinks(const vsync::NoteID& note) const {
  base::MutexLock guard(mu_);
  auto it = in_.find(note);
  if (it == in_.end()) return {};
  return {it->second.begin(), it->second.end()};
}

void LinkGraph::ReresolveFor(std::string_view name, const Resolver& resolver) {
  base::MutexLock guard(mu_);
  // Collected before any retry, because RetryLocked changes the waiting_ sets being read here.
  std::set<vsync::NoteID> sources;
  for (const std::string& key : {base::ToLower(name), "#" + wikilink::TagKey(name)}) {
    if (auto w = waiting_.find(key); w != waiting_.end()) {
      sources.insert(w->second.begin(), w->second.end());
    }
  }
  for (const vsync::NoteID& source : sources) RetryLocked(source, resolver);
}

void LinkGraph::RetryLocked(const vsync::NoteID& source, const Resolver& resolver) {
  auto it = out_.find(source);
  if (it == out_.end() || it->second.dangling.empty()) return;
  auto [reached, still] = resolver(source, it->second.dangling);
  // Copied out before DropLocked erases the entry `it` points to. With targets {b} and dangling
  // links Ideas and Later, a resolver that reaches c for Ideas leaves targets {b, c} and only
  // Later dangling.
  Out out{it->second.targets, std::move(still)};
  out.targets.insert(reached.begin(), reached.end());
  DropLocked(source);
  AddLocked(source, std::move(out));
}

std::vector<vsync::NoteID> LinkGraph::LinksOf(const vsync::NoteID& note, const Resolver& resolver) {
  base::MutexLock guard(mu_);
  RetryLocked(note, resolver);
  auto it = out_.find(note);
  if (it == out_.end()) return {};
  return {it->second.targets.begin(), it->second.targets.end()};
}

std::vector<vsync::NoteID> LinkGraph::WaitingOn(std::string_view name) const {
  base::MutexLock guard(mu_);
  auto it = waiting_.find(name);
  if (it == waiting_.end()) return {};
  return {it->second.begin(), it->second.end()};
}

}  // namespace tavry::reconcile
