// The membership repair on an open vault whose home membership holds owners O and P and member M
// (a writer, who may write the document but may not revoke others' devices): which unverified
// statements are signed again, which are left, which are reported, and the texts of all three.
#include "membership/vault/membership_repair.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/crypto.h"
#include "i18n/i18n.h"
#include "membership/vault/home_rights.h"
#include "membership/vault/vault_identity.h"
#include "notedoc/containers.h"
#include "notedoc/manifest/devices.h"
#include "notedoc/manifest/header.h"
#include "notedoc/manifest/member_cert.h"
#include "notedoc/manifest/members.h"
#include "notedoc/manifest/safeguards.h"
#include "notedoc/manifest/values.h"
#include "reconcile/coordinator/records/vault_records.h"
#include "reconcile/coordinator/vault_test_util.h"
#include "reconcile/vaultdir/folder_version.h"
#include "reconcile/vaultdir/key_files.h"
#include "vident/roots.h"

namespace tavry::membership {
namespace {

using notedoc::ByteString;
using reconcile::RepairFailure;

// One person of the vault: their user there and one device.
struct Person {
  vident::User user;
  std::string device;  // 32 hex digits
  std::string id() const { return user.id.Hex(); }
  ByteString pub() const { return ByteString(user.sign_pub.begin(), user.sign_pub.end()); }
};

Person PersonIn(const vsync::VaultID& vault, uint8_t device_seed) {
  std::array<uint8_t, 16> device{device_seed, 0xde, 0x71, 0xce};
  return {vident::DeriveUser(vident::NewRoot().value(), vault, 0), base::Hex(device)};
}

ByteString Sign(const Person& by, const ByteString& message) {
  const std::array<uint8_t, 64> sig = base::Ed25519Sign(by.user.sign_priv.span(), message);
  return ByteString(sig.begin(), sig.end());
}

// A vault opened by the person whose root `root` is, with the membership rights attached; no
// identity when `signs` is false.
class Vault {
 public:
  Vault(const vident::Root& root, bool signs) {
    EXPECT_TRUE(reconcile::StampNewVaultFolder(dir_.hidden()).ok());
    reconcile::OpenOptions o = reconcile::Fast();
    o.attach = [&, root, signs](reconcile::Coordinator& v, reconcile::VaultSeams& seams) {
      if (signs) {
        identity_ = IdentityIn(root, v.VaultId(), reconcile::ReadDeviceFile(dir_.hidden()).value());
      }
      HomeRights::AttachTo(v, seams,
                           HomeSelf{.id = identity_ ? identity_->user.id.Hex() : "",
                                    .pinned_founder = {},
                                    .identity = identity_});
    };
    vault_ = reconcile::OpenSettled(dir_, std::move(o));
  }
  ~Vault() { EXPECT_TRUE(vault_->Close().ok()); }

  reconcile::Coordinator& operator*() { return *vault_; }
  reconcile::Coordinator* operator->() { return vault_.get(); }
  std::string scope() const { return base::Hex(vault_->VaultId()); }

  // Runs `edit` on the home membership document and commits it.
  void Write(const std::function<void(crdt::Doc&)>& edit) {
    ASSERT_TRUE(vault_->records()
                    .EditManifest([&](crdt::Doc& doc) -> base::Result<bool> {
                      edit(doc);
                      notedoc::CommitMembership(doc);
                      return true;
                    })
                    .ok());
  }
  notedoc::DeviceMap Devices() { return notedoc::Devices(**vault_->records().PeekManifest()); }
  notedoc::MemberMap Members() { return notedoc::Members(**vault_->records().PeekManifest()); }

 private:
  reconcile::TestDir dir_;
  std::shared_ptr<const VaultIdentity> identity_;
  std::unique_ptr<reconcile::Coordinator> vault_;
};

// The home membership of the vault: O founds it and certifies P (owner) and M (writer); each has
// a device, O a second one.
struct Membership {
  Membership(Vault& vault, const Person& o, const Person& p, const Person& m, const std::string& o2)
      : vault_(vault), o(o), p(p), m(m), o2(o2) {
    vault.Write([&](crdt::Doc& doc) {
      ASSERT_TRUE(notedoc::SetFounder(doc, o.pub()).ok());
      ASSERT_TRUE(notedoc::SetScopeID(doc, vault.scope()).ok());
      for (auto [who, role] : {std::pair{&o, "owner"}, {&p, "owner"}, {&m, "writer"}}) {
        ASSERT_TRUE(notedoc::PutMember(doc, Certified(*who, role)).ok());
        ASSERT_TRUE(notedoc::PutDevice(doc, DeviceOf(*who, who->device)).ok());
      }
      ASSERT_TRUE(notedoc::PutDevice(doc, DeviceOf(o, o2)).ok());
    });
  }

  notedoc::Member Certified(const Person& who, const char* role) const {
    notedoc::Member rec;
    rec.id = who.id();
    rec.sign_pub = who.pub();
    rec.box_pub = ByteString(32, 0x42);
    rec.role = role;
    rec.added_by = o.id();
    rec.added_at = 1000;
    rec.cert = Sign(o, notedoc::MemberBinding(vault_.scope(), rec));
    return rec;
  }
  static notedoc::Device DeviceOf(const Person& who, const std::string& id) {
    notedoc::Device d;
    d.id = id;
    d.user = who.id();
    d.sign_pub = ByteString(32, 0x11);
    d.cert = ByteString(64, 0x22);
    d.cert_at = 100;
    d.added_at = 100;
    d.platform = "linux";
    return d;
  }
  // A revocation of `device`, or a removal of `member`, recorded as by `by` ("": nobody) with
  // `sig` as its signature, written as a device that skips the writers' checks might.
  void Revocation(const std::string& device, const std::string& by, const ByteString& sig) {
    Statement({"devices", "revokedAt", "revokedBy", "revocationSig"}, device, by, sig);
  }
  void Removal(const std::string& member, const std::string& by, const ByteString& sig) {
    Statement({"members", "removedAt", "removedBy", "removalSig"}, member, by, sig);
  }
  void Statement(const std::array<const char*, 4>& keys, const std::string& id,
                 const std::string& by, const ByteString& sig) {
    vault_.Write([&](crdt::Doc& doc) {
      notedoc::ObjId e = notedoc::WriteTarget(doc, keys[0], id).value();
      doc.Put(e, keys[1], crdt::NewInt(5000));
      doc.Put(e, keys[2], crdt::NewStr(by));
      if (!sig.empty()) doc.Put(e, keys[3], crdt::NewBytes(sig));
    });
  }

  Vault& vault_;
  const Person &o, &p, &m;
  const std::string o2;
};

const ByteString kBrokenSig(64, 0x5a);

TEST(MembershipRepair, SignsOnlyWhatThisPersonRecordedAndReportsWhatNamesNobody) {
  const vident::Root root = vident::NewRoot().value();
  Vault vault(root, true);
  const Person o{vident::DeriveUser(root, vault->VaultId(), 0), base::Hex(vault->DeviceId())};
  const Person p = PersonIn(vault->VaultId(), 2), m = PersonIn(vault->VaultId(), 3);
  const std::string o2 = base::Hex(std::array<uint8_t, 16>{9, 9});
  const std::string p2 = base::Hex(std::array<uint8_t, 16>{8, 8});
  Membership home(vault, o, p, m, o2);
  vault.Write([&](crdt::Doc& doc) {
    ASSERT_TRUE(notedoc::PutDevice(doc, Membership::DeviceOf(p, p2)).ok());
  });
  // O's own revocation with a broken signature; P's with a bad one; one of P's device that M
  // wrote naming nobody, unsigned; and M's unsigned removal of P.
  home.Revocation(o2, o.id(), kBrokenSig);
  home.Revocation(p2, p.id(), kBrokenSig);
  home.Revocation(p.device, "", {});
  home.Removal(p.id(), "", {});
  ASSERT_TRUE(vault.Devices().at(o2).revocation_unverified);

  reconcile::LogCapture logs;
  const std::vector<RepairFailure> failures = RepairMembership(*vault);
  const std::vector<RepairFailure> want = {
      {"", "the revocation of device " + ShortID(p.device) +
               " names nobody; confirm it before it is signed as yours"},
      {"", "the removal of " + ShortID(p.id()) +
               " names nobody; confirm it before it is signed as yours"},
  };
  EXPECT_EQ(failures, want);
  EXPECT_NE(logs.Text().find("[doctor] the revocation of device " + ShortID(o2) +
                             " is signed again, by " + ShortID(o.id())),
            std::string::npos);
  EXPECT_EQ(logs.Text().find(ShortID(p2) + " is signed again"), std::string::npos);

  notedoc::DeviceMap devices = vault.Devices();
  EXPECT_FALSE(devices.at(o2).revocation_unverified);
  EXPECT_FALSE(devices.at(o2).Active());
  EXPECT_TRUE(devices.at(p2).revocation_unverified);  // only P can make it stand
  EXPECT_TRUE(devices.at(p.device).Active());         // nobody's statement stays unbelieved
  EXPECT_TRUE(vault.Members().at(p.id()).Active());

  // A second run finds O's statement standing and signs nothing again.
  EXPECT_EQ(RepairMembership(*vault), want);

  // Once O confirmed them on the page, both stand as O's.
  ASSERT_TRUE(ConfirmMembershipStatement(*vault, "", "revocation", p.device).ok());
  ASSERT_TRUE(ConfirmMembershipStatement(*vault, vault.scope(), "removal", p.id()).ok());
  devices = vault.Devices();
  EXPECT_FALSE(devices.at(p.device).Active());
  EXPECT_EQ(devices.at(p.device).revoked_by, o.id());
  EXPECT_FALSE(vault.Members().at(p.id()).Active());
  EXPECT_EQ(RepairMembership(*vault), std::vector<RepairFailure>{});
  // Confirming another person's statement does not make it this person's.
  EXPECT_EQ(ConfirmMembershipStatement(*vault, "", "revocation", p2).error().Text(),
            "the revocation of device " + ShortID(p2) +
                " could not be signed again: it names another signer, and only they can make it "
                "stand");
  EXPECT_EQ(ConfirmMembershipStatement(*vault, "", "grant", p2).error().Text(),
            "not a kind of membership statement: grant");
}

TEST(MembershipRepair, AStatementThisPersonMayNotMakeIsExplained) {
  // M's device: M recorded a revocation of O's device that M may not make.
  const vident::Root root = vident::NewRoot().value();
  Vault vault(root, true);
  const Person m{vident::DeriveUser(root, vault->VaultId(), 0), base::Hex(vault->DeviceId())};
  const Person o = PersonIn(vault->VaultId(), 1), p = PersonIn(vault->VaultId(), 2);
  Membership home(vault, o, p, m, base::Hex(std::array<uint8_t, 16>{9, 9}));
  home.Revocation(o.device, m.id(), kBrokenSig);

  EXPECT_EQ(RepairMembership(*vault),
            (std::vector<RepairFailure>{
                {"", "the revocation of device " + ShortID(o.device) +
                         " could not be signed again: this device's person is not entitled to "
                         "make that statement in this vault"}}));
  EXPECT_TRUE(vault.Devices().at(o.device).Active());
}

TEST(MembershipRepair, NoIdentityGivesOneFailureAndNoMembershipNothing) {
  Vault unsigned_vault(vident::NewRoot().value(), false);
  const std::vector<RepairFailure> want = {
      {"",
       "this device has no identity in this vault, so it cannot sign a membership "
       "statement"}};
  EXPECT_EQ(RepairMembership(*unsigned_vault), want);
  EXPECT_EQ(ConfirmMembershipStatement(*unsigned_vault, "", "removal", "x").error(),
            ErrNoIdentityToSign);

  Vault bare(vident::NewRoot().value(), true);
  EXPECT_EQ(RepairMembership(*bare), std::vector<RepairFailure>{});
}

TEST(MembershipTexts, ShortIDsClausesAndExplanations) {
  struct Short {
    std::string id, shown;
  };
  for (const Short& c : std::vector<Short>{{"", ""},
                                           {"abcdefg", "abcdefg"},
                                           {"abcdefgh", "abcd efgh"},
                                           {"0123456789abcdef", "0123 4567"}}) {
    EXPECT_EQ(ShortID(c.id), c.shown) << c.id;
  }

  const ByteString sig(64, 1);
  EXPECT_EQ(SignatureClause("0123456789abcdef", sig),
            "is signed by 0123 4567, and the signature does not verify");
  EXPECT_EQ(SignatureClause("", sig), "is signed by nobody, and the signature does not verify");
  EXPECT_EQ(SignatureClause("0123456789abcdef", {}),
            "is signed by 0123 4567, and the signature does not verify");
  EXPECT_EQ(SignatureClause("", {}),
            "carries no signature at all — written by a version of Tavry from before these "
            "statements were signed");

  // The clause goes through the interface language, the word for nobody too.
  i18n::SetLang(i18n::Lang::kGerman);
  const std::string german = SignatureClause("", sig);
  i18n::SetLang(i18n::Lang::kEnglish);
  EXPECT_NE(german.find("niemand"), std::string::npos) << german;

  struct Explained {
    base::Error err;
    std::string text;
  };
  const base::Error other = base::Error::New("disk full");
  for (const Explained& c : std::vector<Explained>{
           {notedoc::ErrNoFounder,
            "this device has not finished syncing the vault's membership; try again in a moment"},
           {base::Error::Wrap("signing: ", notedoc::ErrOtherSigner),
            "it names another signer, and only they can make it stand"},
           {notedoc::ErrStatementNotAllowed,
            "this device's person is not entitled to make that statement in this vault"},
           {other, "disk full"}}) {
    EXPECT_EQ(ExplainMembershipFailure(c.err), c.text);
  }
}

}  // namespace
}  // namespace tavry::membership
