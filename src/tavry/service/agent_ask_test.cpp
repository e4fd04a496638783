// Agents' questions through the operations layer over a real vault, with chat endpoints faked on
// the loopback: answers only from the folders an agent may read, falling back between endpoints
// without marking any down, and no more than two questions at a time.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/agent_test_util.h"
#include "app/app.h"
#include "assist/fake_endpoint_test_util.h"
#include "tavry/config/app_config.h"
#include "tavry/host/assist_agent.h"
#include "tavry/host/assist_tasks.h"
#include "tavry/service/agents/door_backend.h"
#include "tavry/service/agents/vault_folders_of.h"
#include "tavry/service/assist_endpoints_test_util.h"
#include "tavry/service/method_table_test_util.h"

namespace tavry {
namespace {

using assist::FakeEndpoint;

const std::vector<std::pair<std::string, std::string>> kNotes = {
    {"Open/Rome.md", "# Rome\n\nThe hotel is near Termini station, three nights in April.\n"},
    {"Open/Garden.md", "# Garden\n\nTomatoes want water every morning.\n"},
    {"Open/Car.md", "# Car\n\nThe tyres were changed in October.\n"},
    {"Private/Safe.md", "# Safe\n\nThe safe combination hides beneath the blue ceramic jar.\n"}};

using testing::Answer;
using testing::Content;
using testing::Local;
using testing::SaveEndpoints;

const char kHotel[] = "The hotel is near Termini station. [c1]";

class AgentAskTest : public testing::MethodTableTest {
 protected:
  void OpenNotes() {
    ASSERT_NO_FATAL_FAILURE(OpenWith(kNotes));
    std::shared_ptr<reconcile::Coordinator> c = Svc().CoordinatorOf({1});
    agent_.kind = "mcp";
    agent_.client = "claude";
    agent_.grant.folders[app::FolderIDOf(*c, "Open")] = "reader";
  }
  base::Result<app::Answer> Ask(const std::string& question) {
    return AppOver(Svc(), Svc().Rt({1}))->Ask(question, agent_);
  }

  app::Caller agent_;
};

TEST_F(AgentAskTest, AnswersOnlyFromReadableNotes) {
  ASSERT_NO_FATAL_FAILURE(OpenNotes());
  // The door lists its "ask" tool once the vault has an endpoint to try.
  DoorBackend door(Svc(), [] { return nullptr; });
  const std::string key = AgentVaultKey(*Svc().CoordinatorOf({1}));
  EXPECT_FALSE(door.HasModel(key));
  FakeEndpoint a;
  SaveEndpoints({Local("A", a.URL())});
  EXPECT_TRUE(door.HasModel(key));
  base::Result<app::Answer> hidden = Ask("where does the safe combination hide");
  ASSERT_TRUE(hidden.ok()) << hidden.error().Text();
  EXPECT_TRUE(hidden->refused);
  EXPECT_TRUE(hidden->sentences.empty());
  EXPECT_TRUE(a.Requests().empty());

  a.Push(
      Answer("The hotel is near Termini station. [c1] It has three nights booked in April. [c1]"));
  base::Result<app::Answer> got = Ask("which hotel near Termini in April");
  ASSERT_TRUE(got.ok()) << got.error().Text();
  EXPECT_FALSE(got->refused);
  EXPECT_EQ(got->sentences.size(), 2u);
  ASSERT_EQ(got->cited.size(), 1u);
  EXPECT_EQ(got->cited[0].path, "Open/Rome.md");
  EXPECT_EQ(got->cited[0].title, "Rome");
  const std::string sent = a.Requests().at(0).body;
  EXPECT_EQ(sent.find("combination"), std::string::npos);
}

TEST_F(AgentAskTest, FallsBackWithoutMarkingDown) {
  ASSERT_NO_FATAL_FAILURE(OpenNotes());
  FakeEndpoint a, b;
  const assist::Endpoint first = Local("A", a.URL());
  SaveEndpoints({first, Local("B", b.URL())});
  a.Push(FakeEndpoint::Status(500, R"({"error":"overloaded"})"));
  b.Push(Answer(kHotel));
  base::Result<app::Answer> got = Ask("which hotel near Termini");
  ASSERT_TRUE(got.ok()) << got.error().Text();
  EXPECT_EQ(got->sentences, std::vector<std::string>{"The hotel is near Termini station."});
  EXPECT_FALSE(AssistDown().IsDown(first.id));

  // One sentence, then the connection is cut: the sentence stands.
  FakeEndpoint::Script cut = FakeEndpoint::Events({Content(kHotel)});
  cut.steps.push_back(FakeEndpoint::Cut());
  a.Push(cut);
  got = Ask("which hotel near Termini");
  ASSERT_TRUE(got.ok()) << got.error().Text();
  EXPECT_EQ(got->sentences.size(), 1u);
  EXPECT_EQ(b.Requests().size(), 1u);

  // Every endpoint failing gives the last one's full error.
  a.Push(FakeEndpoint::Status(500, R"({"error":"overloaded"})"));
  b.Push(FakeEndpoint::Status(503, R"({"error":"asleep"})"));
  EXPECT_EQ(Ask("which hotel near Termini").error().Text(),
            "endpoint answered with a failure status: HTTP 503: asleep");
}

TEST_F(AgentAskTest, AThirdQuestionAtOnceIsTurnedAway) {
  ASSERT_NO_FATAL_FAILURE(OpenNotes());
  FakeEndpoint a;
  SaveEndpoints({Local("A", a.URL())});
  for (int gate = 1; gate <= 2; ++gate) {
    FakeEndpoint::Script held = Answer(kHotel);
    held.gate_before_headers = gate;
    a.Push(held);
  }
  std::vector<base::Result<app::Answer>> held(2, app::Answer{});
  std::vector<std::thread> askers;
  for (int i = 0; i < 2; ++i) {
    askers.emplace_back([&, i] { held[i] = Ask("which hotel near Termini"); });
  }
  a.AwaitRequests(2);
  EXPECT_EQ(Ask("which hotel near Termini").error().Text(),
            "the assistant is busy with other questions; ask again in a moment");
  a.Open(1);
  a.Open(2);
  for (std::thread& t : askers) t.join();
  for (const auto& r : held) EXPECT_TRUE(r.ok() && r->sentences.size() == 1u);
  a.Push(Answer(kHotel));
  EXPECT_TRUE(Ask("which hotel near Termini").ok());
}

// The operations layer turns an agent away itself while it cannot check the agent's rights, so the
// assistant's own reason is seen by a caller that reaches it.
TEST_F(AgentAskTest, TellsWhyTheAssistantCannotRun) {
  ASSERT_NO_FATAL_FAILURE(OpenWithoutHistory(kNotes));
  AgentAsker asker(Svc(), Svc().Rt({1}));
  const auto all = [](const std::string&) { return true; };
  EXPECT_EQ(asker.AskForAgent("which hotel", all).error().Text(), "The vault is still opening");
  EXPECT_TRUE(base::Is(AgentAsker(Svc(), nullptr).AskForAgent("which hotel", all).error(),
                       app::ErrNoVaultOpen));
}

}  // namespace
}  // namespace tavry
