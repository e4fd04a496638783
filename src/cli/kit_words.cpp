/*
 * Carries out the agent commands, each taking its words and answering with an exit code. Setup
 * pairs with Tavry first, then lets a Kit configure the host and save what it did. Remove loads
 * that record, undoes its steps and ends the connection. The record file ties the two together:
 * while it can be read, setup stops unless told --again, and it is deleted only once everything
 * was undone, so a removal that fell short can be run again. Export needs neither record nor
 * connection.
 */
#include "cli/kit_words.h"

#include <unistd.h>

#include <chrono>

#include "atomicfile/atomicfile.h"
#include "base/fs.h"
#include "base/path.h"
#include "base/quote.h"
#include "base/trim_space.h"
#include "cli/agent_context.h"
#include "cli/answers.h"
#include "cli/door_client.h"
#include "cli/exit_codes.h"
#include "cli/flags.h"
#include "cli/host_configs.h"
#include "cli/kit.h"
#include "cli/pair.h"
#include "cli/tokens.h"

namespace tavry::cli {
namespace {

constexpr std::chrono::seconds kEndLimit(30);

int64_t NowMillis() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Only the token file setup's pairing saves: one directly in the token folder.
bool IsOwnTokenFile(const std::string& path, const Env& env) {
  std::string name = base::BasePath(path);
  // The path comes from the record file, so it is checked before its content is sent or the file
  // deleted. The 6 is the length of ".token", so a bare ".token" fails. With the token folder
  // "/t", "/t/sub/a.token" fails too, because its last part joined to the folder gives
  // "/t/a.token".
  return name.size() > 6 && name.ends_with(".token") && path == base::JoinPath(env.token_dir, name);
}

// Ends the connection at the door and deletes its token file and last-look file; nothing when the
// token file cannot be read.
void EndConnection(const std::string& token_file, const Env& env) {
  auto token = ReadCappedFile(token_file, kMaxTokenFileBytes, nullptr);
  // An earlier removal that left a step behind has deleted the token already, so the next try
  // passes through here quietly.
  if (!token.ok()) return;
  DoorClient door(env.socket, kEndLimit);
  // The token has to be read before its file goes. Both files are deleted whatever the door
  // answers.
  auto answer = door.Delete("/v1/connection",
                            {{"Authorization", "Bearer " + std::string(base::TrimSpace(*token))}});
  *env.out << (answer.ok() ? "Ended the connection in Tavry.\n"
                           : "Tavry is not running: remove the connection in Preferences → "
                             "Agents when it is.\n");
  ::unlink(token_file.c_str());
  ::unlink(LastPath(token_file, env).c_str());
}

// Gives empty text when no home can be found, where setup stops with an error.
std::string HomeOf(const Env& env) {
  if (!env.home.empty()) return env.home;
  auto home = UserHome();
  return home.ok() ? *home : "";
}

}  // namespace

int AgentSetup(const std::vector<std::string>& words, const Env& env) {
  FlagSet flags("agent setup");
  std::string name, preset;
  bool yes = false, again = false;
  flags.Text("name", &name, "what to call this agent in Tavry");
  flags.Text("preset", &preset, "coding or always-on");
  flags.Bool("yes", &yes, "change configuration files without asking");
  flags.Bool("again", &again, "set it up again, replacing an earlier setup");
  auto rest = ParseAnywhere(flags, words, *env.err);
  if (!rest.ok()) return kExitUsage;
  // No word, two words and an unknown host all end as null and share the usage text below.
  const Host* host = rest->size() == 1 ? FindHost((*rest)[0]) : nullptr;
  if (host == nullptr) {
    *env.err << "usage: tavry agent setup HOST [--name N] [--preset coding|always-on] [--yes]\n"
             << "hosts: " << HostWords() << "\n";
    return kExitUsage;
  }
  const std::string word(host->word);
  if (auto earlier = LoadRecord(word, env)) {
    if (!again) {
      *env.out << host->name << " is set up already (token " << earlier->token
               << "). `tavry agent remove " << word << "` undoes it; --again sets it up anew.\n";
      return kExitDone;
    }
    // Passes --yes although the person may not have, so the old setup goes without questions. Any
    // failure stops here, before a second connection is made.
    if (int code = AgentRemove({word, "--yes"}, env); code != kExitDone) return code;
  }
  // Settled before the pairing, so a missing home folder leaves no connection behind.
  std::string home = env.home;
  if (home.empty()) {
    auto found = UserHome();
    if (!found.ok()) {
      Complain(env, found.error().Text());
      return kExitError;
    }
    home = *found;
  }
  Paired p = Pair(name.empty() ? std::string(host->name) : name, word,
                  preset.empty() ? std::string(host->preset) : preset, env);
  if (p.code != 0) return p.code;
  Kit kit(env, *host, home, yes, {.host = word, .token = p.token_file, .at = NowMillis()});
  *env.out << "\nConnected " << base::Quote(p.name) << " to " << p.vault << ".\n\nSetting up "
           << host->name << ":\n";
  auto configured = ConfigureHost(kit);
  // Saved even when configuring failed; otherwise the steps already taken could not be undone. If
  // both fail, the error from configuring is the one shown.
  auto saved = kit.Save();
  if (!configured.ok() || !saved.ok()) {
    Complain(env, (configured.ok() ? saved : configured).error().Text());
    *env.err << "What was done so far is undone with `tavry agent remove " << word << "`.\n";
    return kExitError;
  }
  for (const std::string& note : kit.notes()) *env.out << note << "\n";
  *env.out << "\nDone. `tavry agent remove " << word << "` undoes all of it.\n";
  return kExitDone;
}

int AgentRemove(const std::vector<std::string>& words, const Env& env) {
  FlagSet flags("agent remove");
  bool yes = false;
  flags.Bool("yes", &yes, "put files back without asking");
  auto rest = ParseAnywhere(flags, words, *env.err);
  if (!rest.ok() || rest->size() != 1) {
    *env.err << "usage: tavry agent remove HOST\n";
    return kExitUsage;
  }
  // A record is only ever made for a known host, and the word names its file.
  const Host* host = FindHost((*rest)[0]);
  std::optional<KitRecord> record = host ? LoadRecord(host->word, env) : std::nullopt;
  if (!record) {
    Complain(env, (*rest)[0] + " is not set up here");
    return kExitNotFound;
  }
  Kit kit(env, *host, HomeOf(env), yes, *record);
  bool all_undone = true;
  // Newest first, so a step is undone before the ones it was built on. A failure is reported and
  // the walk goes on.
  for (auto step = record->steps.rbegin(); step != record->steps.rend(); ++step) {
    if (auto undone = kit.Undo(*step); !undone.ok()) {
      Complain(env, undone.error().Text());
      all_undone = false;
    }
  }
  // The connection is ended even when a step above was not undone. A record with an empty token
  // has nothing to end and draws no complaint.
  if (IsOwnTokenFile(record->token, env)) {
    EndConnection(record->token, env);
  } else if (!record->token.empty()) {
    Complain(env, record->token + " is not a step setup makes; left alone");
    all_undone = false;
  }
  if (!all_undone) return kExitError;
  ::unlink(RecordPath(env, host->word).c_str());
  *env.out << host->name << " is no longer set up.\n";
  return kExitDone;
}

int AgentKit(const std::vector<std::string>& words, const Env& env) {
  if (words.size() != 2 || words[0] != "export") {
    *env.err << "usage: tavry agent kit export DIR\n";
    return kExitUsage;
  }
  const std::string dir = base::JoinPath(words[1], "tavry");
  for (const auto& [name, text] : SkillFiles()) {
    std::string path = base::JoinPath(dir, name);
    // Repeated for each file; a folder that is there already must count as success, or the second
    // file would fail.
    auto written = base::MakeDirs(dir, 0755);
    if (written.ok()) written = atomicfile::WriteFile(path, text, 0644);
    if (!written.ok()) {
      Complain(env, written.error().Text());
      return kExitError;
    }
  }
  *env.out << "Wrote the agent kit to " << dir << "\n";
  return kExitDone;
}

}  // namespace tavry::cli
