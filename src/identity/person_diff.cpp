/*
 * Puts the difference between two states of a keyring, a person device, a vault entry or a whole
 * person set into short words. The ChangedFields overloads compare field by field and return the
 * names of those that differ. DescribeSetChange matches devices and vaults by id, joins those
 * names into one line and has DescribeChains spell out the scope keys. Keys are compared but their
 * bytes are not printed; the text carries shortened ids, field names, generations and counts.
 * Nothing here changes its input or keeps state between calls.
 */
#include "identity/person_diff.h"

#include <fmt/format.h>

#include <algorithm>

namespace tavry::identity {
namespace {

// The 8 hex digits that name an id in the account.
template <size_t N>
std::string Short(const std::array<uint8_t, N>& id) {
  // Uses the first four bytes only, so an id starting with b1 and three zero bytes reads
  // "b1000000", and ids that share those bytes look alike. N must be at least 4.
  return fmt::format("{:02x}{:02x}{:02x}{:02x}", id[0], id[1], id[2], id[3]);
}

std::string Join(const std::vector<std::string>& parts, std::string_view sep) {
  std::string out;
  for (const std::string& p : parts) {
    if (!out.empty()) out += sep;
    out += p;
  }
  return out;
}

// Collects the names of differing fields after a prefix.
class Names {
 public:
  // Keeps a view, not a copy, so the text behind the prefix must outlive this object.
  explicit Names(std::string_view prefix) : prefix_(prefix) {}
  template <class T>
  Names& Add(std::string_view name, const T& a, const T& b) {
    // Written as a negated equality so that a field's type needs only operator==.
    if (!(a == b)) names_.push_back(std::string(prefix_) + std::string(name));
    return *this;
  }
  // Takes the names as they are: nested names arrive with their own prefix already on them.
  void Append(std::vector<std::string> more) {
    for (std::string& n : more) names_.push_back(std::move(n));
  }
  // An empty prefix means that the record is being described by itself and not as part of another.
  bool Top() const { return prefix_.empty(); }
  // Moves the list out, so it belongs at the end of a comparison.
  std::vector<std::string> Take() { return std::move(names_); }

 private:
  std::string_view prefix_;
  std::vector<std::string> names_;
};

// The words for one chain present before and after.
std::vector<std::string> ChainWords(const vsync::ScopeKeysWire& a, const vsync::ScopeKeysWire& b) {
  // Going from generation 1 with key 1 to generation 2 with keys 1 and 2 gives "gen 1→2" and "+key
  // 2". Both key maps are walked: the later one finds added and differing keys, the earlier one
  // finds those removed.
  std::vector<std::string> words;
  if (a.gen != b.gen) words.push_back(fmt::format("gen {}→{}", a.gen, b.gen));
  for (const auto& [gen, key] : b.keys) {
    auto held = a.keys.find(gen);
    if (held == a.keys.end()) {
      words.push_back(fmt::format("+key {}", gen));
    } else if (!(held->second == key)) {
      words.push_back(fmt::format("key {} differs", gen));
    }
  }
  for (const auto& [gen, key] : a.keys) {
    if (!b.keys.contains(gen)) words.push_back(fmt::format("-key {}", gen));
  }
  if (a.realm_claim != b.realm_claim) words.push_back("realm claim");
  // The admin value and where it starts from share one phrase, so a change in both is told once.
  if (a.bucket_admin != b.bucket_admin || a.bucket_admin_from != b.bucket_admin_from) {
    words.push_back("bucket admin");
  }
  if (a.vault != b.vault) words.push_back("vault");
  return words;
}

// Returns the first match as a pointer into `list`, valid while that vector is unchanged, or null
// without a match.
template <class T, class Key>
const T* FindBy(const std::vector<T>& list, const Key& key, Key T::*field) {
  auto it = std::find_if(list.begin(), list.end(), [&](const T& t) { return t.*field == key; });
  return it == list.end() ? nullptr : &*it;
}

}  // namespace

std::vector<std::string> ChangedFields(const vsync::KeyringFile& a, const vsync::KeyringFile& b,
                                       std::string_view prefix) {
  Names n(prefix);
  // The order of these calls is the order of the names in the result, and a difference can be
  // named only for a field listed here, so a new field needs its own line.
  n.Add("Version", a.version, b.version)
      .Add("VaultID", a.vault_id, b.vault_id)
      .Add("Devices", a.devices, b.devices)
      .Add("Recovery", a.recovery, b.recovery)
      .Add("HomeOnly", a.home_only, b.home_only)
      .Add("HomeGen", a.home_gen, b.home_gen)
      .Add("BucketsBound", a.buckets_bound, b.buckets_bound)
      .Add("BucketAdminFrom", a.bucket_admin_from, b.bucket_admin_from)
      .Add("LimitedTo", a.limited_to, b.limited_to)
      .Add("RealmClaim", a.realm_claim, b.realm_claim)
      .Add("KeyGen", a.key_gen, b.key_gen)
      .Add("Retiring", a.retiring, b.retiring)
      .Add("StoreResealed", a.store_resealed, b.store_resealed);
  return n.Take();
}

std::vector<std::string> ChangedFields(const vsync::PersonDevice& a, const vsync::PersonDevice& b,
                                       std::string_view prefix) {
  Names n(prefix);
  // The stamp is a field like the others: a record that was only touched again reports "UpdatedAt"
  // alone.
  n.Add("ID", a.id, b.id)
      .Add("BoxPub", a.box_pub, b.box_pub)
      .Add("SignPub", a.sign_pub, b.sign_pub)
      .Add("Name", a.name, b.name)
      .Add("Platform", a.platform, b.platform)
      .Add("AddedAt", a.added_at, b.added_at)
      .Add("UpdatedAt", a.updated_at, b.updated_at)
      .Add("RevokedAt", a.revoked_at, b.revoked_at)
      .Add("Excluded", a.excluded, b.excluded)
      .Add("InVaults", a.in_vaults, b.in_vaults);
  return n.Take();
}

std::vector<std::string> ChangedFields(const vsync::VaultEntry& a, const vsync::VaultEntry& b,
                                       std::string_view prefix) {
  Names n(prefix);
  n.Add("VaultID", a.vault_id, b.vault_id)
      .Add("Node", a.node, b.node)
      .Add("WSPort", a.ws_port, b.ws_port)
      .Add("Name", a.name, b.name)
      .Add("PriorNames", a.prior_names, b.prior_names)
      .Add("AddedAt", a.added_at, b.added_at)
      .Add("UpdatedAt", a.updated_at, b.updated_at);
  // Without a prefix a differing keyring is opened up into names such as "Keyring.HomeGen"; with
  // one it stays a single name. Equal keyrings take the other branch too, where Add then adds
  // nothing.
  if (n.Top() && !(a.keyring == b.keyring)) {
    n.Append(ChangedFields(a.keyring, b.keyring, "Keyring."));
  } else {
    n.Add("Keyring", a.keyring, b.keyring);
  }
  n.Add("Master", a.master, b.master)
      .Add("Scopes", a.scopes, b.scopes)
      .Add("ForgottenAt", a.forgotten_at, b.forgotten_at)
      .Add("DeletedAt", a.deleted_at, b.deleted_at)
      .Add("DeletedFiles", a.deleted_files, b.deleted_files)
      .Add("Founder", a.founder, b.founder)
      .Add("Watches", a.watches, b.watches)
      .Add("PersonalKey", a.personal_key, b.personal_key);
  return n.Take();
}

std::string DescribeChains(const std::vector<vsync::ScopeKeysWire>& before,
                           const std::vector<vsync::ScopeKeysWire>& after) {
  // Builds text such as "05000000 gen 1→2 +key 2; 06000000 gone". Chains are matched by scope, so
  // a mere change of their order says nothing.
  std::vector<std::string> parts;
  for (const vsync::ScopeKeysWire& chain : after) {
    const std::string hex = Short(chain.scope);
    const auto* was = FindBy(before, chain.scope, &vsync::ScopeKeysWire::scope);
    if (!was) {
      parts.push_back(hex + " new");
      continue;
    }
    std::vector<std::string> words = ChainWords(*was, chain);
    // A chain without any differing words is left out, which keeps the line to what changed.
    if (!words.empty()) parts.push_back(hex + " " + Join(words, " "));
  }
  // A second pass over the earlier list, since a chain that has gone cannot turn up in the first;
  // these parts therefore come last.
  for (const vsync::ScopeKeysWire& chain : before) {
    if (!FindBy(after, chain.scope, &vsync::ScopeKeysWire::scope)) {
      parts.push_back(Short(chain.scope) + " gone");
    }
  }
  return Join(parts, "; ");
}

std::string DescribeSetChange(const vsync::PersonSet& before, const vsync::PersonSet& after) {
  std::vector<std::string> parts;
  // Roots are described by their number alone, as in "roots 1→2".
  if (before.roots.size() != after.roots.size()) {
    parts.push_back(fmt::format("roots {}→{}", before.roots.size(), after.roots.size()));
  }
  for (const vsync::PersonDevice& dev : after.devices) {
    const vsync::PersonDevice* was = before.Device(dev.id);
    if (!was) {
      parts.push_back("device " + Short(dev.id) + " new");
      continue;
    }
    std::vector<std::string> fields = ChangedFields(*was, dev);
    if (!fields.empty()) parts.push_back("device " + Short(dev.id) + " " + Join(fields, ","));
  }
  for (const vsync::VaultEntry& entry : after.vaults) {
    const vsync::VaultEntry* was = before.Vault(entry.vault_id);
    if (!was) {
      parts.push_back("vault " + Short(entry.vault_id) + " new");
      continue;
    }
    std::vector<std::string> fields = ChangedFields(*was, entry);
    // Replaces the bare name with the chains' details in its place, giving for example
    // "UpdatedAt,Scopes[05000000 +key 2]". The exact match works because ChangedFields was called
    // without a prefix.
    for (std::string& f : fields) {
      if (f == "Scopes") f = "Scopes[" + DescribeChains(was->scopes, entry.scopes) + "]";
    }
    if (!fields.empty())
      parts.push_back("vault " + Short(entry.vault_id) + " " + Join(fields, ","));
  }
  // Recovery and realms are named without details, after the devices and vaults.
  if (before.recovery != after.recovery) parts.push_back("recovery");
  if (before.realms != after.realms) parts.push_back("realms");
  // Says so in words when none of the comparisons above found a difference, so the result is never
  // an empty string.
  return parts.empty() ? "nothing visible" : Join(parts, "; ");
}

}  // namespace tavry::identity
