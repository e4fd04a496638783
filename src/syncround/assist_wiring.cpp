// Which handler a session gives the peer's assistant requests: the assistant's, once it wired
// itself in, else a refusal.
#include "syncround/vault_round.h"

namespace tavry::syncround {
namespace {

base::Result<void> NoAssistant(std::stop_token, std::string_view, const vsync::AssistSend&) {
  return base::Error::New(kNoAssistant);
}

}  // namespace

vsync::AssistHandler VaultRound::AssistHandlerFor(const vsync::Session& session) const {
  std::shared_ptr<const AssistWiring> wiring = assist_wiring_.load();
  if (wiring == nullptr || !*wiring) return &NoAssistant;
  return (*wiring)(session.PeerDevice());
}

void VaultRound::SetAssistWiring(AssistWiring wiring) {
  assist_wiring_.store(std::make_shared<const AssistWiring>(std::move(wiring)));
  for (const auto& [scope, sessions] : sessions_.ByScope()) {
    for (const SessionPtr& session : sessions) session->OnAssist(AssistHandlerFor(*session));
  }
}

}  // namespace tavry::syncround
