/*
 * Finds the notes that name a title in plain text and the notes near in meaning, leaving out those
 * already linked. The first list narrows in two steps: a word search in the text index picks
 * candidates, then a scan of each text finds the real mentions. MentionTitle guards that path, as
 * an empty title ends it before any search. Both lists take their exclusions from LinkingSources
 * and turn byte offsets into code point offsets before returning them.
 */
#include "vault/mentions.h"

#include <algorithm>

#include "base/unicode_class.h"
#include "base/utf8.h"
#include "notefile/notefile.h"
#include "textindex/fold.h"
#include "textindex/snippet.h"
#include "vault/internal/link_index.h"
#include "vault/vault.h"
#include "wikilink/mention.h"

namespace tavry::vault {
namespace {

constexpr size_t kMaxSources = 20;
constexpr size_t kListedMentions = 3;
constexpr int kMaxScanned = 400;
constexpr size_t kMaxSearchWords = 64;
// The neighbour search is asked for this many more hits than wanted, for those left out.
constexpr int kExtraNeighbors = 20;

// At least three code points, a letter or number at both ends, and a letter somewhere.
bool Mentionable(std::string_view key) {
  std::vector<char32_t> runes;
  for (size_t i = 0; i < key.size();) {
    auto d = base::DecodeRune(key, i);
    runes.push_back(d.rune);
    i += d.width;
  }
  auto word_like = [](char32_t r) { return base::IsLetter(r) || base::IsNumber(r); };
  // The length test must stay first, because front() and back() are undefined on an empty vector.
  // A key such as "c++" fails at its last code point, and "123" for want of a letter.
  return runes.size() >= 3 && word_like(runes.front()) && word_like(runes.back()) &&
         std::any_of(runes.begin(), runes.end(), [](char32_t r) { return base::IsLetter(r); });
}

// Offsets from the index and the scan count bytes. After two three-byte characters and a space,
// byte 7 becomes code point 3.
int64_t RunesBefore(std::string_view text, size_t byte) {
  return static_cast<int64_t>(base::RuneCount(text.substr(0, std::min(byte, text.size()))));
}

std::string TitleIn(const std::map<std::string, std::string>& titles, const std::string& rel) {
  auto it = titles.find(rel);
  return it != titles.end() && !it->second.empty() ? it->second : notefile::BaseName(rel);
}

}  // namespace

std::set<std::string> Mentions::LinkingSources(const std::string& rel) const {
  // An answer from the provider is final even when it is an empty list; the link index is read
  // only when there is no answer.
  if (auto sources = vault_.providers().BacklinkSourcesFromProvider(rel))
    return {sources->begin(), sources->end()};
  std::set<std::string> out;
  // The sites are reached through a pointer into the index, so the names are copied out while the
  // lock is held.
  base::MutexLock lock(vault_.idx_mu_);
  if (const auto* sites = vault_.IndexLocked().SitesTo(rel)) {
    for (const auto& s : *sites) out.insert(*s.rel);
  }
  return out;
}

std::string Mentions::MentionTitle(std::string_view rel_in) const {
  std::string rel = WithNoteExt(rel_in);
  // The slash added to the folder keeps "Daily Notes 2/x.md" from counting as a daily note when
  // the folder is "Daily Notes".
  if (!internal::IsProse(rel) || vault_.templates().IsTemplate(rel) ||
      rel.starts_with(vault_.daily().DailyFolder() + "/"))
    return "";
  std::map<std::string, std::string> titles = vault_.Titles();
  std::string title = TitleIn(titles, rel);
  std::string key = wikilink::TitleKey(title);
  if (!Mentionable(key)) return "";
  // A shared key rules out both notes, since a mention could not tell which one it means.
  for (const auto& [path, other] : titles) {
    if (path != rel && wikilink::TitleKey(other) == key) return "";
  }
  return title;
}

std::vector<UnlinkedSource> Mentions::UnlinkedReferences(std::string_view rel_in) const {
  std::string rel = WithNoteExt(rel_in);
  std::string title = MentionTitle(rel);
  if (title.empty()) return {};
  std::set<std::string> linked = LinkingSources(rel);
  std::map<std::string, std::string> titles = vault_.Titles();
  std::shared_ptr<textindex::Index> index = vault_.TextIndex();
  std::vector<std::string> words;
  for (size_t i = 0; i < title.size();) {
    size_t end = title.find_first_of(" \t\n\r\f\v", i);
    if (end == std::string::npos) end = title.size();
    std::string word = title.substr(i, end - i);
    // Words that stem to nothing are left out, as each word kept raises the coverage a hit must
    // reach below.
    if (!word.empty() && !textindex::Stemmed(word).empty()) words.push_back(std::move(word));
    i = end + 1;
  }
  if (words.empty() || words.size() > kMaxSearchWords) return {};
  std::vector<UnlinkedSource> out;
  int scanned = 0;
  for (const auto& hit : index->Search(words)) {
    // Stopping instead of skipping relies on Search listing the hits with full coverage first.
    // Only texts really scanned count towards the limit, not the notes skipped below.
    if (hit.coverage < static_cast<int>(words.size()) || scanned >= kMaxScanned) break;
    if (hit.path == rel || !internal::IsProse(hit.path) ||
        vault_.templates().IsTemplate(hit.path) || linked.contains(hit.path))
      continue;
    std::shared_ptr<const std::string> text = index->Text(hit.path);
    if (!text) continue;
    std::vector<wikilink::TitleMention> found = wikilink::FindTitleMentions(*text, title);
    scanned++;
    if (found.empty()) continue;
    UnlinkedSource source{hit.path, TitleIn(titles, hit.path), {}, 0};
    for (size_t i = 0; i < found.size() && i < kListedMentions; i++) {
      const auto& m = found[i];
      source.mentions.push_back(
          UnlinkedMention{textindex::SpanSnippet(*text, m.line_start.value, m.line_end.value),
                          static_cast<int64_t>(i),
                          text->substr(static_cast<size_t>(m.line_start.value),
                                       static_cast<size_t>(m.line_end - m.line_start)),
                          RunesBefore(*text, static_cast<size_t>(m.start.value)),
                          RunesBefore(*text, static_cast<size_t>(m.end.value))});
    }
    // With five mentions found, three are listed and `more` is 2.
    if (found.size() > kListedMentions)
      source.more = static_cast<int64_t>(found.size() - kListedMentions);
    out.push_back(std::move(source));
  }
  // Ranks by the full count, listed plus further mentions, and must run before the cut so that the
  // notes with most mentions stay. The path breaks ties, which keeps the order the same from call
  // to call.
  std::stable_sort(out.begin(), out.end(), [](const UnlinkedSource& a, const UnlinkedSource& b) {
    int64_t na = static_cast<int64_t>(a.mentions.size()) + a.more;
    int64_t nb = static_cast<int64_t>(b.mentions.size()) + b.more;
    if (na != nb) return na > nb;
    return a.rel_path < b.rel_path;
  });
  if (out.size() > kMaxSources) out.resize(kMaxSources);
  return out;
}

std::vector<RelatedNote> Mentions::RelatedNotes(std::string_view rel_in, int limit) const {
  std::string rel = WithNoteExt(rel_in);
  auto neighbors = vault_.Get(&Providers::neighbors);
  if (!neighbors || limit <= 0) return {};
  auto hits = neighbors->NoteNeighbors(rel, limit + kExtraNeighbors);
  if (!hits || hits->empty()) return {};
  // Both directions are excluded: notes linking here come from LinkingSources, and notes linked
  // from here from the neighbour search.
  std::set<std::string> excluded = LinkingSources(rel);
  for (auto& target : neighbors->LinksFrom(rel)) excluded.insert(std::move(target));
  std::map<std::string, std::string> titles = vault_.Titles();
  std::shared_ptr<textindex::Index> index = vault_.TextIndex();
  std::vector<RelatedNote> out;
  std::set<std::string> taken;
  for (const auto& hit : *hits) {
    if (static_cast<int>(out.size()) >= limit) break;
    if (hit.rel_path == rel || taken.contains(hit.rel_path) || excluded.contains(hit.rel_path) ||
        vault_.templates().IsTemplate(hit.rel_path)) {
      continue;
    }
    // Several hits may be passages of one note; the first one decides its snippet and offsets.
    taken.insert(hit.rel_path);
    RelatedNote note{hit.rel_path, TitleIn(titles, hit.rel_path), "", 0, 0};
    if (auto text = index->Text(hit.rel_path)) {
      note.snippet = textindex::SpanSnippet(*text, hit.start, hit.end);
      // The sign is tested before the casts, since a negative offset would become a huge size_t. A
      // span that fails leaves both offsets at 0, and the note is still listed.
      if (hit.start >= 0 && hit.start < hit.end && static_cast<size_t>(hit.end) <= text->size()) {
        note.rune_start = RunesBefore(*text, static_cast<size_t>(hit.start));
        note.rune_end = RunesBefore(*text, static_cast<size_t>(hit.end));
      }
    }
    out.push_back(std::move(note));
  }
  return out;
}

}  // namespace tavry::vault
