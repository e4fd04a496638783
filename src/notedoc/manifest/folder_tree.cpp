/*
 * Keeps the shared folder tree and the ancestry of shared folders as stamped texts. Readers fold
 * every concurrent copy of an entry and keep the latest stamp of each field by itself, so a name
 * and a chain may come from different copies. Setters read through the same fold, return false
 * when nothing differs, and otherwise stamp with NextStamp over the kept text so that the new
 * value wins.
 */
#include "notedoc/manifest/folder_tree.h"

#include "notedoc/manifest/stamped.h"

namespace tavry::notedoc {

namespace {

// The kept stamped texts of one entry.
struct Kept {
  // Held with their stamps, as in "300@Soups", because NextStamp needs the old stamp when a field
  // is rewritten. Empty when no copy has the field.
  std::string name, chain, live;
};

// Calls `fold(folder, entry)` for every copy of every entry of the root map `root`.
template <typename Fold>
void EachEntryCopy(const Reader& r, std::string_view root, Fold fold) {
  // Devices working apart can each create the root map as well as the entry, so both levels are
  // walked in all their copies.
  for (ObjId copy : MapObjs(r, kRootObjId, root)) {
    for (const std::string& folder : r.Keys(copy)) {
      for (ObjId entry : MapObjs(r, copy, folder)) fold(folder, entry);
    }
  }
}

std::map<std::string, Kept> KeptTree(const Reader& r) {
  std::map<std::string, Kept> out;
  EachEntryCopy(r, "tree", [&](const std::string& folder, ObjId entry) {
    // Makes a record even for an entry without usable fields, which is why readers of the tree
    // test for an empty name.
    Kept& k = out[folder];
    KeepLater(k.name, StampedStr(r, entry, "name"));
    KeepLater(k.chain, StampedStr(r, entry, "chain"));
    KeepLater(k.live, StampedStr(r, entry, "live"));
  });
  return out;
}

std::map<std::string, std::string> KeptAncestry(const Reader& r) {
  std::map<std::string, std::string> out;
  EachEntryCopy(r, "folderTree", [&](const std::string& folder, ObjId entry) {
    KeepLater(out[folder], StampedStr(r, entry, "chain"));
  });
  return out;
}

base::Result<bool> PutStamped(
    Doc& doc, std::string_view root, const std::string& folder,
    std::initializer_list<std::pair<std::string_view, std::string>> puts) {
  // The macro returns from the lambda, not from PutStamped, so a failure also passes through
  // Settle. Values must arrive already stamped.
  return Settle(doc, [&]() -> base::Result<bool> {
    TAVRY_ASSIGN_OR_RETURN(ObjId entry, WriteTargetAt(doc, {root, folder}));
    for (const auto& [key, value] : puts) doc.Put(entry, key, crdt::NewStr(value));
    CommitMembership(doc);
    return true;
  }());
}

}  // namespace

std::map<std::string, TreeFolder> ScopeTree(const Reader& r) {
  std::map<std::string, TreeFolder> out;
  for (const auto& [folder, k] : KeptTree(r)) {
    if (k.name.empty()) continue;
    out.emplace(folder, TreeFolder{.name = SplitStamped(k.name).second,
                                   .chain = SplitChain(k.chain).second,
                                   .live = SplitStamped(k.live).second == "1"});
  }
  return out;
}

base::Result<bool> SetTreeFolder(Doc& doc, const std::string& folder, const std::string& name,
                                 const FolderChain& chain, int64_t at) {
  const std::map<std::string, Kept> kept = KeptTree(doc);
  auto it = kept.find(folder);
  const Kept k = it == kept.end() ? Kept{} : it->second;
  // An entry without a name counts as unlisted, which makes all three comparisons false and gets
  // every field written.
  const bool listed = !k.name.empty();
  const bool same_name = listed && SplitStamped(k.name).second == name;
  // Compared without stamps, so a newer time with the same ids is no change.
  const bool same_chain = listed && JoinedIDs(SplitChain(k.chain).second) == JoinedIDs(chain);
  const bool live = listed && SplitStamped(k.live).second == "1";
  if (same_name && same_chain && live) return false;
  return Settle(doc, [&]() -> base::Result<bool> {
    TAVRY_ASSIGN_OR_RETURN(ObjId entry, WriteTargetAt(doc, {"tree", folder}));
    // Each field is stamped against its own kept text: at time 300 over "100@Recipes" the name
    // becomes "300@Soups", while an unchanged chain keeps its stamp of 100.
    if (!same_name) doc.Put(entry, "name", crdt::NewStr(Stamp(NextStamp(at, k.name), name)));
    if (!same_chain) {
      doc.Put(entry, "chain", crdt::NewStr(JoinChain(NextStamp(at, k.chain), chain)));
    }
    if (!live) doc.Put(entry, "live", crdt::NewStr(Stamp(NextStamp(at, k.live), "1")));
    CommitMembership(doc);
    return true;
  }());
}

base::Result<bool> RetireTreeFolder(Doc& doc, const std::string& folder, int64_t at) {
  const std::map<std::string, Kept> kept = KeptTree(doc);
  auto it = kept.find(folder);
  if (it == kept.end() || it->second.name.empty() || SplitStamped(it->second.live).second != "1") {
    return false;
  }
  // Name and chain stay in place, so reviving the folder unchanged needs to write only `live`.
  return PutStamped(doc, "tree", folder, {{"live", Stamp(NextStamp(at, it->second.live), "0")}});
}

std::map<std::string, FolderChain> FolderAncestry(const Reader& r) {
  std::map<std::string, FolderChain> out;
  for (const auto& [folder, chain] : KeptAncestry(r)) out.emplace(folder, SplitChain(chain).second);
  return out;
}

base::Result<bool> SetFolderAncestry(Doc& doc, const std::string& folder, const FolderChain& chain,
                                     int64_t at) {
  const std::map<std::string, std::string> kept = KeptAncestry(doc);
  auto it = kept.find(folder);
  const std::string recorded = it == kept.end() ? std::string() : it->second;
  // An empty chain is a valid value for a top-level folder. Without the test for a recorded text,
  // the first call with one would look unchanged and never be stored.
  if (!recorded.empty() && JoinedIDs(SplitChain(recorded).second) == JoinedIDs(chain)) return false;
  return PutStamped(doc, "folderTree", folder,
                    {{"chain", JoinChain(NextStamp(at, recorded), chain)}});
}

}  // namespace tavry::notedoc
