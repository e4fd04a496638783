/*
 * Builds the material the membership tests sign with: a lab person becomes a vault identity, that
 * identity certifies a device's keys, and the returned device keeps the private key that signs
 * changes.
 */
#include "membership/membership_lab_test_util.h"

#include <algorithm>

#include "base/hex_digit.h"

namespace tavry::membership {

vident::User UserOf(const LabPerson& p) {
  vident::User u;
  for (size_t i = 0; i < 16; ++i) {
    // Two hex digits make one byte, high half first: "a1" gives 0xa1. The id must hold at least 32
    // digits.
    u.id.bytes[i] = static_cast<uint8_t>(base::HexDigitValue(p.id[2 * i]) << 4 |
                                         base::HexDigitValue(p.id[2 * i + 1]));
  }
  u.sign_pub = p.keys.pub;
  u.sign_priv = p.keys.priv;
  u.box_pub.fill(9);
  return u;
}

Admitter AdmitterOf(const LabPerson& p) { return {p.id, p.keys}; }

LabDevice NewLabDevice() {
  LabDevice d;
  base::RandomBytes(d.id);
  d.keys = base::Ed25519Random();
  d.box = base::X25519Random().pub;
  return d;
}

LabDevice AddDevice(rights::Membership& doc, const LabPerson& member, const LabPerson* certifier) {
  const LabDevice dev = NewLabDevice();
  rights::Device d;
  d.id = base::Hex(dev.id);
  d.user = member.id;
  d.sign_pub.assign(dev.keys.pub.begin(), dev.keys.pub.end());
  d.box_pub.assign(dev.box.begin(), dev.box.end());
  d.added_at = d.cert_at = 10;
  // With another certifier the record still names `member`, which is how tests obtain a device its
  // user never certified.
  const auto cert = UserOf(certifier != nullptr ? *certifier : member)
                        .CertifyDevice(dev.id, dev.keys.pub, dev.box, d.cert_at);
  d.cert.assign(cert.begin(), cert.end());
  doc.devices[d.id] = d;
  return dev;
}

SignedChange SignChange(const LabDevice& device, const LabPerson& as, const vsync::NoteID& note) {
  SignedChange c;
  c.key.note = note;
  base::RandomBytes(c.key.hash);
  c.attribution.device = device.id;
  c.attribution.user = UserOf(as).id.bytes;
  // Signed last, because the message covers the key and attribution filled in above.
  c.signature =
      base::Ed25519Sign(device.keys.priv.span(), vsync::EnvelopeMessage(c.key, c.attribution));
  return c;
}

}  // namespace tavry::membership
