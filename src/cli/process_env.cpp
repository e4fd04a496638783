/*
 * Collects what the agent words need from the process, namely paths and standard streams, into one
 * Env that RunAgentCommand hands to Agent. The Env holds pointers to the global streams and does
 * not own them.
 */
#include "cli/process_env.h"

#include <unistd.h>

#include <cstdlib>
#include <iostream>

#include "agentdoor/socket.h"  // the socket's name alone: nothing of the door is linked
#include "base/path.h"
#include "base/user_dirs.h"
#include "cli/agent.h"

namespace tavry::cli {

std::string SettingsDirName() {
  const char* v = std::getenv("TAVRY_CONFIG_DIR");
  return v != nullptr && base::IsOneElement(v) ? v : "tavry";
}

base::Result<Env> ProcessEnv() {
  std::string name = SettingsDirName();
  TAVRY_ASSIGN_OR_RETURN(std::string runtime, base::UserRuntimeOrCacheDir());
  TAVRY_ASSIGN_OR_RETURN(std::string config, base::UserConfigDir());
  Env env;
  env.socket = base::JoinPath({runtime, name, agentdoor::kSocketName});
  env.token_dir = base::JoinPath({config, name, "agents"});
  char self[4096];
  // readlink writes no closing NUL and returns a length, hence the assign with a count. If it
  // fails, `exe` stays empty and ProcessEnv still succeeds.
  ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  if (n > 0) env.exe.assign(self, static_cast<size_t>(n));
  env.in = &std::cin;
  env.out = &std::cout;
  env.err = &std::cerr;
  env.out_terminal = ::isatty(STDOUT_FILENO) == 1;
  return env;
}

int RunAgentCommand(const std::vector<std::string>& words) {
  auto env = ProcessEnv();
  if (!env.ok()) {
    std::cerr << "tavry: " << env.error().Text() << "\n";
    return 1;
  }
  // Once cout is no longer tied to stdio it may hold output back, so it is flushed below before
  // the code is returned.
  std::ios::sync_with_stdio(false);
  int code = Agent(words, *env);
  std::cout.flush();
  return code;
}

}  // namespace tavry::cli
