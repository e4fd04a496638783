// The fingerprint: a canonical text of the normalised set, line by line, straight into SHA-256.
// Its lines are what other devices compare, so their order and forms never change.
#include <array>
#include <charconv>
#include <concepts>
#include <string>
#include <string_view>
#include <type_traits>

#include "base/sha256.h"
#include "vsync/person/internal/person_set_internal.h"
#include "vsync/person/person_set.h"

namespace tavry::vsync {

namespace {

// The decimal forms of the 256 byte values, so that keys are written without formatting.
struct ByteNames {
  // For 7 the entry is "7" with length 1, for 255 it is "255" with length 3. A byte needs three
  // digits at most, so the length slot is never overwritten by a digit.
  std::array<std::array<char, 4>, 256> text{};  // digits, then the length in the last slot
  ByteNames() {
    for (int b = 0; b < 256; ++b) {
      auto end = std::to_chars(text[b].data(), text[b].data() + 3, b).ptr;
      text[b][3] = static_cast<char>(end - text[b].data());
    }
  }
};

// Collects the text in a buffer and feeds it to the hash in pieces, so a large set never exists as
// one string. Where the pieces are cut has no effect, since SHA-256 depends only on the joined
// bytes. Call Line as often as needed, then Digest once, at the end.
class Lines {
 public:
  // A line starts with fewer than kFlushAt bytes waiting, so one of up to 512 bytes fits without
  // growing the buffer.
  Lines() { buffer_.reserve(kFlushAt + 512); }

  // Writes the values in argument order with one space between neighbours. An empty text still
  // takes its place, so "a", "" and 7 come out as "a", two spaces and 7. Reordering the arguments
  // of a call changes the fingerprint.
  template <typename... V>
  void Line(const V&... values) {
    bool first = true;
    ((Separate(first), Put(values)), ...);
    buffer_ += '\n';
    if (buffer_.size() >= kFlushAt) Flush();
  }

  Hash32 Digest() {
    Flush();
    return hash_.Final();
  }

 private:
  static constexpr size_t kFlushAt = 16 << 10;

  void Separate(bool& first) {
    if (!first) buffer_ += ' ';
    first = false;
  }
  void Flush() {
    hash_.Update(buffer_);
    buffer_.clear();
  }

  void Put(std::string_view text) { buffer_ += text; }
  void Put(const std::string& text) { buffer_ += text; }
  // Needed for literals: without this overload a const char* would convert to bool in preference
  // to string_view, and "roots" would be written as "true".
  void Put(const char* text) { buffer_ += text; }
  void Put(bool b) { buffer_ += b ? "true" : "false"; }
  // Leaves out bool, which has its own form above. A 64-bit value takes at most 20 characters with
  // its sign, so to_chars cannot run out of room in 24.
  template <std::integral I>
  requires(!std::is_same_v<I, bool>) void Put(I n) {
    char digits[24];
    auto end = std::to_chars(digits, digits + sizeof digits, n).ptr;
    buffer_.append(digits, end);
  }
  // Bytes 1, 2, 0 become "[1 2 0]" and no bytes become "[]". The array, SecretArray and vector
  // overloads all end up here, so a key has the same form whatever type holds it.
  void Put(std::span<const uint8_t> bytes) {
    static const ByteNames names;
    buffer_ += '[';
    for (size_t k = 0; k < bytes.size(); ++k) {
      if (k > 0) buffer_ += ' ';
      const auto& t = names.text[bytes[k]];
      buffer_.append(t.data(), static_cast<size_t>(t[3]));
    }
    buffer_ += ']';
  }
  template <size_t N>
  void Put(const std::array<uint8_t, N>& bytes) {
    Put(std::span<const uint8_t>(bytes));
  }
  template <size_t N>
  void Put(const base::SecretArray<N>& bytes) {
    Put(bytes.span());
  }
  void Put(const std::vector<uint8_t>& bytes) { Put(std::span<const uint8_t>(bytes)); }
  void Put(const std::vector<std::string>& texts) {
    buffer_ += '[';
    for (size_t k = 0; k < texts.size(); ++k) {
      if (k > 0) buffer_ += ' ';
      buffer_ += texts[k];
    }
    buffer_ += ']';
  }

  base::Sha256 hash_;
  std::string buffer_;
};

// Each list follows its count, which is written even at 0: a device with no exclusions and no
// vaults still adds "excluded 0" and "in 0".
void WriteDevices(Lines& out, const std::vector<PersonDevice>& devices) {
  out.Line("devices", devices.size());
  for (const PersonDevice& d : devices) {
    out.Line(d.id, d.box_pub, d.sign_pub, d.name, d.platform, d.added_at, d.updated_at,
             d.revoked_at);
    out.Line("excluded", d.excluded.size());
    for (const auto& vault : d.excluded) out.Line(vault);
    out.Line("in", d.in_vaults.size());
    for (const VaultDevice& v : d.in_vaults) out.Line(v.vault, v.device, v.pub);
  }
}

void WriteScopes(Lines& out, const std::vector<ScopeKeysWire>& scopes) {
  out.Line("scopes", scopes.size());
  for (const ScopeKeysWire& s : scopes) {
    out.Line(s.scope, s.gen, s.vault, s.bucket_admin, s.bucket_admin_from);
    if (!s.realm_claim.empty()) out.Line("realm", s.realm_claim);
    if (!s.founder.empty()) out.Line("founder", s.founder);
    for (const auto& [gen, key] : s.keys) out.Line(gen, key);
  }
}

// A vault with no extras gives one line and "scopes 0". Optional facts get a labelled line only
// when set, so a new one added this way leaves the text of vaults without it unchanged.
void WriteVault(Lines& out, const VaultEntry& v) {
  const KeyringFile& k = v.keyring;
  out.Line(v.vault_id, v.node, v.ws_port, v.name, v.added_at, v.updated_at, v.forgotten_at,
           k.version, k.vault_id, k.home_only, k.buckets_bound, k.bucket_admin_from, k.limited_to,
           k.key_gen);
  if (v.deleted_at != 0) out.Line("deleted", v.deleted_at, v.deleted_files);
  if (!k.realm_claim.empty()) out.Line("realm", k.realm_claim);
  if (!v.prior_names.empty()) out.Line("prior", v.prior_names);
  if (!v.founder.empty()) out.Line("founder", v.founder);
  // Presence decides, not the value: a key of all zeros still gets its line, an absent one gets
  // none.
  if (v.master.has_value()) out.Line("master", *v.master);
  if (v.personal_key.has_value()) out.Line("personal", *v.personal_key);
  if (!v.watches.empty()) {
    out.Line("watches", v.watches.size());
    for (const Watch& w : v.watches) out.Line(w.id, w.folder, w.on, w.updated_at);
  }
  WriteScopes(out, v.scopes);
}

void WriteRealms(Lines& out, const std::vector<RealmEntry>& realms) {
  out.Line("realms", realms.size());
  for (const RealmEntry& r : realms) {
    out.Line(r.hub, r.org, r.seed, r.created_at);
    // Generation 0 still gets this line if a previous seed is set, so that the seed is covered.
    if (r.gen > 0 || !r.prev_seed.IsZero()) {
      out.Line("gen", r.gen, r.names.realm, r.names.list, r.root, r.prev_seed, r.prev_gen,
               r.gen_at);
    }
    if (r.pending_gen > 0) out.Line("pending", r.pending_seed, r.pending_gen, r.pending_record);
    if (!r.home.addr.empty()) out.Line("home", r.home.addr, r.home.ws);
  }
}

void WriteMembership(Lines& out, const Membership& m) {
  out.Line(m.hub, m.org, m.list, m.member, m.role, m.invite, m.tag_key, m.updated_at, m.ended_at);
  // Always written, even without a home. Its two counts tell the unlabelled node lines that follow
  // apart from the tagged ones.
  out.Line("home", m.home.addr, m.home.ws, m.nodes.size(), m.tagged.size(), m.realm_pub,
           m.tagged_user);
  for (const NodeRef& n : m.nodes) out.Line(n.addr, n.ws);
  for (const NodeRef& n : m.tagged) out.Line(n.addr, n.ws);
  // Written only when present, so that sets from before these fields keep their fingerprint.
  if (!m.credential.empty() || !m.owner_name.empty()) {
    out.Line("service", m.credential, m.owner_name);
  }
  if (m.grant.has_value()) {
    const RealmGrant& g = *m.grant;
    out.Line("grant", g.gen, g.doc_key, g.manager_cert, g.manager_until, g.hub, g.realm_pub,
             g.claim_cert, g.claim_until);
    if (g.realm_gen > 0) out.Line("realm-gen", g.realm_gen);
  }
  if (m.chain.has_value()) {
    out.Line("chain", m.chain->gen, m.chain->head, m.chain->signs.size());
    for (const PubKey& sign : m.chain->signs) out.Line(sign);
  }
}

}  // namespace

// Hashes a normalised copy, so list order does not count and the caller's set stays as it was.
// Five of the lists write their count even at 0, while recovery and phrases write nothing when
// absent, so an empty set is five lines, from "roots 0" to "memberships 0".
Hash32 PersonSet::Fingerprint() const {
  PersonSet set = *this;
  internal::Normalize(set);
  Lines out;
  out.Line("roots", set.roots.size());
  for (const RootEntry& r : set.roots) out.Line(r.created_at, r.root);
  WriteDevices(out, set.devices);
  out.Line("vaults", set.vaults.size());
  for (const VaultEntry& v : set.vaults) WriteVault(out, v);
  if (set.recovery.has_value()) {
    out.Line("recovery", set.recovery->seed, set.recovery->enabled_at);
  }
  if (!set.phrases.empty()) {
    out.Line("phrases", set.phrases.size());
    for (const RecoveryPhrase& p : set.phrases) {
      out.Line(p.address, p.sign_pub, p.box_pub, p.writer, p.writer_gen, p.prev_writer,
               p.created_at, p.created_by, p.retired_at);
    }
  }
  WriteRealms(out, set.realms);
  out.Line("memberships", set.memberships.size());
  for (const Membership& m : set.memberships) WriteMembership(out, m);
  return out.Digest();
}

}  // namespace tavry::vsync
