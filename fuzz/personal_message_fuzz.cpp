// Live personal messages: any bytes that arrive on a session are taken only when they open as a
// state sealed by the person device the session's peer runs as, under the person's key; a state
// whose JSON reads back is sealed into a message and adopted equal, and never from another peer.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "identity/personal_carry.h"
#include "vsync/person/personal_state.h"

namespace {

using namespace tavry;

void Check(bool ok) {
  if (!ok) std::abort();
}

const vsync::VaultID kVault{4};

cloudproto::DeviceID Id(uint8_t n) {
  cloudproto::DeviceID id{};
  id[0] = n;
  return id;
}

base::Key32 Key() {
  base::Key32 k;
  for (size_t i = 0; i < k.size(); ++i) k[i] = static_cast<uint8_t>(i * 7 + 1);
  return k;
}

// This device (2) and the sender (1), which runs the vault as device 0x81.
struct Receiver {
  std::shared_ptr<vsync::PersonSet> set = std::make_shared<vsync::PersonSet>();
  std::optional<vsync::PersonalState> adopted;
  std::unique_ptr<identity::PersonalCarry> carry;

  Receiver() {
    vsync::VaultEntry& entry = set->vaults.emplace_back();
    entry.vault_id = kVault;
    entry.personal_key = Key();
    for (uint8_t n : {1, 2}) {
      vsync::PersonDevice& d = set->devices.emplace_back();
      d.id = Id(n);
      d.in_vaults.push_back({.vault = kVault, .device = Id(0x80 | n)});
    }
    identity::PersonalSources s;
    s.vault = kVault;
    s.self = Id(2);
    s.now = [] { return int64_t{0}; };
    s.after = [](std::chrono::milliseconds, std::function<void()>) {};
    s.background = [](std::function<void()> fn) { fn(); };
    s.person_set = [this]() -> base::Result<identity::PersonalSources::SetPtr> { return set; };
    s.offer_key = [this](const base::Key32&) -> base::Result<identity::PersonalSources::SetPtr> {
      return set;
    };
    s.exchange = [](const std::string&, int, std::string_view,
                    const cloudproto::RecoveryReq&) -> base::Result<cloudproto::RecoveryResp> {
      return base::Error::New("no node");
    };
    s.send_live = [](std::string_view) { return false; };
    s.state = [] { return vsync::PersonalState{}; };
    s.pruned = [](int64_t) { return vsync::PersonalState{}; };
    s.adopt = [this](const vsync::PersonalState& in) {
      adopted = in;
      return true;
    };
    carry = std::make_unique<identity::PersonalCarry>(std::move(s));
  }
  // What the message adopted on a session with `peer`.
  std::optional<vsync::PersonalState> Hear(base::ByteSpan message, uint8_t peer) {
    adopted.reset();
    carry->Receive(message, Id(peer));
    return adopted;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Receiver r;
  const base::ByteSpan input(data, size);
  // Nobody sealed these bytes under the person's key.
  Check(!r.Hear(input, 0x81).has_value());

  auto state =
      vsync::ParsePersonalState(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!state.ok()) return 0;
  auto sealed = vsync::SealPersonal(*state, Key(), kVault, Id(1));
  if (!sealed.ok()) return 0;
  std::vector<uint8_t> message{identity::kPersonalTag};
  const cloudproto::DeviceID sender = Id(1);
  message.insert(message.end(), sender.begin(), sender.end());
  message.insert(message.end(), sealed->begin(), sealed->end());
  if (sealed->size() <= vsync::kMaxPersonalSlot) {
    std::optional<vsync::PersonalState> back = r.Hear(message, 0x81);
    Check(back.has_value() && *back == *state);
  }
  // The same message on another device's session is not the sender's.
  Check(!r.Hear(message, 0x82).has_value());
  return 0;
}
