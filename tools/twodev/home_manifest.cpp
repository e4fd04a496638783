#include "twodev/home_manifest.h"

#include <array>
#include <memory>

#include "base/crypto.h"
#include "notedoc/manifest/devices.h"
#include "notedoc/manifest/header.h"
#include "notedoc/manifest/member_cert.h"
#include "notedoc/manifest/members.h"
#include "twodev/device.h"
#include "vident/identity.h"
#include "vsync/ids/note_ids.h"

namespace tavry::twodev {
namespace {

using notedoc::ByteString;

// One device as the document records it: its id, its keys, and its signing pair.
struct Listed {
  vsync::DeviceID device{};
  std::string id;
  ByteString sign_pub, box_pub;
  vsync::DeviceFile::SigningPair pair;
};

ByteString Sign(const Listed& by, const ByteString& message) {
  const std::array<uint8_t, 64> sig = base::Ed25519Sign(by.pair.priv.span(), message);
  return ByteString(sig.begin(), sig.end());
}

// `m` certified by `by` in the scope.
notedoc::Member Certified(notedoc::Member m, const Listed& by, const std::string& scope) {
  m.cert = Sign(by, notedoc::MemberBinding(scope, m));
  return m;
}

notedoc::Member MemberOf(const std::string& id, const Listed& d, const std::string& founder,
                         int64_t at) {
  notedoc::Member m;
  m.id = id;
  m.sign_pub = d.sign_pub;
  m.box_pub = d.box_pub;
  m.role = "owner";
  m.added_by = founder;
  m.added_at = at;
  return m;
}

// The device's record, certified and its box key signed by the member of its own id.
notedoc::Device RecordOf(const Listed& d, const std::string& scope, const std::string& name,
                         int64_t at) {
  notedoc::Device r;
  r.id = d.id;
  r.user = d.id;
  r.sign_pub = d.sign_pub;
  r.box_pub = d.box_pub;
  r.cert_at = at;
  r.added_at = at;
  r.platform = "linux";
  r.name = name;
  vident::User member;
  std::copy(d.sign_pub.begin(), d.sign_pub.end(), member.sign_pub.begin());
  member.sign_priv = d.pair.priv;
  std::array<uint8_t, 32> box{};
  std::copy(d.box_pub.begin(), d.box_pub.end(), box.begin());
  const std::array<uint8_t, 64> cert = member.CertifyDevice(d.device, d.sign_pub, box, at);
  r.cert = ByteString(cert.begin(), cert.end());
  r.box_sig = Sign(d, notedoc::DeviceBoxBinding(scope, d.id, d.box_pub));
  return r;
}

base::Result<Listed> ListedOf(const std::string& folder) {
  TAVRY_ASSIGN_OR_RETURN(vsync::DeviceFile file, ReadDeviceFile(folder));
  std::optional<vsync::DeviceFile::SigningPair> pair = file.SigningKey();
  if (!pair) return base::Error::New("twodev: " + folder + " holds no signing key");
  return Listed{file.device_id, base::Hex(file.device_id),
                ByteString(pair->pub.begin(), pair->pub.end()),
                ByteString(file.pub.begin(), file.pub.end()), *std::move(pair)};
}

}  // namespace

base::Result<void> FoundHomeManifest(const std::vector<std::string>& folders, int64_t at) {
  if (folders.empty()) return base::Ok();
  std::vector<Listed> devices;
  for (const std::string& folder : folders) {
    TAVRY_ASSIGN_OR_RETURN(Listed d, ListedOf(folder));
    devices.push_back(std::move(d));
  }
  std::vector<std::unique_ptr<Device>> opened;
  for (const std::string& folder : folders) {
    TAVRY_ASSIGN_OR_RETURN(std::unique_ptr<Device> d, Device::Open(folder, {}));
    opened.push_back(std::move(d));
  }
  const std::string scope = base::Hex(opened[0]->ring().HomeScope());
  const Listed& first = devices[0];
  const std::string founder = notedoc::UserIDHex(first.sign_pub);

  notedoc::Doc doc = notedoc::Doc::New();
  TAVRY_RETURN_IF_ERROR(notedoc::SetFounder(doc, first.sign_pub));
  TAVRY_RETURN_IF_ERROR(notedoc::SetScopeID(doc, scope));
  TAVRY_RETURN_IF_ERROR(
      notedoc::PutMember(doc, Certified(MemberOf(founder, first, founder, at), first, scope)));
  for (size_t i = 0; i < devices.size(); ++i) {
    const Listed& d = devices[i];
    TAVRY_RETURN_IF_ERROR(
        notedoc::PutMember(doc, Certified(MemberOf(d.id, d, founder, at), first, scope)));
    const std::string name(1, static_cast<char>('A' + i % 26));
    TAVRY_RETURN_IF_ERROR(notedoc::PutDevice(doc, RecordOf(d, scope, name, at)));
  }
  doc.Commit("scope.membership", at);

  for (std::unique_ptr<Device>& d : opened) {
    TAVRY_ASSIGN_OR_RETURN(crdt::Doc held, d->store().Load(vsync::kHomeManifestID));
    TAVRY_RETURN_IF_ERROR(held.Merge(doc));
    TAVRY_RETURN_IF_ERROR(d->store().Commit(held, vsync::kHomeManifestID));
  }
  return base::Ok();
}

}  // namespace tavry::twodev
