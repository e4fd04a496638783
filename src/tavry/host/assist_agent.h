// An agent's question to the device's assistant, answered in one piece from the notes the agent
// may read: the kept sentences, each cited note once, or a refusal.
//
//   AgentAsker asker(svc, rt);
//   TAVRY_ASSIGN_OR_RETURN(app::Answer a, asker.AskForAgent("when is the launch?", may));
//
// It runs beside the user's own tasks rather than among them: it takes no task slot, marks no
// endpoint down and sends no events. It tries the vault's endpoints in order, each afresh, for at
// most 120 s in all. A vault answers at most kAgentQuestionsAtOnce agents' questions at a time, so
// that a looping agent cannot hold every endpoint; a further one fails at once with ErrAssistBusy.
//
// Thread safety: any thread; each call blocks its caller until it has an answer.
#ifndef TAVRY_TAVRY_HOST_ASSIST_AGENT_H_
#define TAVRY_TAVRY_HOST_ASSIST_AGENT_H_

#include <functional>
#include <string>
#include <string_view>

#include "app/assistant.h"
#include "base/result.h"
#include "tavry/host/vault_runtime.h"

namespace tavry {

class VaultService;

inline constexpr int kAgentQuestionsAtOnce = 2;
inline const base::Error ErrAssistBusy =
    base::Error::New("the assistant is busy with other questions; ask again in a moment");
inline const base::Error ErrNoModelAnswered = base::Error::New("no model answered");

class AgentAsker : public app::Asker {
 public:
  // `rt` may be null when no vault is open.
  AgentAsker(VaultService& svc, RuntimePtr rt) : svc_(svc), rt_(std::move(rt)) {}

  // The vault's reason why the assistant cannot run ("The vault is still opening", "Assistant is
  // off", ...) as the error's text; the last endpoint's full error when none answered.
  base::Result<app::Answer> AskForAgent(
      std::string_view question, const std::function<bool(const std::string&)>& may) override;

 private:
  VaultService& svc_;
  RuntimePtr rt_;
};

}  // namespace tavry

#endif  // TAVRY_TAVRY_HOST_ASSIST_AGENT_H_
