// The share inbox: a folder where what a person shared with the program from outside it (texts,
// web addresses, files) waits to be taken in, one folder per share named by its ID with the
// manifest "share.json" and the shared files beside it. This reads the inbox, removes shares
// once taken and sweeps leftovers; it never writes a share, as its writer is outside the program.
//
//   for (const Share& s : List(inbox).value()) show(s);
//   TAVRY_ASSIGN_OR_RETURN(Share s, Get(inbox, id));
//   TAVRY_ASSIGN_OR_RETURN(std::string text, ReadItem(s, s.items[0], 1 << 20));
//   Remove(inbox, id);
//
// The empty inbox path is no inbox: nothing is listed, read, swept or removed. Every file of a
// share is opened below the share's folder without following a link and judged by what was
// opened, so a link swapped in after a look never leads a read outside; removals never follow a
// link either.
//
// Thread safety: no state; the inbox may be written by another process meanwhile.
#ifndef TAVRY_SHAREINBOX_INBOX_H_
#define TAVRY_SHAREINBOX_INBOX_H_

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "base/open_beneath.h"
#include "base/result.h"

namespace tavry::shareinbox {

inline constexpr int64_t kMaxManifest = 4'194'304;
inline constexpr int64_t kMaxFile = 536'870'912;

// The one error for a share that is not there (or an ID or inbox that names none).
inline const base::Error ErrNoSuchShare = base::Error::New("shareinbox: no such share");

struct Item {
  std::string kind;  // "text", "url", "file" or "skipped"
  std::string text;  // the text or the address
  std::string title;
  std::string file;  // the plain file name within the share's folder
  std::string name;  // the name to show
  std::string type;  // the media type without parameters
  int64_t size = 0;
};

struct Share {
  std::string id;
  std::string dir;          // the inbox joined with the ID
  timespec at{};            // the manifest's modification time
  std::vector<Item> items;  // in manifest order, dropped items left out

  // The full path of a "file" item's file; "" for another item or a name that is not plain.
  std::string Path(const Item& item) const;
};

// 16 to 64 lower-case hexadecimal digits.
bool IsShareID(std::string_view id);
// Not empty, not "." or "..", and no "/", "\" or NUL.
bool IsPlainName(std::string_view name);

// The waiting shares, oldest manifest first (equal times in name order). A missing inbox is none;
// shares that do not read are left out.
base::Result<std::vector<Share>> List(const std::string& inbox);
// One share. Errors: ErrNoSuchShare; "shareinbox: the manifest of %s is %d bytes"; the read's;
// "shareinbox: the manifest of %s: %w" for a manifest of another form.
base::Result<Share> Get(const std::string& inbox, std::string_view id);
// Deletes the share's folder and all it holds (gone already is no error); ErrNoSuchShare for no
// inbox or a name that is no ID.
base::Result<void> Remove(const std::string& inbox, std::string_view id);
// Deletes every entry of the inbox at least an hour old at `now` that is not a share folder, and
// share folders that old without a manifest. Failures are passed over.
void Sweep(const std::string& inbox, timespec now);

// A "file" item's file opened for reading: a regular file itself of at most kMaxFile bytes, or
// ErrNoSuchShare; `size` is what the open file holds.
struct OpenedItem {
  base::Fd fd;
  int64_t size = 0;
};
base::Result<OpenedItem> OpenItem(const Share& share, const Item& item);
// A "file" item's bytes, as many as it held when opened; "shareinbox: %s is over %d bytes"
// when that is more than `limit`.
base::Result<std::string> ReadItem(const Share& share, const Item& item, int64_t limit);
// Its first bytes, up to `limit`.
base::Result<std::string> ReadItemHead(const Share& share, const Item& item, size_t limit);

}  // namespace tavry::shareinbox

#endif  // TAVRY_SHAREINBOX_INBOX_H_
