#include "notedoc/manifest/scope_notes.h"

#include <algorithm>

#include "notedoc/manifest/stamped.h"

namespace tavry::notedoc {

namespace {

// Calls `fn(record, entry)` for every copy of every entry of the root map `name`, winner first,
// with the record of `out` gathered for that key so far.
template <typename T, typename Fn>
void EachEntryCopy(const Reader& r, std::string_view name, std::map<std::string, T>& out, Fn fn) {
  for (ObjId copy : MapObjs(r, kRootObjId, name)) {
    // Keys come in byte order, so each lands at or just after the one before.
    auto hint = out.begin();
    for (std::string& key : r.Keys(copy)) {
      std::vector<ObjId> entries = MapObjs(r, copy, key);
      if (entries.empty()) continue;
      hint = out.try_emplace(hint, std::move(key));
      for (ObjId entry : entries) fn(hint->second, entry);
      ++hint;
    }
  }
}

// Each time keeps the highest over the copies: an unshare or removal after the last add wins.
void FoldTimes(const Reader& r, ObjId entry, int64_t& added, int64_t& removed) {
  added = std::max(added, MaxInt(r, entry, "addedAt"));
  removed = std::max(removed, MaxInt(r, entry, "removedAt"));
}

void FoldVia(const Reader& r, ObjId entry, std::optional<ReasonMap>& via) {
  for (ObjId copy : MapObjs(r, entry, "via")) {
    for (const std::string& reason : r.Keys(copy)) {
      if (!via) via.emplace();
      const int64_t v = MaxInt(r, copy, reason);
      auto [it, fresh] = via->try_emplace(reason, v);
      if (!fresh) it->second = std::max(it->second, v);
    }
  }
}

}  // namespace

bool ScopeNote::LiveVia(std::string_view reason) const {
  if (!via) return reason == kDirectReason && Live();
  auto it = via->find(reason);
  return it != via->end() && it->second == 0;
}

std::vector<std::string> ScopeNote::Reasons() const {
  std::vector<std::string> out;
  if (!via) {
    if (Live()) out.emplace_back(kDirectReason);
    return out;
  }
  for (const auto& [reason, v] : *via) {
    if (v == 0) out.push_back(reason);
  }
  return out;
}

std::map<std::string, ScopeNote> StampedScopeNotes(const Reader& r) {
  std::map<std::string, ScopeNote> out;
  EachEntryCopy(r, "notes", out, [&](ScopeNote& n, ObjId entry) {
    FoldTimes(r, entry, n.added_at, n.removed_at);
    FoldVia(r, entry, n.via);
    // The last copy read decides the kind; one that names none leaves it, so an attachment
    // stays one and its writer settles.
    std::string kind = Str(r, entry, "kind");
    if (!kind.empty()) n.kind = std::move(kind);
    KeepLater(n.folder, StampedStr(r, entry, "folder"));
  });
  return out;
}

std::map<std::string, ScopeNote> ScopeNotes(const Reader& r) {
  std::map<std::string, ScopeNote> out = StampedScopeNotes(r);
  for (auto& [hex, n] : out) n.folder = SplitStamped(n.folder).second;
  return out;
}

std::map<std::string, int64_t> NoteGenerations(const Reader& r) {
  std::map<std::string, int64_t> out;
  EachEntryCopy(r, "notes", out,
                [&](int64_t& gen, ObjId entry) { gen = std::max(gen, MaxInt(r, entry, "gen")); });
  std::erase_if(out, [](const auto& kv) { return kv.second <= 0; });
  return out;
}

std::map<std::string, ByteString> NoteOwners(const Reader& r) {
  std::map<std::string, ByteString> out;
  EachEntryCopy(r, "notes", out, [&](ByteString& owner, ObjId entry) {
    ByteString tag = BytesOf(r, entry, "owner");
    if (!tag.empty()) owner = std::move(tag);
  });
  std::erase_if(out, [](const auto& kv) { return kv.second.empty(); });
  return out;
}

std::map<std::string, bool> NotesSignedElsewhere(const Reader& r) {
  std::map<std::string, bool> out;
  EachEntryCopy(r, "notes", out, [&](bool& flagged, ObjId entry) {
    flagged = flagged || BoolOf(r, entry, "signedElsewhere");
  });
  std::erase_if(out, [](const auto& kv) { return !kv.second; });
  return out;
}

std::map<std::string, FolderGrant> ScopeFolders(const Reader& r) {
  std::map<std::string, FolderGrant> out;
  EachEntryCopy(r, "folders", out, [&](FolderGrant& g, ObjId entry) {
    const int64_t added = MaxInt(r, entry, "addedAt"), removed = MaxInt(r, entry, "removedAt");
    if (added > g.added_at || g.by.empty()) {
      g.by = Str(r, entry, "by");
      g.sig = BytesOf(r, entry, "sig");
    }
    if (removed > g.removed_at || g.removed_by.empty()) {
      g.removed_by = Str(r, entry, "removedBy");
      g.removal_sig = BytesOf(r, entry, "removalSig");
    }
    FoldTimes(r, entry, g.added_at, g.removed_at);
  });
  return out;
}

}  // namespace tavry::notedoc
