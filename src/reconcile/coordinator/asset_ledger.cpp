/*
 * Turns an AssetLedger into JSON text and back, and answers from it which digests are still named
 * by notes. LedgerJson and ParseLedger mirror each other: what the writer leaves out as empty or
 * false, the reader gives back as the same default. CountHolders works only on the parsed maps,
 * and the hex helpers convert heads and digests between their stored text and bytes. Nothing here
 * keeps state between calls.
 */
#include "reconcile/coordinator/asset_ledger.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "base/crypto.h"
#include "reconcile/notestate/note_states.h"

namespace tavry::reconcile {

namespace {

using Json = nlohmann::json;

Json TimesJson(const std::map<std::string, int64_t>& times) {
  Json j = Json::object();
  for (const auto& [key, at] : times) j[key] = at;
  return j;
}

std::map<std::string, int64_t> TimesFrom(const Json& j) {
  std::map<std::string, int64_t> out;
  if (!j.is_object()) return out;
  for (const auto& [key, v] : j.items()) {
    // Fractions, strings and nulls are skipped one by one, so a single bad time does not cost the
    // others.
    if (v.is_number_integer()) out[key] = v.get<int64_t>();
  }
  return out;
}

// Only a value that is no object gives no entry. A missing or mistyped field keeps its default, so
// "{}" gives an entry with no heads, no assets and unsure false.
std::optional<LedgerEntry> EntryFrom(const Json& j) {
  if (!j.is_object()) return std::nullopt;
  LedgerEntry e;
  if (auto heads = j.find("heads"); heads != j.end() && heads->is_array()) {
    for (const Json& h : *heads) {
      if (h.is_string()) e.heads.push_back(h.get<std::string>());
    }
  }
  if (auto assets = j.find("assets"); assets != j.end()) e.assets = TimesFrom(*assets);
  if (auto unsure = j.find("unsure"); unsure != j.end() && unsure->is_boolean()) {
    e.unsure = unsure->get<bool>();
  }
  return e;
}

}  // namespace

std::string LedgerJson(const AssetLedger& ledger) {
  Json notes = Json::object();
  for (const auto& [note, e] : ledger.notes) {
    Json entry = Json::object();
    // The null reads back as empty heads, because EntryFrom takes heads only from an array.
    entry["heads"] = e.heads.empty() ? Json(nullptr) : Json(e.heads);
    if (!e.assets.empty()) entry["assets"] = TimesJson(e.assets);
    if (e.unsure) entry["unsure"] = true;
    notes[note] = std::move(entry);
  }
  Json j = Json::object();
  j["notes"] = std::move(notes);
  if (!ledger.owed.empty()) j["owed"] = TimesJson(ledger.owed);
  if (!ledger.applied.empty()) j["applied"] = TimesJson(ledger.applied);
  return j.dump();
}

std::optional<AssetLedger> ParseLedger(std::string_view json) {
  // With exceptions turned off, bad text gives a discarded value, which is no object and so fails
  // the next check.
  Json j = Json::parse(json, nullptr, false);
  if (!j.is_object()) return std::nullopt;
  AssetLedger ledger;
  if (auto notes = j.find("notes"); notes != j.end()) {
    // A null "notes" counts as no notes, but any other non-object makes the whole text refused.
    if (!notes->is_object() && !notes->is_null()) return std::nullopt;
    if (notes->is_object()) {
      for (const auto& [note, v] : notes->items()) {
        if (auto e = EntryFrom(v)) ledger.notes[note] = *std::move(e);
      }
    }
  }
  if (auto owed = j.find("owed"); owed != j.end()) ledger.owed = TimesFrom(*owed);
  if (auto applied = j.find("applied"); applied != j.end()) ledger.applied = TimesFrom(*applied);
  return ledger;
}

void AddEarliest(std::map<std::string, int64_t>& assets, const std::string& digest, int64_t at) {
  auto [it, added] = assets.emplace(digest, at);
  if (added) return;
  // A time of 0 means unknown and gives way to any positive one. From 0, a call with 500 sets 500,
  // then 300 sets 300, and later calls with 400 or 0 change nothing.
  if (at > 0 && (it->second == 0 || it->second > at)) it->second = at;
}

std::vector<std::string> HeadsHex(const vsync::Heads& heads) {
  std::vector<std::string> out;
  out.reserve(heads.size());
  for (const vsync::Hash32& h : heads) out.push_back(base::Hex(h));
  return out;
}

std::optional<vsync::Heads> HeadsFromHex(const std::vector<std::string>& hex) {
  vsync::Heads out;
  out.reserve(hex.size());
  for (const std::string& h : hex) {
    auto hash = ParseHash(h);
    // One bad text refuses the whole list, so the caller does not get a partial set of heads.
    if (!hash) return std::nullopt;
    out.push_back(*hash);
  }
  return out;
}

std::optional<vsync::AssetRef> ParseAssetDigest(std::string_view digest) {
  return ParseHash(digest);
}

bool SameHeadSet(vsync::Heads a, vsync::Heads b) {
  // Both arguments are copies, so sorting leaves the caller's order alone. Duplicates count: {x,
  // x, y} differs from {x, y}.
  std::sort(a.begin(), a.end());
  std::sort(b.begin(), b.end());
  return a == b;
}

Holders CountHolders(const AssetLedger& ledger, const std::set<std::string>& excluded) {
  Holders out;
  for (const auto& [note, e] : ledger.notes) {
    if (excluded.contains(note)) continue;
    // Only a positive owed time takes the note out of the count; its unsure flag is passed over
    // with it.
    if (auto owed = ledger.owed.find(note); owed != ledger.owed.end() && owed->second > 0) {
      continue;
    }
    // A digest is a map key and so appears once per note, which makes the count a number of notes.
    for (const auto& [digest, at] : e.assets) ++out.count[digest];
    out.unsure = out.unsure || e.unsure;
  }
  return out;
}

}  // namespace tavry::reconcile
