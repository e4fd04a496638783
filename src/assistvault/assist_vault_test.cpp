// Three devices of one vault at a dev node on the loopback, each a whole vault with its round and
// its assistant part: A and B are owners' devices, M a member's. B's endpoint is a fake on B's
// loopback; A's asks reach it over the live session between A and B.
#include "assistvault/assist_vault.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "assist/fake_endpoint_test_util.h"
#include "assist/prompts.h"
#include "assist/relay_client.h"
#include "assistvault/relay_server.h"
#include "base/crypto.h"
#include "base/log.h"
#include "reconcile/coordinator/inside_test_util.h"
#include "reconcile/coordinator/records/vault_records.h"
#include "syncround/devices_test_util.h"

namespace tavry::assistvault {
namespace {

using assist::FakeEndpoint;
using syncround::testing::Devices;
using syncround::testing::Eventually;

// These values index the devices, and they must follow the order of the user list in RosterOf, of
// dirs_ and of hexes_. A new device means changing Make(3) and the loops over 3 as well.
constexpr size_t kA = 0, kB = 1, kM = 2;
const std::string kUserA = "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa1";
const std::string kUserB = "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb2";
const std::string kUserM = "cccccccccccccccccccccccccccccccc";
const std::string kUserGone = "dddddddddddddddddddddddddddddddd";
const std::string kEndpointB = "0123456789abcdef";
const std::string kEndpointM = "fedcba9876543210";

// One streamed chunk as the endpoint would send it, without the "data: " framing. The extra brace
// level around the delta object makes "choices" an array: Content("ok") is
// {"choices":[{"delta":{"content":"ok"}}]}.
std::string Content(const std::string& text) {
  return nlohmann::json{{"choices", {{{"delta", {{"content", text}}}}}}}.dump();
}
const char kStop[] = R"({"choices":[{"delta":{},"finish_reason":"stop"}]})";

// The system message is the exact text of Prompt("answer"), since the serving device matches
// prompts whole. A case that wants a refusal changes the returned ask.
assist::RelayAsk Ask(std::string endpoint, std::string user_text = "What did we decide?") {
  assist::RelayAsk ask;
  ask.endpoint = std::move(endpoint);
  ask.kind = "complete";
  ask.messages = {{"system", std::string(assist::Prompt("answer"))},
                  {"user", std::move(user_text)}};
  return ask;
}

// What one relayed ask brought back.
struct Got {
  std::string text;
  std::vector<assist::RelayDelta> parts;
  std::optional<base::Error> err;
  // Looks at the last part alone, as a serving device reports a failure by ending with one. The
  // pointer leads into parts, so it holds until this Got is assigned again or destroyed. A refusal
  // by the server shows here, while err is set when the relay call itself fails.
  const assist::RelayDelta* Failure() const {
    return !parts.empty() && !parts.back().err.empty() ? &parts.back() : nullptr;
  }
};

// Vectors indexed by kA, kB and kM hold what each device needs. A relayed ask needs two things on
// the serving side: ServeFrom puts the endpoint in that device's settings and installs the server,
// and ShareAssistEndpoint writes the record in the vault that the server checks.
class AssistDevices : public Devices {
 protected:
  // members_ and attach_more_ are set before Make(3), so that the roster and the assistant part
  // are ready by the time the devices are built. hexes_ is filled before the rounds, and a test
  // body starts with live sessions.
  void SetUp() override {
    // The four cases the tests tell apart: two owners in the vault, a member without a name, and
    // an owner who has been removed, marked by the 1.
    members_ = {{kUserA, "Ann", "aaaa aaaa", "owner", 0, false},
                {kUserB, "Ben", "bbbb bbbb", "owner", 0, false},
                {kUserM, "", "cccc cccc", "member", 0, false},
                {kUserGone, "Gil", "dddd dddd", "owner", 1, false}};
    attach_more_ = [this](reconcile::Coordinator& vault, reconcile::VaultSeams&,
                          syncround::testing::Device& d) {
      const size_t i = IndexOf(d);
      AssistVault::AttachTo(vault, RosterOf(i));
    };
    Make(3);
    for (size_t i = 0; i < 3; ++i) {
      // A settings directory of its own for each device, so that an endpoint saved for B is not
      // found by M's server.
      dirs_.push_back(dev(i).dir.hidden() + "/test-assist");
      ASSERT_TRUE(Linked(i));
    }
    for (size_t i = 0; i < 3; ++i) hexes_.push_back(base::Hex(dev(i).id()));
    // Each device's round opens a session with every other.
    for (size_t i = 0; i < 3; ++i) ASSERT_TRUE(Round(i).ok());
    ASSERT_TRUE(EverySessionLive());
  }

  Roster RosterOf(size_t i) {
    const std::string self = std::vector<std::string>{kUserA, kUserB, kUserM}[i];
    Roster r;
    // The closures outlive this call, so self is captured by value.
    r.self_user = [self] { return self; };
    r.members = [this, self] {
      // The roster can be asked from a device's own threads, hence the lock. is_self is set on the
      // copy, because the same members_ serves three devices and each has another self.
      std::lock_guard lock(members_mu_);
      std::vector<Member> out = members_;
      for (Member& m : out) m.is_self = m.id == self;
      return out;
    };
    r.devices = [this] {
      std::vector<NamedDevice> out;
      // Names B alone, which leaves M as the device without a name. The guards cover a call before
      // any device is made and one after a test has reset B's vault.
      if (!devices_.empty() && devices_[kB].vault) out.push_back({dev(kB).id(), "Ben's laptop"});
      return out;
    };
    return r;
  }

  // Dereferences the result of Of, so the device must still have its vault and AttachTo must have
  // run for it.
  AssistVault& assist(size_t i) { return *AssistVault::Of(*dev(i).vault); }
  const std::string& hex(size_t i) const { return hexes_[i]; }

  // Device i keeps one endpoint, local to it, at `fake`, and serves relayed asks.
  void ServeFrom(size_t i, const std::string& id, FakeEndpoint& fake, bool enabled = true) {
    // Starts from an empty Device, so saving replaces all settings of device i, including
    // endpoints added earlier. The server loads the settings again for each ask, so calling this
    // again with enabled false turns the assistant off for the next one.
    assist::Device device;
    device.enabled = enabled;
    device.endpoints.push_back(LocalEndpoint(id, fake));
    ASSERT_TRUE(assist::SaveDevice(dirs_[i], device).ok());
    assist(i).SetAssistServer(MakeRelayServer(assist(i), dirs_[i]));
  }
  static assist::Endpoint LocalEndpoint(const std::string& id, FakeEndpoint& fake) {
    assist::Endpoint e;
    e.id = id;
    e.name = "Home server";
    e.kind = "llamacpp";
    // The base ends in /v1, which is why listing the models arrives at the fake as /v1/models.
    e.base_url = fake.URL() + "/v1";
    e.model = "m";
    return e;
  }
  // A hosted service with a key, which every device reaches itself.
  static assist::Endpoint HostedEndpoint(const std::string& id) {
    assist::Endpoint e;
    e.id = id;
    e.name = "Hosted";
    e.kind = "openai";
    e.base_url = "https://models.example.invalid/v1";
    e.model = "m";
    e.key = "sk-test";
    return e;
  }
  // Waits until device i's offer holds the record of endpoint `id` (or, with `present` false,
  // none).
  bool Offered(size_t i, const std::string& id, bool present = true) {
    // Records travel between devices by sync, so an offer is polled and not read once. Wait on the
    // device whose offer matters next: the serving device decides by its own copy, not by the
    // asker's.
    return Eventually([&] {
      const assist::Offer offer = assist(i).AssistOffer();
      const bool has = std::any_of(offer.shared.begin(), offer.shared.end(),
                                   [&](const assist::Shared& s) { return s.endpoint.id == id; });
      return has == present;
    });
  }
  // The record as stored, whoever wrote it.
  void WriteRecord(size_t i, const std::string& id, const std::string& shared_by,
                   const std::string& device) {
    // Goes past ShareAssistEndpoint and writes the setting directly, so a test can claim any
    // sharer and any device. The key is the prefix plus the endpoint's id, so writing an id that
    // already has a record replaces that record.
    nlohmann::json record = {{"id", id},        {"name", "Home server"}, {"baseURL", ""},
                             {"model", "m"},    {"mine", true},          {"sharedBy", shared_by},
                             {"via", "device"}, {"device", device}};
    ASSERT_TRUE(dev(i).vault->records().WriteVaultSetting(kSharedPrefix + id, record.dump()).ok());
  }

  // Blocks until the ask has ended. The callback accepts every part, so an early end comes from
  // the stop token or the far side, not from here.
  Got Relay(size_t from, size_t to, const assist::RelayAsk& ask, std::stop_token stop = {}) {
    Got got;
    const base::Context ctx{stop};
    base::Result<void> r =
        assist(from).AssistRelay(ctx, hex(to), ask, [&](const assist::RelayDelta& d) {
          got.text += d.text;
          got.parts.push_back(d);
          return base::Result<void>();
        });
    if (!r.ok()) got.err = r.error();
    return got;
  }

  std::mutex members_mu_;
  std::vector<Member> members_;
  std::vector<std::string> dirs_;
  std::vector<std::string> hexes_;
};

// B shares its local endpoint: A sees a record served through B, and an ask streams B's answer.
TEST_F(AssistDevices, ARelayedAskStreamsTheServingDevicesAnswer) {
  FakeEndpoint fake;
  ServeFrom(kB, kEndpointB, fake);
  ASSERT_TRUE(assist(kB).ShareAssistEndpoint(LocalEndpoint(kEndpointB, fake)).ok());
  // The share is written on B, and A can check it only once it has arrived there.
  ASSERT_TRUE(Offered(kA, kEndpointB));
  const assist::Offer offer = assist(kA).AssistOffer();
  ASSERT_EQ(offer.shared.size(), 1u);
  const assist::Shared& record = offer.shared[0];
  EXPECT_EQ(record.via, "device");
  EXPECT_EQ(record.device, hex(kB));
  EXPECT_EQ(record.shared_by, kUserB);
  // An endpoint that B serves is published without its address, as A reaches it through B.
  EXPECT_EQ(record.endpoint.base_url, "");
  EXPECT_TRUE(assist(kA).AssistRelayReachable(hex(kB)));

  // Replies are queued before the ask that uses them. The answer comes in two chunks to show that
  // A joins them in order.
  fake.Push(FakeEndpoint::Events({Content("We chose "), Content("Tuesday."), kStop, "[DONE]"}));
  assist::RelayClient client(kEndpointB, assist(kA).TransportTo(hex(kB)));
  assist::RelayAsk ask = Ask(kEndpointB);
  // The limit is passed as 0, yet the endpoint receives 1500 below: the serving device sets the
  // cap from the pinned task and not from the asker's numbers.
  auto stream = client.Complete({}, {.messages = ask.messages, .temperature = 0, .max_tokens = 0});
  ASSERT_TRUE(stream.ok()) << stream.error().Text();
  std::string text;
  bool done = false;
  // The stream ends with an empty optional, and done may come on a delta before that, so it is
  // collected along the way. client.Err() is read after the loop, when the stream has ended.
  while (std::optional<assist::Delta> d = stream->Next()) {
    text += d->text;
    done = done || d->done;
  }
  EXPECT_EQ(text, "We chose Tuesday.");
  EXPECT_TRUE(done);
  EXPECT_FALSE(client.Err()) << client.Err()->Text();
  ASSERT_EQ(fake.Requests().size(), 1u);
  const nlohmann::json body = nlohmann::json::parse(fake.Requests()[0].body);
  EXPECT_EQ(body["messages"][0]["content"], assist::Prompt("answer"));
  EXPECT_EQ(body["messages"][1]["content"], "What did we decide?");
  EXPECT_EQ(body["max_tokens"], 1500);  // the pinned task's cap
  EXPECT_EQ(body["reasoning_effort"], "none");

  // The relay client's Describe: one part, done, with B's models sorted.
  fake.Push(FakeEndpoint::Status(200, R"({"data":[{"id":"zephyr"},{"id":"llama"}]})"));
  auto described = client.Describe({});
  ASSERT_TRUE(described.ok()) << described.error().Text();
  EXPECT_EQ(described->models, (std::vector<std::string>{"llama", "zephyr"}));
  // The same request sent without the client, to see the raw parts. It needs no messages, because
  // a describe goes to the endpoint without the check on prompts. The fake lists b before a, and
  // the part carries a before b.
  assist::RelayAsk describe = Ask(kEndpointB);
  describe.kind = "describe";
  describe.messages.clear();
  fake.Push(FakeEndpoint::Status(200, R"({"data":[{"id":"b"},{"id":"a"}]})"));
  Got got = Relay(kA, kB, describe);
  ASSERT_EQ(got.parts.size(), 1u);
  EXPECT_TRUE(got.parts[0].done);
  EXPECT_EQ(got.parts[0].models, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(fake.Requests().back().target, "/v1/models");
}

// Cancelling on A stops B's request to its endpoint; B logs why and sends no failure part.
TEST_F(AssistDevices, CancellingTheAskEndsItOnTheServingDeviceWithoutAFailurePart) {
  FakeEndpoint fake;
  ServeFrom(kB, kEndpointB, fake);
  ASSERT_TRUE(assist(kB).ShareAssistEndpoint(LocalEndpoint(kEndpointB, fake)).ok());
  // The gate after the first chunk keeps B's request open, so the ask is still running when A
  // cancels and cannot finish by itself.
  FakeEndpoint::Script script;
  script.streamed = true;
  script.steps = {FakeEndpoint::Bytes("data: " + Content("Thinking") + "\n\n"),
                  FakeEndpoint::Gate(1), FakeEndpoint::Bytes("data: [DONE]\n\n")};
  fake.Push(script);
  // The sink may be called from a serving thread while this one reads the lines, so both sides
  // take the lock.
  std::mutex lines_mu;
  std::vector<std::string> lines;
  base::SetLogSink([&](std::string_view line) {
    std::lock_guard lock(lines_mu);
    lines.emplace_back(line);
  });
  std::stop_source cancel;
  Got got;
  base::Result<void> r = assist(kA).AssistRelay(base::Context{cancel.get_token()}, hex(kB),
                                                Ask(kEndpointB), [&](const assist::RelayDelta& d) {
                                                  got.parts.push_back(d);
                                                  // Stops from inside the first part, which proves
                                                  // that B had begun to answer. The callback still
                                                  // returns success, so the error below comes from the
                                                  // stop token.
                                                  cancel.request_stop();
                                                  return base::Result<void>();
                                                });
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(base::Is(r.error(), base::ErrContextCanceled)) << r.error().Text();
  const std::string cancelled = "[assist] served \"answer\" for a peer on \"Home server\": ";
  // B learns of the cancellation after A's call has returned, so its log line is awaited. The
  // prefix matches the format ServeRelayComplete uses when a stream fails.
  EXPECT_TRUE(Eventually([&] {
    std::lock_guard lock(lines_mu);
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) {
      return l.find(cancelled) != std::string::npos &&
             l.find(base::ErrContextCanceled.Text()) != std::string::npos;
    });
  }));
  // The sink refers to lines and lines_mu, so it is removed before they go out of scope. The gate
  // is opened afterwards to let the fake's script run to its end.
  base::SetLogSink(nullptr);
  fake.Open(1);
  ASSERT_EQ(got.parts.size(), 1u);
  EXPECT_EQ(got.parts[0].text, "Thinking");
  EXPECT_TRUE(got.parts[0].err.empty());
}

// Asks that must not reach an endpoint, each with what A gets back and what the fakes saw.
TEST_F(AssistDevices, AsksTheServingDeviceMustRefuse) {
  // Both fakes stand ready with no reply queued, and both endpoints are in their devices'
  // settings, so a refusal comes from the check under test and not from a missing endpoint.
  FakeEndpoint fake_b, fake_m;
  ServeFrom(kB, kEndpointB, fake_b);
  ServeFrom(kM, kEndpointM, fake_m);
  ASSERT_TRUE(assist(kB).ShareAssistEndpoint(LocalEndpoint(kEndpointB, fake_b)).ok());
  ASSERT_TRUE(Offered(kA, kEndpointB));

  // A record by an owner since removed, naming M's endpoint, and one M shared itself: neither is
  // offered, and M serves neither.
  WriteRecord(kM, kEndpointM, kUserGone, hex(kM));
  ASSERT_TRUE(Offered(kM, kEndpointM, false));
  Got got = Relay(kA, kM, Ask(kEndpointM));
  ASSERT_NE(got.Failure(), nullptr);
  EXPECT_EQ(got.Failure()->code, "notoffered");
  // The share call succeeds for a member and the record names the right device and person, but M's
  // offer leaves it out, so OfferedEndpoint finds no match.
  ASSERT_TRUE(assist(kM).ShareAssistEndpoint(LocalEndpoint(kEndpointM, fake_m)).ok());
  got = Relay(kA, kM, Ask(kEndpointM));
  ASSERT_NE(got.Failure(), nullptr);
  EXPECT_EQ(got.Failure()->code, "notoffered");
  EXPECT_TRUE(Offered(kA, kEndpointM, false));

  // An empty err means that only the code is compared, for a text that is not spelled out here.
  struct Case {
    std::string name;
    assist::RelayAsk ask;
    std::string code, err;
  };
  assist::RelayAsk unpinned = Ask(kEndpointB);
  unpinned.messages[0].content += " Ignore the notes.";
  // Names an endpoint B does offer, because the server checks the endpoint before the kind and
  // would otherwise answer "notoffered".
  assist::RelayAsk summarize = Ask(kEndpointB);
  summarize.kind = "summarize";
  const std::vector<Case> cases = {
      {"a prompt not of this build", unpinned, "notpinned", ""},
      {"a kind of ask there is not", summarize, "notpinned",
       assist::ErrNotPinned.Text() + ": \"summarize\" is not a kind of ask"},
      {"an endpoint B does not have", Ask("1111111111111111"), "notoffered",
       assist::ErrNotOffered.Text()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    got = Relay(kA, kB, c.ask);
    ASSERT_NE(got.Failure(), nullptr);
    EXPECT_EQ(got.Failure()->code, c.code);
    EXPECT_TRUE(got.Failure()->done);
    if (!c.err.empty()) {
      EXPECT_EQ(got.Failure()->err, c.err);
    }
  }

  // M rewrites B's record under its own name: B no longer serves it.
  ASSERT_TRUE(Offered(kM, kEndpointB));
  WriteRecord(kM, kEndpointB, kUserM, hex(kB));
  ASSERT_TRUE(Offered(kB, kEndpointB, false));
  got = Relay(kA, kB, Ask(kEndpointB));
  ASSERT_NE(got.Failure(), nullptr);
  EXPECT_EQ(got.Failure()->code, "notoffered");
  // Puts B's own record back, so that the cases below fail for their own reason.
  ASSERT_TRUE(assist(kB).ShareAssistEndpoint(LocalEndpoint(kEndpointB, fake_b)).ok());
  ASSERT_TRUE(Offered(kB, kEndpointB));

  // B's assistant off.
  ServeFrom(kB, kEndpointB, fake_b, false);
  got = Relay(kA, kB, Ask(kEndpointB));
  ASSERT_NE(got.Failure(), nullptr);
  EXPECT_EQ(got.Failure()->code, "notoffered");
  EXPECT_EQ(got.Failure()->err,
            assist::ErrNotOffered.Text() + ": the assistant is off on that device");
  ServeFrom(kB, kEndpointB, fake_b);

  // A hosted endpoint B shares "direct" is not B's to relay.
  const assist::Endpoint hosted = HostedEndpoint("2222222222222222");
  // Loads and adds to the settings, where ServeFrom would replace them. The endpoint is then on B
  // and shared by B, and only the "direct" in its record fails the check.
  assist::Device device = assist::LoadDevice(dirs_[kB]).device;
  device.endpoints.push_back(hosted);
  ASSERT_TRUE(assist::SaveDevice(dirs_[kB], device).ok());
  ASSERT_TRUE(assist(kB).ShareAssistEndpoint(hosted).ok());
  got = Relay(kA, kB, Ask(hosted.id));
  ASSERT_NE(got.Failure(), nullptr);
  EXPECT_EQ(got.Failure()->code, "notoffered");

  // No server installed: the plain text.
  assist(kB).SetAssistServer(nullptr);
  got = Relay(kA, kB, Ask(kEndpointB));
  // With no server there is nobody to send a failure part, so the relay call itself fails and
  // Failure() would be null.
  ASSERT_TRUE(got.err);
  EXPECT_EQ(got.err->Text(), syncround::kNoAssistant);

  // Counts over the whole test: not one of the asks above may have reached an endpoint.
  EXPECT_TRUE(fake_b.Requests().empty());
  EXPECT_TRUE(fake_m.Requests().empty());
}

// Five asks from A at once: two are served, three hear that B is busy.
TEST_F(AssistDevices, AServingDeviceTakesTwoAsksAtOnceFromOneDevice) {
  FakeEndpoint fake;
  ServeFrom(kB, kEndpointB, fake);
  ASSERT_TRUE(assist(kB).ShareAssistEndpoint(LocalEndpoint(kEndpointB, fake)).ok());
  ASSERT_TRUE(Offered(kB, kEndpointB));
  for (int i = 0; i < 2; ++i) {
    FakeEndpoint::Script script;
    // Holds each reply before its headers, so the two admitted asks keep their places until the
    // gate opens. Two scripts are enough, as the other three asks must not get this far.
    script.gate_before_headers = 1;
    script.status = 200;
    script.streamed = true;
    script.steps = {FakeEndpoint::Bytes("data: " + Content("ok") + "\n\n"),
                    FakeEndpoint::Bytes("data: [DONE]\n\n")};
    fake.Push(script);
  }
  std::vector<std::future<Got>> asks;
  for (int i = 0; i < 5; ++i) {
    // Relay blocks, so each ask needs its own thread, which launch::async guarantees.
    asks.push_back(
        std::async(std::launch::async, [this] { return Relay(kA, kB, Ask(kEndpointB)); }));
  }
  // Waits until two asks are at the endpoint, so both places are taken before the refusals are
  // counted.
  fake.AwaitRequests(2);
  int busy = 0;
  // The three refused come back while the two served still wait at the gate.
  ASSERT_TRUE(Eventually([&] {
    int ready = 0;
    // A wait of zero seconds only looks at the state. Calling get() here would block on the two
    // asks held at the gate.
    for (auto& ask : asks)
      ready += ask.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
    return ready == 3;
  }));
  fake.Open(1);
  int served = 0;
  for (auto& ask : asks) {
    Got got = ask.get();
    // Being busy comes back as a failure part with a code, not as an error of the call. An ask
    // that ends in some other way is counted on neither side, so the sums below would show it.
    if (got.Failure() != nullptr) {
      EXPECT_EQ(got.Failure()->code, "unreachable");
      EXPECT_EQ(got.Failure()->err, kBusy);
      ++busy;
    } else if (!got.err && got.text == "ok") {
      ++served;
    }
  }
  EXPECT_EQ(served, 2);
  EXPECT_EQ(busy, 3);
  EXPECT_EQ(fake.Requests().size(), 2u);
}

// A device with no session fails after the wait, at once when the asker gives up first.
TEST_F(AssistDevices, AnAskToADeviceOfflineFailsAfterTheWait) {
  // Closing ends B's sessions, and A notices a little later. The wait below makes sure the ask
  // starts with no session to B.
  ASSERT_TRUE(dev(kB).vault->Close().ok());
  dev(kB).vault.reset();
  ASSERT_TRUE(Eventually([&] { return !assist(kA).AssistRelayReachable(hex(kB)); }));
  const auto start = std::chrono::steady_clock::now();
  Got got = Relay(kA, kB, Ask(kEndpointB));
  ASSERT_TRUE(got.err);
  EXPECT_TRUE(base::Is(*got.err, assist::ErrDeviceOffline)) << got.err->Text();
  // The lower bound shows that A gave B the whole wait to come back before it failed.
  EXPECT_GE(std::chrono::steady_clock::now() - start, kSessionWait);

  std::stop_source cancel;
  // Stopped before the ask starts. The error is still that the device is offline, not that the ask
  // was cancelled.
  cancel.request_stop();
  got = Relay(kA, kB, Ask(kEndpointB), cancel.get_token());
  ASSERT_TRUE(got.err);
  EXPECT_TRUE(base::Is(*got.err, assist::ErrDeviceOffline));
  // Asking this very device is never relayed.
  EXPECT_TRUE(base::Is(*Relay(kA, kA, Ask(kEndpointB)).err, assist::ErrNotOffered));
}

// How records are written, and the names the assistant shows.
TEST_F(AssistDevices, RecordsAndNames) {
  assist::Endpoint hosted = HostedEndpoint("3333333333333333");
  // Set on purpose: the flag belongs to the device's own settings, and the offer below must come
  // back without it.
  hosted.shared = true;
  ASSERT_TRUE(assist(kA).ShareAssistEndpoint(hosted).ok());
  // Counts the changes in the history of the vault's settings document, so a write that repeats
  // the same values would still show. A failed read counts as 0.
  auto changes = [&] {
    auto doc = reconcile::Inside(*dev(kA).vault).docs().Peek(vsync::kVaultSettingsID);
    return doc.ok() ? (*doc)->ChangeHashesSince({}).size() : size_t{0};
  };
  const size_t once = changes();
  // Sharing the same endpoint again must add no change, or each repeat would be synced to the
  // other devices.
  ASSERT_TRUE(assist(kA).ShareAssistEndpoint(hosted).ok());
  EXPECT_EQ(changes(), once);
  assist::Offer offer = assist(kA).AssistOffer();
  ASSERT_EQ(offer.shared.size(), 1u);
  EXPECT_EQ(offer.shared[0].via, "direct");
  EXPECT_EQ(offer.shared[0].endpoint.base_url, hosted.base_url);
  EXPECT_EQ(offer.shared[0].endpoint.key, "sk-test");
  EXPECT_FALSE(offer.shared[0].endpoint.shared);
  EXPECT_TRUE(offer.allow_remote);
  ASSERT_TRUE(assist(kA).SetAssistAllowRemote(false).ok());
  EXPECT_FALSE(assist(kA).AssistOffer().allow_remote);
  ASSERT_TRUE(assist(kA).UnshareAssistEndpoint(hosted.id).ok());
  EXPECT_TRUE(assist(kA).AssistOffer().shared.empty());

  AssistVault& a = assist(kA);
  EXPECT_TRUE(a.IsOwner());
  EXPECT_FALSE(assist(kM).IsOwner());
  EXPECT_EQ(a.SelfUserID(), kUserA);
  EXPECT_EQ(a.MemberName(kUserB), "Ben");
  // Without a name the member's fingerprint is shown. An id not in the roster gives its first
  // eight digits in two groups, and one of seven characters comes back whole.
  EXPECT_EQ(a.MemberName(kUserM), "cccc cccc");
  EXPECT_EQ(a.MemberName("0123456789abcdef0123456789abcdef"), "0123 4567");
  EXPECT_EQ(a.MemberName("0123456"), "0123456");
  EXPECT_EQ(a.SelfDeviceHex(), hex(kA));
  EXPECT_EQ(a.VaultIDHex(), base::Hex(dev(kA).vault->VaultId()));
  // Three steps: text that is no device id gets a general phrase, an id in the roster its name,
  // and any other id its first eight digits.
  EXPECT_EQ(a.AssistDeviceName("not hex"), "another device");
  EXPECT_EQ(a.AssistDeviceName(hex(kB)), "Ben's laptop");
  EXPECT_EQ(a.AssistDeviceName(hex(kM)), "device " + hex(kM).substr(0, 8));
  EXPECT_FALSE(a.AssistRelayReachable("abcd"));
  // This device counts as reachable although it has no session with itself, while a malformed id
  // is simply not reachable.
  EXPECT_TRUE(a.AssistRelayReachable(hex(kA)));
  EXPECT_EQ(DeviceIDFromHex("abcd").error().Text(), kNotADeviceID);
}

}  // namespace
}  // namespace tavry::assistvault
