#include "devnode/pairing_slots.h"

#include <array>
#include <string_view>
#include <thread>

#include "base/crypto.h"
#include "cloudproto/message.h"
#include "cloudproto/pair_records.h"
#include "cloudproto/pairing.h"
#include "cloudproto/service_codes.h"

namespace tavry::devnode {

namespace cp = tavry::cloudproto;

namespace {

constexpr size_t kSlotLength = 6;
constexpr std::string_view kSlotAlphabet = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";

std::string NewSlot() {
  std::array<uint8_t, kSlotLength> random{};
  base::RandomBytes(random);
  std::string slot;
  for (uint8_t byte : random) slot.push_back(kSlotAlphabet[byte % kSlotAlphabet.size()]);
  return slot;
}

// Copies until either side ends, then ends both, so that the other direction stops too.
void Copy(base::NetConn& from, base::NetConn& to) {
  std::array<char, 16384> buffer;
  for (;;) {
    base::Result<size_t> n = from.Read(buffer);
    if (!n.ok() || !to.Write(std::string_view(buffer.data(), *n)).ok()) break;
  }
  (void)from.Close();
  (void)to.Close();
}

}  // namespace

bool PairingSlots::Serves(char code) {
  switch (static_cast<cp::Service>(code)) {
    case cp::Service::kPairHost:
    case cp::Service::kPairJoin:
    case cp::Service::kPairAccept:
      return true;
    default:
      return false;
  }
}

base::Result<void> PairingSlots::Serve(char code, base::NetConn& conn) {
  switch (static_cast<cp::Service>(code)) {
    case cp::Service::kPairHost:
      return Host(conn);
    case cp::Service::kPairJoin:
      return Join(conn);
    default:
      return Accept(conn);
  }
}

void PairingSlots::Close() {
  std::lock_guard lock(mu_);
  closed_ = true;
  for (auto& [slot, hosting] : slots_) (void)hosting->host->Close();
  changed_.notify_all();
}

base::Result<void> PairingSlots::Host(base::NetConn& conn) {
  auto hosting = std::make_shared<Hosting>();
  hosting->host = &conn;
  {
    std::lock_guard lock(mu_);
    if (closed_) return base::ErrClosed;
    do {
      hosting->slot = NewSlot();
    } while (slots_.count(hosting->slot) != 0);
    slots_[hosting->slot] = hosting;
  }
  base::Result<void> told = [&] {
    std::lock_guard write(hosting->write_mu);
    return cp::WriteMsg(conn, cp::PairHostResp{hosting->slot, ""});
  }();
  if (told.ok()) {
    // The host sends nothing more: the read only waits for it to go, for the node to close it
    // after its last try, or for the hosting's life to end.
    conn.SetReadDeadline(std::chrono::steady_clock::now() + cp::kPairingHostingLife);
    std::array<char, 256> ignored;
    while (conn.Read(ignored).ok()) {
    }
  }
  (void)conn.Close();
  std::unique_lock lock(mu_);
  slots_.erase(hosting->slot);
  // A join still under way may yet write to or close `conn`, which the caller frees after this.
  changed_.wait(lock, [&] { return hosting->active == 0; });
  return told;
}

base::Result<void> PairingSlots::Join(base::NetConn& conn) {
  cp::PairJoinReq req;
  TAVRY_RETURN_IF_ERROR(cp::ReadMsgLimit(conn, cp::kMaxBody, req));
  std::shared_ptr<Hosting> hosting;
  uint64_t session = 0;
  {
    std::lock_guard lock(mu_);
    auto found = slots_.find(req.slot);
    if (!closed_ && found != slots_.end() && found->second->tries < cp::kMaxPairingTries) {
      hosting = found->second;
      ++hosting->tries;
      ++hosting->active;
      session = next_session_++;
      invites_[session] = Invite{hosting};
    }
  }
  if (!hosting) return cp::WriteMsg(conn, cp::PairJoinResp{kNoSuchHosting});
  base::Result<void> invited = [&] {
    std::lock_guard write(hosting->write_mu);
    return cp::WriteMsg(*hosting->host, cp::PairInvite{session});
  }();
  base::NetConn* answer = invited.ok() ? AwaitAnswer(session) : nullptr;
  base::Result<void> result = cp::WriteMsg(conn, cp::PairJoinResp{answer ? "" : kHostDidNotAnswer});
  if (answer && result.ok()) {
    std::jthread back([&] { Copy(*answer, conn); });
    Copy(conn, *answer);
  }
  FinishInvite(session);
  return result;
}

base::NetConn* PairingSlots::AwaitAnswer(uint64_t session) {
  std::unique_lock lock(mu_);
  changed_.wait_for(lock, kInviteWait,
                    [&] { return closed_ || invites_.at(session).answer != nullptr; });
  return closed_ ? nullptr : invites_.at(session).answer;
}

void PairingSlots::FinishInvite(uint64_t session) {
  std::lock_guard lock(mu_);
  Invite& invite = invites_.at(session);
  if (invite.hosting->tries >= cp::kMaxPairingTries) (void)invite.hosting->host->Close();
  --invite.hosting->active;
  changed_.notify_all();
  if (invite.answer) {
    // The answering connection's task still waits: it lets the connection go now.
    invite.joined_done = true;
  } else {
    invites_.erase(session);
  }
}

base::Result<void> PairingSlots::Accept(base::NetConn& conn) {
  cp::PairAcceptReq req;
  TAVRY_RETURN_IF_ERROR(cp::ReadMsgLimit(conn, cp::kMaxBody, req));
  std::unique_lock lock(mu_);
  auto found = invites_.find(req.session);
  if (closed_ || found == invites_.end() || found->second.answer != nullptr) {
    return base::Ok();  // closed unanswered
  }
  found->second.answer = &conn;
  changed_.notify_all();
  // The joining task copies over this connection; it must stay open until that ends.
  changed_.wait(lock, [&] { return found->second.joined_done; });
  invites_.erase(found);
  return base::Ok();
}

}  // namespace tavry::devnode
