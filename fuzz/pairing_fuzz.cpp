// Pairing frames, sealed pairing frames, the hello and grant records and sealed person sets,
// chosen by the first byte: what reads back is written again and reads back equal; what is
// sealed from the input opens to it again and no longer once a byte changes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "cloudproto/fake_conn_test_util.h"
#include "gob/bind.h"
#include "vsync/keys/keyring_file.h"
#include "vsync/pairing/frames.h"
#include "vsync/pairing/pairing_records.h"
#include "vsync/person/person_seal.h"

namespace {

using namespace tavry;
using cloudproto::FakeConn;

// Calls abort itself, so the checks also hold in builds where NDEBUG turns assert off.
void Check(bool ok) {
  if (!ok) std::abort();
}

void Frame(std::string_view input) {
  FakeConn in{std::string(input)};
  auto frame = vsync::ReadPairingFrame(in);
  if (!frame.ok()) return;
  FakeConn out;
  Check(vsync::WritePairingFrame(out, *frame).ok());
  // Only the four bytes before the payload and the payload itself are compared, as the input may
  // go on after the frame: with a 3-byte payload, the first 7 bytes.
  Check(out.Written() == input.substr(0, 4 + frame->size()));
}

template <typename R>
void Record(std::string_view input) {
  auto record = gob::DecodeRecord<R>(input);
  if (!record.ok()) return;
  auto body = gob::EncodeRecord(*record);
  Check(body.ok());
  // The records are compared, not the bytes, so an input may encode a record differently from
  // EncodeRecord.
  auto back = gob::DecodeRecord<R>(*body);
  Check(back.ok() && *back == *record);
}

void Sealed(std::string_view input) {
  base::Key32 key;
  (void)vsync::OpenSealedPayload(base::Bytes(input), key);
  FakeConn out;
  Check(vsync::WriteSealedFrame(out, key, base::Bytes(input)).ok());
  std::string frame = out.Written();
  FakeConn in(frame);
  auto plain = vsync::ReadSealedFrame(in, key);
  Check(plain.ok() &&
        std::string_view(reinterpret_cast<const char*>(plain->data()), plain->size()) == input);
  // Skips the first four bytes, so the change falls in what follows them; the remainder keeps the
  // index inside the frame. An empty input changes byte 4. Xor with 1 never leaves a byte as it
  // was.
  frame[4 + input.size() % (frame.size() - 4)] ^= 1;
  FakeConn changed(frame);
  Check(!vsync::ReadSealedFrame(changed, key).ok());
}

struct Devices {
  vsync::DeviceFile writer = *vsync::NewDeviceFile();
  vsync::DeviceFile receiver = *vsync::NewDeviceFile();
  vsync::PersonDevice writer_record;
  // Copies the writer's id and public keys into the record that OpenPersonSet takes for the
  // sender.
  Devices() {
    writer_record.id = cloudproto::DeviceID{writer.device_id};
    writer_record.box_pub = writer.pub;
    writer_record.sign_pub = writer.sign_pub;
  }
};

void PersonSet(std::string_view input) {
  // Made on the first call and shared by all later ones, so inputs don't each pay for new devices.
  static const Devices d;
  (void)vsync::OpenPersonSet(base::Bytes(input), d.writer_record, d.receiver);
  // The same bytes are now read as a plain set; one that decodes must survive sealing to the
  // receiver and opening.
  auto set = vsync::DecodePersonSet(base::Bytes(input));
  if (!set.ok()) return;
  auto sealed = vsync::SealPersonSet(*set, d.writer, d.receiver.pub);
  Check(sealed.ok());
  auto opened = vsync::OpenPersonSet(*sealed, d.writer_record, d.receiver);
  Check(opened.ok() && *opened == *set && opened->Fingerprint() == set->Fingerprint());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  // The first byte only chooses the check and is not passed on: 7 gives 2, a grant record.
  switch (data[0] % 5) {
    case 0:
      Frame(rest);
      break;
    case 1:
      Record<vsync::DevicePairHello>(rest);
      break;
    case 2:
      Record<vsync::DevicePairGrant>(rest);
      break;
    case 3:
      Sealed(rest);
      break;
    default:
      PersonSet(rest);
      break;
  }
  return 0;
}
