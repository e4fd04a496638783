#include "assist/probe.h"

#include <gtest/gtest.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <thread>

#include "assist/fake_endpoint_test_util.h"

namespace tavry::assist {
namespace {

const char kModels[] = R"({"data":[{"id":"llama3"},{"id":"qwen3:4b"}]})";

// A loopback address where nothing listens: a fake's, once it has gone.
std::string Gone() {
  auto fake = std::make_unique<FakeEndpoint>();
  std::string url = fake->URL() + "/v1";
  fake.reset();
  return url;
}

TEST(ProbeTest, ListsOnlyTheServersThatAnswer) {
  FakeEndpoint ollama;
  ollama.Push(FakeEndpoint::Status(200, kModels));
  const std::vector<Candidate> candidates = {{"Ollama on this machine", ollama.URL() + "/v1"},
                                             {"LM Studio on this machine", Gone()},
                                             {"llama-server on this machine", Gone()}};
  std::vector<Discovered> found = Probe(candidates);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].name, "Ollama on this machine");
  EXPECT_EQ(found[0].base_url, ollama.URL() + "/v1");
  EXPECT_EQ(found[0].models, (std::vector<std::string>{"llama3", "qwen3:4b"}));
  ASSERT_EQ(ollama.Requests().size(), 1u);
  EXPECT_EQ(ollama.Requests()[0].target, "/v1/models");
  EXPECT_FALSE(ollama.Requests()[0].has_authorization);

  EXPECT_TRUE(Probe({{"a", Gone()}, {"b", Gone()}, {"c", Gone()}}).empty());
  base::JsonWriter w;
  w.Value(found[0]);
  EXPECT_EQ(w.Finish().value(), R"({"name":"Ollama on this machine","baseURL":")" + ollama.URL() +
                                    R"(/v1","models":["llama3","qwen3:4b"]})");
}

// Brings up the loopback of the calling thread's network namespace.
bool LoopbackUp() {
  int fd = socket(AF_INET, SOCK_DGRAM, 0);
  if (fd < 0) return false;
  ifreq ifr{};
  std::strncpy(ifr.ifr_name, "lo", IFNAMSIZ - 1);
  bool up = ioctl(fd, SIOCGIFFLAGS, &ifr) == 0;
  ifr.ifr_flags |= IFF_UP;
  up = up && ioctl(fd, SIOCSIFFLAGS, &ifr) == 0;
  close(fd);
  return up;
}

// The real ports, in a network namespace of this test's own, so no server of the machine answers.
TEST(ProbeTest, FindsOllamaOnItsOwnPort) {
  if (geteuid() != 0) GTEST_SKIP() << "a private network namespace needs root";
  bool isolated = false;
  std::vector<Discovered> found;
  // A namespace belongs to the thread that made it and the threads it starts, not the process.
  std::thread in_namespace([&] {
    if (unshare(CLONE_NEWNET) != 0 || !LoopbackUp()) return;
    isolated = true;
    FakeEndpoint ollama(11434);
    ollama.Push(FakeEndpoint::Status(200, kModels));
    found = Probe(LocalCandidates());
  });
  in_namespace.join();
  if (!isolated) GTEST_SKIP() << "no private network namespace here";
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].name, "Ollama on this machine");
  EXPECT_EQ(found[0].base_url, "http://127.0.0.1:11434/v1");
  EXPECT_EQ(found[0].models.size(), 2u);
}

}  // namespace
}  // namespace tavry::assist
