/*
 * Maps each path to the hash, size, time and heads recorded for it, and turns that map into JSON
 * and back. RecordAt hashes the bytes and hands over to Put; IsOwnWrite and Unchanged later test a
 * file against the entry. Methods that touch the map take mu_ themselves, so none may be called
 * with it held. SaveExpected writes what Marshal produces, and LoadExpected swaps in what
 * ParseExpected reads, through Reset.
 */
#include "reconcile/expected/expected.h"

#include <nlohmann/json.hpp>

#include "atomicfile/atomicfile.h"
#include "base/crypto.h"
#include "base/fs.h"
#include "base/json_writer.h"
#include "base/mutex.h"
#include "base/sha256.h"

namespace tavry::reconcile {
namespace {

Hash32 HashOf(std::string_view bytes) { return base::Sha256Of(base::Bytes(bytes)); }

// A value that is not a string gives nothing, since get<std::string> would throw and ParseExpected
// would then reject the whole file instead of one entry. The size test makes the copy fill `out`
// exactly: 64 digits give 32 bytes, 62 digits give nothing.
std::optional<Hash32> HashFromHex(const nlohmann::json& v) {
  if (!v.is_string()) return std::nullopt;
  auto bytes = base::FromHex(v.get<std::string>());
  if (!bytes || bytes->size() != 32) return std::nullopt;
  Hash32 out;
  std::copy(bytes->begin(), bytes->end(), out.begin());
  return out;
}

std::string StatePath(const std::string& root) { return root + "/.tavry/state/expected.json"; }

}  // namespace

void Expected::RecordAt(const std::string& path, std::string_view bytes, int64_t mod_time,
                        std::vector<Hash32> heads) {
  Put(path,
      FileState{HashOf(bytes), static_cast<int64_t>(bytes.size()), mod_time, std::move(heads)});
}

void Expected::Put(const std::string& path, FileState state) {
  base::WriterLock lock(mu_);
  files_[path] = std::move(state);
}

void Expected::Rehead(const std::string& path, std::vector<Hash32> heads) {
  base::WriterLock lock(mu_);
  if (auto it = files_.find(path); it != files_.end()) it->second.heads = std::move(heads);
}

bool Expected::IsOwnWrite(const std::string& path, std::string_view bytes) const {
  // Hashed before the lock is taken, so a long note does not hold up writers meanwhile.
  const Hash32 hash = HashOf(bytes);
  base::ReaderLock lock(mu_);
  auto it = files_.find(path);
  return it != files_.end() && it->second.hash == hash;
}

bool Expected::Unchanged(const std::string& path, int64_t size, int64_t mod_time) const {
  base::ReaderLock lock(mu_);
  auto it = files_.find(path);
  return it != files_.end() && it->second.size == size && it->second.mod_time == mod_time;
}

std::pair<FileState, bool> Expected::Get(const std::string& path) const {
  base::ReaderLock lock(mu_);
  auto it = files_.find(path);
  if (it == files_.end()) return {FileState{}, false};
  return {it->second, true};
}

void Expected::Forget(const std::string& path) {
  base::WriterLock lock(mu_);
  files_.erase(path);
}

void Expected::Rename(const std::string& from, const std::string& to) {
  base::WriterLock lock(mu_);
  auto it = files_.find(from);
  if (it == files_.end() || from == to) return;
  // The state is moved out and its entry erased before files_[to] runs, because that insertion may
  // rehash the table and invalidate `it`. An entry already at `to` is overwritten.
  FileState state = std::move(it->second);
  files_.erase(it);
  files_[to] = std::move(state);
}

void Expected::CopyTo(const std::string& from, const std::string& to) {
  base::WriterLock lock(mu_);
  auto it = files_.find(from);
  if (it == files_.end()) return;
  // Copied to a local first: files_[to] may grow the table and leave `it` dangling.
  FileState state = it->second;
  files_[to] = std::move(state);
}

size_t Expected::Len() const {
  base::ReaderLock lock(mu_);
  return files_.size();
}

void Expected::Reset(absl::flat_hash_map<std::string, FileState> files) {
  base::WriterLock lock(mu_);
  files_ = std::move(files);
}

std::string Expected::Marshal() const {
  base::ReaderLock lock(mu_);
  // Sorts pointers, not copies; they stay valid because the shared lock is held to the end. Hash
  // map order can vary, and sorting by path makes equal records give equal text.
  std::vector<const std::pair<const std::string, FileState>*> sorted;
  sorted.reserve(files_.size());
  for (const auto& entry : files_) sorted.push_back(&entry);
  std::sort(sorted.begin(), sorted.end(), [](auto* a, auto* b) { return a->first < b->first; });
  base::JsonWriter w("  ");
  w.BeginObject().Field("version", 1).Key("files").BeginObject();
  for (const auto* entry : sorted) {
    const FileState& f = entry->second;
    w.Key(entry->first).BeginObject();
    w.Field("hash", base::Hex(f.hash)).Field("size", f.size).Field("mtime", f.mod_time);
    if (!f.heads.empty()) {
      w.Key("heads").BeginArray();
      for (const Hash32& head : f.heads) w.String(base::Hex(head));
      w.EndArray();
    }
    w.EndObject();
  }
  w.EndObject().EndObject();
  return std::move(w.Finish()).value();  // integers and strings only: cannot fail
}

base::Result<absl::flat_hash_map<std::string, FileState>> ParseExpected(std::string_view text) {
  absl::flat_hash_map<std::string, FileState> files;
  try {
    auto json = nlohmann::json::parse(text);
    if (!json.is_object()) return base::Error::New("expected.json: not a JSON object");
    auto list = json.find("files");
    if (list == json.end() || list->is_null()) return files;
    for (const auto& [path, entry] : list->items()) {
      // A missing hash becomes null, which HashFromHex turns down, so only this entry is skipped.
      // An entry that is not an object, or a size given as a string, makes value() throw and fails
      // the whole text.
      auto hash = HashFromHex(entry.value("hash", nlohmann::json()));
      if (!hash) continue;
      FileState state{*hash, entry.value("size", int64_t{0}), entry.value("mtime", int64_t{0}), {}};
      if (auto heads = entry.find("heads"); heads != entry.end() && heads->is_array()) {
        for (const auto& head : *heads) {
          auto h = HashFromHex(head);
          if (!h) {
            // Heads already read are dropped too, so an entry never carries just part of its list.
            state.heads.clear();
            break;
          }
          state.heads.push_back(*h);
        }
      }
      files.emplace(path, std::move(state));
    }
  } catch (const nlohmann::json::exception& e) {
    return base::Error::New(std::string("expected.json: ") + e.what());
  }
  return files;
}

bool LoadExpected(const std::string& root, localsettings::Sealer* seal, Expected& into) {
  auto text = seal != nullptr ? seal->Read(StatePath(root), kExpectedLabel)
                              : base::ReadFile(StatePath(root));
  if (!text.ok()) {
    // Emptied on failure as well, so entries held before the call never pass for the file's
    // content.
    into.Reset({});
    return false;
  }
  auto files = ParseExpected(*text);
  into.Reset(files.ok() ? *std::move(files) : absl::flat_hash_map<std::string, FileState>{});
  return files.ok();
}

base::Result<void> SaveExpected(const std::string& root, localsettings::Sealer* seal,
                                const Expected& expected) {
  TAVRY_RETURN_IF_ERROR(base::MakeDirs(root + "/.tavry/state", 0755));
  // Marshal releases the lock before the disk write starts; entries recorded after this point wait
  // for the next save.
  const std::string text = expected.Marshal();
  if (seal != nullptr) return seal->Write(StatePath(root), kExpectedLabel, text, 0600);
  return atomicfile::WriteFile(StatePath(root), text, 0600);
}

}  // namespace tavry::reconcile
