// One device's record, per vault, of which attachments every note names or has ever named, and
// of the releases owed and applied here. Kept sealed in ".tavry/state/assetledger.json":
//
//   {"notes": {"<note hex>": {"heads": [...] | null, "assets": {"<digest>": ms}, "unsure": true}},
//    "owed": {"<note hex>": purge ms}, "applied": {"<digest>": release ms}}
//
// "assets", "unsure", "owed" and "applied" are left out when empty or false. A note's assets keep
// the earliest time each digest is known to have been named (0: unknown), so that a digest stays
// after the text stops naming it: an older version, or a peer's, may still show it.
//
//   AssetLedger ledger = ParseLedger(bytes).value_or(AssetLedger{});
//   AddEarliest(entry.assets, digest, now_ms);
//   Holders held = CountHolders(ledger, {});   // which digests some note still names
//
// Pure; any thread.
#ifndef TAVRY_RECONCILE_COORDINATOR_ASSET_LEDGER_H_
#define TAVRY_RECONCILE_COORDINATOR_ASSET_LEDGER_H_

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "vsync/docstore/assets.h"
#include "vsync/ids/note_ids.h"

namespace tavry::reconcile {

struct LedgerEntry {
  std::vector<std::string> heads;         // 64 lower-case hex digits each
  std::map<std::string, int64_t> assets;  // digest -> earliest known time named (Unix ms)
  bool unsure = false;                    // some version could not be read: digests may be missing
  friend bool operator==(const LedgerEntry&, const LedgerEntry&) = default;
};

struct AssetLedger {
  std::map<std::string, LedgerEntry> notes;  // note id as 32 hex digits
  std::map<std::string, int64_t> owed;       // purged note -> purge time (Unix ms)
  std::map<std::string, int64_t> applied;    // digest -> the release time last applied here
  friend bool operator==(const AssetLedger&, const AssetLedger&) = default;
};

std::string LedgerJson(const AssetLedger& ledger);
// Nothing for bytes that are not such an object; keys and values of the wrong type are left out.
std::optional<AssetLedger> ParseLedger(std::string_view json);

// Sets `digest` to `at` when it is absent, or when `at` is positive and the recorded time is 0 or
// later.
void AddEarliest(std::map<std::string, int64_t>& assets, const std::string& digest, int64_t at);

std::vector<std::string> HeadsHex(const vsync::Heads& heads);
// Nothing when any text is not hex of exactly 32 bytes.
std::optional<vsync::Heads> HeadsFromHex(const std::vector<std::string>& hex);
// The reference of a digest of 64 hex digits; nothing otherwise.
std::optional<vsync::AssetRef> ParseAssetDigest(std::string_view digest);
// The same heads, as multisets.
bool SameHeadSet(vsync::Heads a, vsync::Heads b);

// How many followed notes name each digest, apart from the excluded notes and those a release is
// owed for; `unsure` when any counted entry is.
struct Holders {
  std::map<std::string, int> count;
  bool unsure = false;
  bool Holds(const std::string& digest) const { return count.contains(digest); }
};
Holders CountHolders(const AssetLedger& ledger, const std::set<std::string>& excluded);

}  // namespace tavry::reconcile

#endif  // TAVRY_RECONCILE_COORDINATOR_ASSET_LEDGER_H_
