#include "notedoc/manifest/scope_notes.h"

#include <charconv>
#include <optional>

#include "notedoc/containers.h"

namespace tavry::notedoc {
namespace {

// Calls `fn` once per key of the root map `name`, with the winning copy of its entry.
template <typename Fn>
void EachNote(const Reader& r, std::string_view name, Fn fn) {
  std::map<std::string, bool> seen;
  for (ObjId copy : MapObjs(r, kRootObjId, name)) {
    for (const std::string& key : r.Keys(copy)) {
      if (seen[key]) continue;
      std::vector<ObjId> entries = MapObjs(r, copy, key);
      if (entries.empty()) continue;
      seen[key] = true;
      fn(key, entries.front());
    }
  }
}

std::optional<uint32_t> ParseGen(const std::string& text) {
  uint32_t v = 0;
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, v);
  if (text.empty() || ec != std::errc() || ptr != end) return std::nullopt;
  return v;
}

}  // namespace

std::map<std::string, ScopeNote> ScopeNotes(const Reader& r) {
  std::map<std::string, ScopeNote> out;
  EachNote(r, "notes", [&](const std::string& hex, ObjId entry) {
    ScopeNote n{.added_at = MaxInt(r, entry, "addedAt"),
                .removed_at = MaxInt(r, entry, "removedAt"),
                .via = {},
                .kind = Str(r, entry, "kind"),
                .folder = Str(r, entry, "folder")};
    for (ObjId via : MapObjs(r, entry, "via")) {
      for (const std::string& reason : r.Keys(via)) {
        if (!n.via.contains(reason)) n.via[reason] = MaxInt(r, via, reason);
      }
    }
    out.emplace(hex, std::move(n));
  });
  return out;
}

std::map<std::string, std::map<uint32_t, ByteString>> NoteKeys(const Reader& r) {
  std::map<std::string, std::map<uint32_t, ByteString>> out;
  EachNote(r, "noteKeys", [&](const std::string& hex, ObjId entry) {
    for (const std::string& key : r.Keys(entry)) {
      std::optional<uint32_t> gen = ParseGen(key);
      if (!gen) continue;
      ByteString sealed = BytesOf(r, entry, key);
      if (!sealed.empty()) out[hex].emplace(*gen, std::move(sealed));
    }
  });
  return out;
}

std::map<std::string, ByteString> NoteOwners(const Reader& r) {
  std::map<std::string, ByteString> out;
  EachNote(r, "notes", [&](const std::string& hex, ObjId entry) {
    ByteString tag = BytesOf(r, entry, "owner");
    if (!tag.empty()) out.emplace(hex, std::move(tag));
  });
  return out;
}

std::map<std::string, int64_t> NoteGenerations(const Reader& r) {
  std::map<std::string, int64_t> out;
  EachNote(r, "notes", [&](const std::string& hex, ObjId entry) {
    const int64_t gen = MaxInt(r, entry, "gen");
    if (gen > 0) out.emplace(hex, gen);
  });
  return out;
}

}  // namespace tavry::notedoc
