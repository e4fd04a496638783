#include "membership/rights/bindings.h"

#include <array>

#include "base/crypto.h"

namespace tavry::membership::rights {
namespace {

// Builds one binding: the label bare, then length-prefixed fields.
class BindingWriter {
 public:
  explicit BindingWriter(std::string_view label) { Raw(base::Bytes(label)); }

  BindingWriter& Field(base::ByteSpan bytes) {
    Be32(static_cast<uint32_t>(bytes.size()));
    Raw(bytes);
    return *this;
  }
  BindingWriter& Text(std::string_view text) { return Field(base::Bytes(text)); }
  BindingWriter& Time(int64_t t) {
    std::array<uint8_t, 8> be{};
    const auto u = static_cast<uint64_t>(t);
    for (int i = 0; i < 8; ++i) be[i] = static_cast<uint8_t>(u >> (56 - 8 * i));
    return Field(be);
  }
  BindingWriter& Flag(bool on) {
    const uint8_t b = on ? 1 : 0;
    return Field({&b, 1});
  }
  Bytes Take() { return std::move(out_); }

 private:
  void Raw(base::ByteSpan bytes) { out_.insert(out_.end(), bytes.begin(), bytes.end()); }
  void Be32(uint32_t n) {
    for (int i = 0; i < 4; ++i) out_.push_back(static_cast<uint8_t>(n >> (24 - 8 * i)));
  }
  Bytes out_;
};

bool Verify(const Bytes& pub, const Bytes& message, const Bytes& sig) {
  return pub.size() == 32 && sig.size() == 64 && base::Ed25519Verify(pub, message, sig);
}

}  // namespace

Bytes FolderRuleBinding(std::string_view label, std::string_view scope_hex, const FolderRule& r) {
  return BindingWriter(label)
      .Text(scope_hex)
      .Text(r.folder)
      .Text(r.member)
      .Flag(r.allow)
      .Text(r.role)
      .Text(r.set_by)
      .Time(r.at)
      .Take();
}

Bytes GroupBinding(std::string_view scope_hex, const Group& g) {
  return BindingWriter(kGroupLabel)
      .Text(scope_hex)
      .Text(g.id)
      .Text(g.name)
      .Text(g.by)
      .Time(g.at)
      .Take();
}

Bytes GroupMemberBinding(std::string_view scope_hex, const GroupMember& g) {
  return BindingWriter(kGroupMemberLabel)
      .Text(scope_hex)
      .Text(g.group)
      .Text(g.person)
      .Text(g.by)
      .Time(g.at)
      .Take();
}

Bytes MemberBinding(std::string_view scope_hex, const Member& m) {
  return BindingWriter(kMemberCertLabel)
      .Text(scope_hex)
      .Text(m.id)
      .Field(m.sign_pub)
      .Field(m.box_pub)
      .Text(m.role)
      .Text(m.added_by)
      .Time(m.added_at)
      .Text(PersonKeyOf(m))
      .Take();
}

Bytes RetirementBinding(std::string_view scope_hex, std::string_view map, std::string_view key,
                        int64_t record_at, const Retirement& r) {
  return BindingWriter(kRetirementLabel)
      .Text(scope_hex)
      .Text(map)
      .Text(key)
      .Time(record_at)
      .Time(r.at)
      .Text(r.by)
      .Take();
}

Bytes BucketAdminBinding(std::string_view scope_hex, const BucketAdminRecord& r) {
  return BindingWriter(kBucketAdminLabel)
      .Text(scope_hex)
      .Field(r.pub)
      .Time(r.from)
      .Text(r.by)
      .Take();
}

bool VerifyBucketAdmin(std::string_view scope_hex, const Bytes& pub, const BucketAdminRecord& r) {
  return r.pub.size() == 32 && Verify(pub, BucketAdminBinding(scope_hex, r), r.sig);
}

bool VerifyFolderRule(std::string_view label, std::string_view scope_hex, const Bytes& pub,
                      const FolderRule& r) {
  return Verify(pub, FolderRuleBinding(label, scope_hex, r), r.sig);
}

bool VerifyGroup(std::string_view scope_hex, const Bytes& pub, const Group& g) {
  return Verify(pub, GroupBinding(scope_hex, g), g.sig);
}

bool VerifyGroupMember(std::string_view scope_hex, const Bytes& pub, const GroupMember& g) {
  return Verify(pub, GroupMemberBinding(scope_hex, g), g.sig);
}

bool VerifyMemberCert(std::string_view scope_hex, const Bytes& pub, const Member& m) {
  return Verify(pub, MemberBinding(scope_hex, m), m.cert);
}

bool VerifyRetirement(std::string_view scope_hex, std::string_view map, std::string_view key,
                      int64_t record_at, const Retirement& r, const Bytes& pub) {
  return !r.by.empty() && Verify(pub, RetirementBinding(scope_hex, map, key, record_at, r), r.sig);
}

std::string RuleKey(const FolderRule& r) { return r.folder + "/" + r.member; }
std::string GroupMemberKey(const GroupMember& g) { return g.group + "/" + g.person; }

Bytes SignBinding(std::span<const uint8_t, 64> priv, const Bytes& message) {
  const auto sig = base::Ed25519Sign(priv, message);
  return Bytes(sig.begin(), sig.end());
}

}  // namespace tavry::membership::rights
