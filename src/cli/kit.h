// The working state of one `agent setup` or `agent remove`, and the steps host configurations
// are made of. Each step the kit takes is recorded, so remove can undo it; an edit of a file the
// user already has is shown as a diff and asked for first, unless the kit was told yes.
//
//   Kit kit(env, *FindHost("hermes"), home, /*yes=*/false, record);
//   TAVRY_RETURN_IF_ERROR(kit.MakeDir(kit.Home(".hermes/skills/tavry"), SkillFiles()));
//   TAVRY_RETURN_IF_ERROR(kit.Change(kit.Home(".hermes/config.yaml"), edit));
//
// One command at a time: nothing here is shared between threads.
#ifndef TAVRY_CLI_KIT_H_
#define TAVRY_CLI_KIT_H_

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "cli/env.h"
#include "cli/hosts.h"
#include "cli/kit_record.h"

namespace tavry::cli {

// A settings file over this many bytes is not read or changed.
inline constexpr size_t kMaxSettingsBytes = 16u << 20;

// An edit of a file: its text and whether it exists, to the new text.
using Edit = std::function<base::Result<std::string>(std::string_view text, bool exists)>;

class Kit {
 public:
  // `home`: where host paths are made. Messages go to the environment's streams; questions are
  // read from its input (none: every answer is no).
  Kit(const Env& env, const Host& host, std::string home, bool yes, KitRecord record);
  Kit(const Kit&) = delete;
  Kit& operator=(const Kit&) = delete;

  const Env& env() const { return env_; }
  const Host& host() const { return host_; }
  const KitRecord& record() const { return record_; }
  const std::vector<std::string>& notes() const { return notes_; }
  // `rel` below the home folder.
  std::string Home(std::string_view rel) const;
  // A text for the user, printed after a setup that succeeded.
  void Note(std::string text) { notes_.push_back(std::move(text)); }

  // Makes the folder `dir`, which must not exist, recorded first, then each file (names may hold
  // sub-folders) in byte order of the names. The first failure ends it.
  base::Result<void> MakeDir(const std::string& dir,
                             const std::map<std::string, std::string>& files);
  // Edits the file at `path` (a missing one as empty). An unchanged text does nothing; a changed
  // existing file is shown as a diff and asked for (a no adds a note and records nothing). The
  // file the path resolves to is replaced atomically, keeping its permission bits (a link stays
  // a link); a new file is 0600.
  base::Result<void> Change(const std::string& path, const Edit& edit);
  // Yes when the kit was told yes; else the prompt and " [y/N] ", and yes for "y" or "yes".
  bool Ask(std::string_view prompt);
  // Runs the host's command (found on the PATH, its output on the environment's streams) and
  // records it with `undo`; false when it is not found, cannot start or fails.
  bool HostCmd(const std::vector<std::string>& cmd, const std::vector<std::string>& undo);
  // The session-start hook's shell line: `<exe> agent context --token-file <token file>`.
  std::string ContextCmd() const;
  base::Result<void> Save() const { return SaveRecord(record_, env_); }
  // Undoes one recorded step; refuses, touching nothing, a step this host's setup never makes.
  base::Result<void> Undo(const KitStep& step);

 private:
  base::Result<void> MakeFile(const std::string& path, std::string_view text);
  bool RunHost(const std::vector<std::string>& cmd);
  bool MadeBySetup(const KitStep& step) const;
  base::Result<void> UndoFile(const KitStep& step);

  const Env& env_;
  const Host& host_;
  const std::string home_;
  const bool yes_;
  KitRecord record_;
  std::vector<std::string> notes_;
};

// The arguments as one shell line: each passed through QuoteArg, joined by blanks.
std::string ShellLine(const std::vector<std::string>& args);

// The user's home folder: HOME, else the password database's.
base::Result<std::string> UserHome();

// A file's content as settings are read: nothing when it is missing; refused over
// kMaxSettingsBytes.
base::Result<std::optional<std::string>> ReadSettings(const std::string& path);

// Replaces the file `path` resolves to, atomically, keeping its permission bits (0600 when new).
base::Result<void> ReplaceResolved(const std::string& path, std::string_view text);

}  // namespace tavry::cli

#endif  // TAVRY_CLI_KIT_H_
