/*
 * Records in a note's document which attachments it uses, and keeps content derived from
 * attachments in documents of the same layout. Concurrent devices can each create their own
 * "assets" map, so readers fold all copies into one view. Writers read that view first, put only
 * what is missing or different, and commit once if they put anything. The public writers hand the
 * outcome of these workers, success or error, to Settle together with the document.
 */
#include "notedoc/assets.h"

#include <re2/re2.h>

#include <algorithm>
#include <tuple>

#include "absl/container/flat_hash_set.h"
#include "base/crypto.h"

namespace tavry::notedoc {

using crdt::ChangeHash;
using crdt::MapProp;
using crdt::NewStr;

std::vector<std::string> AssetDigestsIn(std::string_view text) {
  static const re2::RE2 kReference("tavry-asset:([0-9a-f]{64})");
  std::vector<std::string> out;
  // A plain search spares texts without a reference the regular expression.
  if (text.find("tavry-asset:") == std::string_view::npos) return out;
  absl::flat_hash_set<std::string> seen;
  std::string digest;
  re2::StringPiece rest(text.data(), text.size());
  // Each match moves `rest` past itself. Exactly 64 lowercase hex digits are taken, so a longer
  // run still yields its first 64, while 63 digits or uppercase ones yield nothing.
  while (re2::RE2::FindAndConsume(&rest, kReference, &digest)) {
    if (seen.insert(digest).second) out.push_back(digest);
  }
  return out;
}

std::map<std::string, int64_t> NoteAssets(const Reader& r) {
  std::map<std::string, int64_t> out;
  for (ObjId copy : MapObjs(r, kRootObjId, "assets")) {
    for (const std::string& digest : r.Keys(copy)) {
      for (const crdt::ScalarValue& v : Vals(r, copy, digest)) {
        int64_t t = v.Int();
        auto [it, fresh] = out.emplace(digest, t);
        // Zero gives way to a positive time and never replaces one: 50, 0, 30 folds to 30, and 0,
        // 50 to 50. The outcome is the same whatever order these values are read in.
        if (!fresh && t > 0 && (it->second == 0 || it->second > t)) it->second = t;
      }
    }
  }
  return out;
}

namespace {

// Sorting makes the text independent of the order of the heads. Record compares it with the stored
// string, and another order would otherwise cause a needless commit.
std::string ThroughString(const std::vector<ChangeHash>& heads) {
  std::vector<std::string> texts;
  for (const ChangeHash& h : heads) texts.push_back(h.String());
  std::sort(texts.begin(), texts.end());
  std::string out;
  for (const std::string& t : texts) out += (out.empty() ? "" : " ") + t;
  return out;
}

// Splits at runs of whitespace and yields no empty fields, so an empty text gives an empty list.
// The results are views into `text`, which must outlive them.
std::vector<std::string_view> Fields(std::string_view text) {
  std::vector<std::string_view> out;
  size_t i = 0;
  auto space = [](char c) {
    return std::string_view(" \t\n\r\v\f").find(c) != std::string_view::npos;
  };
  while (i < text.size()) {
    while (i < text.size() && space(text[i])) i++;
    size_t start = i;
    while (i < text.size() && !space(text[i])) i++;
    if (i > start) out.push_back(text.substr(start, i - start));
  }
  return out;
}

base::Result<bool> Record(Doc& doc, const std::map<std::string, int64_t>& assets,
                          const std::optional<std::vector<ChangeHash>>& through) {
  std::map<std::string, int64_t> have = NoteAssets(doc);
  std::optional<ObjId> map;
  for (const auto& [digest, at] : assets) {
    // A digest already recorded keeps its time, even if the new one is earlier.
    if (have.contains(digest)) continue;
    // The map is asked for at the first new digest, so a call without one adds no operation. That
    // is also why a set `map` means that something was written.
    if (!map) {
      TAVRY_ASSIGN_OR_RETURN(MapObjResult got, MapObj(doc, kRootObjId, "assets", true));
      map = got.obj;
    }
    doc.Put(*map, digest, crdt::NewInt(at));
  }
  bool wrote = map.has_value();
  // Without `through` the stored heads stay as they are. Heads taken from the document just before
  // the call name the state before this commit, which itself becomes a new head.
  if (through) {
    std::string text = ThroughString(*through);
    if (RStr(doc, kRootObjId, "assetsThrough") != text) {
      doc.Put(kRootObjId, "assetsThrough", NewStr(text));
      wrote = true;
    }
  }
  if (wrote) doc.Commit("assets", CommitTime());
  return wrote;
}

// Fills the fields of `entry` that are still empty from one copy's map.
void FillFrom(const Reader& r, ObjId obj, Derived& entry) {
  for (auto [field, key] : {std::pair{&entry.text, "text"}, std::pair{&entry.by, "by"},
                            std::pair{&entry.thumb, "thumb"}}) {
    // Fields are filled one by one, so an entry can combine the text of one copy with the thumb of
    // another.
    if (field->empty()) *field = RStr(r, obj, key);
  }
}

base::Result<bool> PutDerived(Doc& doc, const std::map<std::string, Derived>& entries) {
  std::map<std::string, Derived> current = DerivedEntries(doc);
  bool wrote = false;
  for (const auto& [digest, want] : entries) {
    // For an unknown digest the lookup adds an empty entry, against which each non-empty field
    // counts as different.
    const Derived& have = current[digest];
    std::optional<ObjId> target;
    for (auto [key, wanted, held] :
         {std::tuple{"text", &want.text, &have.text}, std::tuple{"by", &want.by, &have.by},
          std::tuple{"thumb", &want.thumb, &have.thumb}}) {
      if (wanted->empty() || *wanted == *held) continue;
      // The target is fetched only once a field really differs, so that an entry with nothing to
      // write does not create an empty map.
      if (!target) {
        TAVRY_ASSIGN_OR_RETURN(ObjId got, WriteTarget(doc, "assets", digest));
        target = got;
      }
      doc.Put(*target, key, NewStr(*wanted));
      wrote = true;
    }
  }
  if (wrote) doc.Commit("scope.derived", CommitTime());
  return wrote;
}

base::Result<bool> DropDerived(Doc& doc, const std::vector<std::string>& digests) {
  bool wrote = false;
  for (ObjId copy : MapObjs(doc, kRootObjId, "assets")) {
    for (const std::string& digest : digests) {
      // Copies without the digest are skipped, so removing something absent neither counts as a
      // write nor commits. Every copy that has it must lose it, or DerivedEntries would still find
      // it.
      if (doc.GetAll(copy, MapProp(digest)).empty()) continue;
      TAVRY_RETURN_IF_ERROR(doc.Delete(copy, MapProp(digest)));
      wrote = true;
    }
  }
  if (wrote) doc.Commit("scope.derived", CommitTime());
  return wrote;
}

}  // namespace

std::optional<std::vector<ChangeHash>> NoteAssetsThrough(const Reader& r) {
  std::optional<crdt::ScalarValue> v = RootScalar(r, "assetsThrough");
  if (!v || v->IsNull()) return std::nullopt;
  std::vector<ChangeHash> out;
  // An empty string gives an engaged, empty list, which differs from nullopt: the record was
  // computed, through no heads. One bad field rejects the whole list.
  for (std::string_view field : Fields(v->Str())) {
    std::optional<std::vector<uint8_t>> raw = base::FromHex(field);
    // The length must be checked before the copy below, which writes as many bytes as were decoded
    // into the hash.
    if (!raw || raw->size() != 32) return std::nullopt;
    ChangeHash h;
    std::copy(raw->begin(), raw->end(), h.bytes.begin());
    out.push_back(h);
  }
  return out;
}

base::Result<bool> RecordNoteAssets(Doc& doc, const std::map<std::string, int64_t>& assets,
                                    const std::optional<std::vector<ChangeHash>>& through) {
  return Settle(doc, Record(doc, assets, through));
}

base::Result<void> CopyNoteAssets(Doc& target, const Reader& source) {
  std::map<std::string, int64_t> assets = NoteAssets(source);
  // Leaves the target without an empty "assets" map when there is nothing to copy.
  if (assets.empty()) return base::Ok();
  TAVRY_ASSIGN_OR_RETURN(MapObjResult map, MapObj(target, kRootObjId, "assets", true));
  for (const auto& [digest, at] : assets) target.Put(map.obj, digest, crdt::NewInt(at));
  return base::Ok();
}

base::Result<std::string> BodyAt(const Doc& doc, const std::vector<ChangeHash>& heads) {
  // The body object is looked up at the same heads as its text, since the object under "body" now
  // need not be the one from then.
  TAVRY_ASSIGN_OR_RETURN(crdt::ValueWithId body, doc.GetAt(kRootObjId, MapProp("body"), heads));
  return doc.TextAt(ObjOf(body.id), heads);
}

std::map<std::string, Derived> DerivedEntries(const Reader& r) {
  std::map<std::string, Derived> out;
  for (ObjId copy : MapObjs(r, kRootObjId, "assets")) {
    for (const std::string& digest : r.Keys(copy)) {
      // Continues from what earlier copies gave, so later copies only fill gaps.
      auto it = out.find(digest);
      Derived entry = it == out.end() ? Derived{} : it->second;
      for (ObjId obj : MapObjs(r, copy, digest)) FillFrom(r, obj, entry);
      // A digest whose fields are all empty is left out of the result.
      if (entry != Derived{}) out[digest] = entry;
    }
  }
  return out;
}

base::Result<bool> SetDerived(Doc& doc, const std::map<std::string, Derived>& entries) {
  return Settle(doc, PutDerived(doc, entries));
}

base::Result<bool> RemoveDerived(Doc& doc, const std::vector<std::string>& digests) {
  return Settle(doc, DropDerived(doc, digests));
}

}  // namespace tavry::notedoc
