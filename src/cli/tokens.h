// The token files a connection made from the command line is known by: one per connection in
// the token folder, named after the connection, holding its token and a line feed.
//
//   auto path = SaveToken(env.token_dir, "My Agent!", token);   // ".../my-agent.token"
//   auto token = Token("", env);     // --token-file, else TAVRY_TOKEN_FILE, else the only file
#ifndef TAVRY_CLI_TOKENS_H_
#define TAVRY_CLI_TOKENS_H_

#include <string>
#include <string_view>

#include "base/result.h"
#include "cli/env.h"

namespace tavry::cli {

// A token file over this is refused unread: a token is some tens of bytes.
inline constexpr size_t kMaxTokenFileBytes = 4096;

// The connection's name made a file name: lower case, each run of other characters than ASCII
// letters and digits one "-", none at the ends; "agent" when nothing is left.
std::string Slug(std::string_view name);

// The file `path` (or `TAVRY_TOKEN_FILE` when empty), else the only "*.token" file in the token
// folder; the token in it without white space at its ends. Errors: none or several token files,
// the file's read error, a file over kMaxTokenFileBytes.
base::Result<std::string> Token(const std::string& path, const Env& env);

// The token file a connection is known by, unread: `path` when not empty, else the only
// "*.token" file in the token folder, else "agent.token" there.
std::string TokenFileOf(const std::string& path, const Env& env);

// Writes the token to a new file (never over an existing one, mode 0600) in `dir` (made, or set
// to, 0700): the slug of `name` and ".token", else "-2", "-3"... before ".token". Its path.
base::Result<std::string> SaveToken(const std::string& dir, std::string_view name,
                                    std::string_view token);

// The identity of ReadCapped's error for a file over its cap.
inline const base::Error ErrOverCap = base::Error::New("over the bytes it may hold");

// At most `limit` bytes of the file ("-": the stream `in`); the error "%s is over the %d bytes it
// may hold" when it holds more, read no further. Also for files that never end (/dev/zero). A
// pipe or socket named by its path is refused at once ("open <path>: not a regular file"), never
// waited on; a pipe comes in as "-".
base::Result<std::string> ReadCapped(const std::string& path, size_t limit, std::istream* in);
// The same for a file that must be a regular file (a token file, a record of the program's): a
// pipe, device or symbolic link in its place is refused at once ("open <path>: not a regular
// file"), never waited on.
base::Result<std::string> ReadCappedFile(const std::string& path, size_t limit, std::istream* in);

}  // namespace tavry::cli

#endif  // TAVRY_CLI_TOKENS_H_
