/*
 * Checks the plain form of a link body, the bytes that SealLink and SealEnvelope encrypt, by
 * encoding and decoding without any sealing. Bodies from the shared fixtures go through
 * EncodeLinkPlain and back, then single fields are pushed past their limits, and finally encoded
 * bytes are cut or altered by offset. Those offsets are written out by hand, so a change to the
 * layout or to FullScopeBody's strings must be carried into them.
 */
#include "vsync/sharelink/internal/link_plain.h"

#include <gtest/gtest.h>

#include "vsync/sharelink/link_test_util.h"

namespace tavry::vsync::internal {
namespace {

using testing::FullScopeBody;
using testing::PointerBody;

LinkBody VaultBody() {
  LinkBody b = FullScopeBody();
  b.limited = false;
  b.vault = true;
  // DecodingEdges shows kind 2 decoding to a vault whose id is the scope; the same value here lets
  // the round trip compare equal.
  b.vault_id = b.scope;
  b.grant = testing::SignedGrant(b.scope, "maintainer", "", 0);
  return b;
}

LinkBody Form1Body() {
  LinkBody b;
  b.scope = testing::kLinkScope;
  b.key = base::Key32(testing::Filled<32>(0x4B));
  b.grant = testing::SignedGrant(b.scope, "reader", "", 0);
  return b;
}

TEST(LinkPlain, EveryFormRoundTrips) {
  LinkBody long_claim = FullScopeBody();
  // 311 needs more than one length byte; cut to one it would read back as 55.
  long_claim.realm_claim.assign(311, 0xC2);  // a later generation's administrator claim
  LinkBody pinned = PointerBody();
  pinned.founder.assign(32, 0xF0);
  struct Case {
    const char* name;
    LinkBody body;
    uint8_t form;
  } cases[] = {
      {"one scope, every option", FullScopeBody(), 2},
      {"whole vault", VaultBody(), 2},
      {"claim over 255 bytes", long_claim, 2},
      {"neither", Form1Body(), 1},
      {"pointer", PointerBody(), 3},
      {"pointer naming its envelope's founder", pinned, 3},
  };
  for (const auto& c : cases) {
    auto plain = EncodeLinkPlain(c.body);
    ASSERT_TRUE(plain.ok()) << c.name;
    EXPECT_EQ(plain->form, c.form) << c.name;
    auto back = DecodeLinkPlain(plain->form, plain->bytes);
    ASSERT_TRUE(back.ok()) << c.name;
    EXPECT_EQ(*back, c.body) << c.name;
  }
}

TEST(LinkPlain, FieldsThatDoNotFitAreLeftOutOrRefused) {
  LinkBody odd = FullScopeBody();
  // The founder is now a byte short and bucket_admin a byte longer. Both are dropped without an
  // error, while the claim still reads back, so the remaining fields keep their places.
  odd.founder.pop_back();
  odd.bucket_admin.push_back(0);
  auto back = DecodeLinkPlain(2, EncodeLinkPlain(odd)->bytes);
  ASSERT_TRUE(back.ok());
  EXPECT_TRUE(back->founder.empty());
  EXPECT_TRUE(back->bucket_admin.empty());
  EXPECT_EQ(back->realm_claim, odd.realm_claim);

  auto with = [](auto change) {
    LinkBody b = FullScopeBody();
    change(b);
    return b;
  };
  // 256 and 65536 are each one more than a one-byte or two-byte number can hold.
  const LinkBody refused[] = {
      with([](LinkBody& b) { b.name.assign(256, 'n'); }),
      with([](LinkBody& b) { b.node.assign(256, 'n'); }),
      with([](LinkBody& b) { b.ws_port = 65536; }),
      // Left out, the person would no longer match the signed grant.
      with([](LinkBody& b) { b.grant.person.assign(256, 'p'); }),
      with([](LinkBody& b) { b.realm_claim.assign(65536, 1); }),
      with([](LinkBody& b) { b.grant.sig.clear(); }),
      with([](LinkBody& b) {
        // Replaces the whole body, so the node limit is tried on the pointer form too.
        b = PointerBody();
        b.node.assign(256, 'n');
      }),
  };
  for (const auto& b : refused) {
    auto plain = EncodeLinkPlain(b);
    ASSERT_FALSE(plain.ok()) << b.name.size() << " " << b.node.size();
    EXPECT_EQ(plain.error(), ErrNotUsableLink);
  }
}

// Form 2 up to and including the port: 89 + 6 bytes of role and signature, then kind, gen, name,
// node and port.
std::vector<uint8_t> EndingAfterPort(uint8_t kind) {
  LinkBody b = FullScopeBody();
  auto bytes = EncodeLinkPlain(b)->bytes;
  // For FullScopeBody this is 89 + 6 + 64 + 3 + 12 + 18 + 2 = 194, with the kind byte at 159.
  size_t port_end = 89 + b.grant.role.size() + 64 + 3 + 1 + b.name.size() + 1 + b.node.size() + 2;
  std::vector<uint8_t> out(bytes.begin(), bytes.begin() + port_end);
  out[89 + b.grant.role.size() + 64] = kind;
  return out;
}

TEST(LinkPlain, DecodingEdges) {
  // Kind 2 may end right after the port; the fields that would follow read back empty.
  auto vault = DecodeLinkPlain(2, EndingAfterPort(2));
  ASSERT_TRUE(vault.ok());
  EXPECT_TRUE(vault->vault);
  EXPECT_EQ(vault->vault_id, vault->scope);
  EXPECT_TRUE(vault->founder.empty() && vault->realm_claim.empty() && vault->grant.person.empty());

  auto trailing = EncodeLinkPlain(PointerBody())->bytes;
  trailing.push_back(9);
  // Bytes after the last field of a pointer are ignored.
  EXPECT_TRUE(DecodeLinkPlain(3, trailing).ok());

  auto full = EncodeLinkPlain(FullScopeBody())->bytes;
  auto both_claims = std::vector<uint8_t>(full.begin(), full.end());
  // The flags byte comes right after the port, at 194; setting one more bit there marks a second
  // claim.
  size_t flags_at = 89 + 6 + 64 + 3 + 1 + 11 + 1 + 17 + 2;
  both_claims[flags_at] |= 0x20;
  auto pointer_v2 = EncodeLinkPlain(PointerBody())->bytes;
  pointer_v2[0] = 2;
  struct Case {
    const char* name;
    uint8_t form;
    std::vector<uint8_t> bytes;
  } refused[] = {
      {"kind 1 without its vault id", 2, EndingAfterPort(1)},
      {"kind 3", 2, EndingAfterPort(3)},
      {"claim marked twice", 2, both_claims},
      {"pointer version 2", 3, {pointer_v2.begin(), pointer_v2.end()}},
      {"form 4", 4, {full.begin(), full.end()}},
      {"empty", 1, {}},
  };
  for (const auto& c : refused) {
    auto body = DecodeLinkPlain(c.form, c.bytes);
    ASSERT_FALSE(body.ok()) << c.name;
    EXPECT_EQ(body.error(), ErrNotUsableLink) << c.name;
  }
  // Cut anywhere inside its fields, a body is refused rather than read short.
  for (size_t n = 0; n < full.size(); ++n) {
    // The range includes 194, the cut that kind 2 accepts above; here the body's own kind makes it
    // an error.
    EXPECT_FALSE(DecodeLinkPlain(2, base::ByteSpan(full).first(n)).ok()) << n;
  }
}

}  // namespace
}  // namespace tavry::vsync::internal
