/*
 * Reads shares out of the inbox, hands out their files' bytes and deletes them. Get checks the ID,
 * opens the folder and, through that one descriptor, reads the manifest and looks at the files it
 * names; ParseManifest gives raw entries, and MakeItem turns each into an item or drops it. List
 * runs Get over the inbox's names. OpenItem opens the folder afresh and repeats the checks, since
 * files may have changed since Get; ReadItem and ReadItemHead build on it. Remove and Sweep delete
 * without parsing a manifest.
 */
#include "shareinbox/inbox.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <nlohmann/json.hpp>

#include "base/fs.h"
#include "base/json_depth.h"
#include "base/os_error.h"
#include "base/path.h"
#include "base/remove_beneath.h"
#include "base/trim_space.h"
#include "base/utf8.h"
#include "shareinbox/names.h"

namespace tavry::shareinbox {
namespace {

using nlohmann::json;

constexpr char kManifest[] = "share.json";
constexpr int64_t kSweepAge = 3600;
// The manifest's own form is two levels deep; what its unknown keys hold may nest a little.
constexpr size_t kMostNesting = 32;

// O_NOFOLLOW covers the last part of the path alone: a share folder that is a link is refused,
// while links higher up in the inbox path are followed.
base::Result<base::Fd> OpenShareDir(const std::string& dir) {
  int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return ErrNoSuchShare;
  return base::Fd(fd);
}

// A regular file itself, opened below the share's folder, with what the open file says of it.
base::Result<std::pair<base::Fd, struct stat>> OpenRegular(int dir, const std::string& name) {
  // O_NONBLOCK keeps the open of a FIFO without a writer from waiting; fstat then refuses it as
  // not regular. The type is asked of the descriptor, so it holds for what is read later.
  int fd = openat(dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return ErrNoSuchShare;
  base::Fd file(fd);
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return ErrNoSuchShare;
  return std::pair{std::move(file), st};
}

// At most `size` bytes: what the open file held when it was looked at. A file that grows
// meanwhile is read as it was, never further.
base::Result<std::string> ReadSized(int fd, const std::string& name, int64_t size) {
  std::string out(static_cast<size_t>(size), '\0');
  size_t got = 0;
  // One read may return less than asked, and EINTR is no failure, so both go round again. If the
  // file shrank meanwhile, read gives 0 and the result is cut to what came.
  while (got < out.size()) {
    ssize_t n = read(fd, out.data() + got, out.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return base::OsError("read", name, errno);
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  out.resize(got);
  return out;
}

// Bytes that are not valid UTF-8 as U+FFFF, which the cleaning removes: the reader refuses such
// bytes, and the sharing side's texts may hold them.
std::string MarkInvalid(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    auto [r, w] = base::DecodeRune(s, i);
    if (r == base::kRuneError && w == 1) {
      base::AppendRune(out, kInvalidMark);
    } else {
      out.append(s.substr(i, w));
    }
    i += w;
  }
  return out;
}

// The value of `key` when it is a text; none when absent or null; an error for another value.
base::Result<std::optional<std::string>> TextField(const json& item, const char* key) {
  auto it = item.find(key);
  if (it == item.end() || it->is_null()) return std::optional<std::string>();
  if (!it->is_string()) return base::Error::New(fmt::format("\"{}\" is not a text", key));
  return std::optional<std::string>(it->get<std::string>());
}

// One manifest entry before cleaning. An unset field means the key was absent or null, which
// MakeItem tells apart from a blank text.
struct RawItem {
  std::optional<std::string> text, url, title, file, name, type, skipped;
};

base::Result<std::vector<RawItem>> ParseManifest(const std::string& bytes) {
  if (!base::JsonDepthWithin(bytes, kMostNesting)) {
    return base::Error::New(fmt::format("it nests over {} levels", kMostNesting));
  }
  const json j = json::parse(MarkInvalid(bytes), nullptr, /*allow_exceptions=*/false);
  if (j.is_discarded()) return base::Error::New("it is not JSON");
  if (!j.is_object()) return base::Error::New("it is not an object");
  std::vector<RawItem> items;
  auto list = j.find("items");
  // A manifest without "items" still reads, as a share with none, whereas a wrong type in one
  // entry's known key fails the whole manifest.
  if (list == j.end() || list->is_null()) return items;
  if (!list->is_array()) return base::Error::New("\"items\" is not an array");
  for (const json& e : *list) {
    if (e.is_null()) {
      items.emplace_back();
      continue;
    }
    if (!e.is_object()) return base::Error::New("an item is not an object");
    RawItem r;
    std::pair<const char*, std::optional<std::string>*> fields[] = {
        {"text", &r.text}, {"url", &r.url},   {"title", &r.title},    {"file", &r.file},
        {"name", &r.name}, {"type", &r.type}, {"skipped", &r.skipped}};
    for (auto& [key, into] : fields) {
      TAVRY_ASSIGN_OR_RETURN(*into, TextField(e, key));
    }
    items.push_back(std::move(r));
  }
  return items;
}

// " Image/JPEG ; q=1" becomes "image/jpeg ; q=1", is cut to "image/jpeg " and trimmed again.
// ExtensionForType compares exactly, so both the case and the inner space matter.
std::string MediaType(const std::optional<std::string>& raw) {
  std::string t(base::TrimSpace(raw.value_or("")));
  std::transform(t.begin(), t.end(), t.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (size_t semi = t.find(';'); semi != std::string::npos) t.resize(semi);
  return std::string(base::TrimSpace(t));
}

// Needs r.file set. The name is worked out before the file is looked at, as a skipped item still
// shows one: {"file":"a/b"} is no plain name and ends as skipped with the name "b".
Item FileItem(int dir, const RawItem& r) {
  Item it;
  it.type = MediaType(r.type);
  it.name = DisplayName(r.name.value_or(""), it.type);
  if (it.name.empty()) it.name = DisplayName(*r.file, it.type);
  struct stat st {};
  if (IsPlainName(*r.file) && *r.file != kManifest &&
      fstatat(dir, r.file->c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) &&
      st.st_size <= kMaxFile) {
    it.kind = "file";
    it.file = *r.file;
    it.size = st.st_size;
    return it;
  }
  it.kind = "skipped";
  it.type.clear();
  return it;
}

// The item the manifest's entry makes; none for one that is dropped.
std::optional<Item> MakeItem(int dir, const RawItem& r) {
  Item it;
  // The first field set decides, in the order text, url, file, skipped, even if its value is then
  // dropped: a blank text beside a good url gives no item.
  if (r.text) {
    it.text = CleanText(*r.text);
    if (it.text.empty()) return std::nullopt;
    it.kind = "text";
    it.title = CleanTitle(r.title.value_or(""));
    return it;
  }
  if (r.url) {
    std::string url(base::TrimSpace(*r.url));
    // An address is dropped whole rather than cut or mended, as a changed one could name something
    // else. Bytes MarkInvalid replaced now pass ValidUTF8, hence the search for the mark.
    if (url.empty() || url.size() > kMaxText || !base::ValidUTF8(url) ||
        url.find(kInvalidMarkText) != std::string::npos) {
      return std::nullopt;
    }
    it.kind = "url";
    it.text = std::move(url);
    it.title = CleanTitle(r.title.value_or(""));
    return it;
  }
  if (r.file) return FileItem(dir, r);
  if (r.skipped) {
    it.kind = "skipped";
    it.name = DisplayName(*r.skipped, "");
    return it;
  }
  return std::nullopt;
}

bool Older(const timespec& a, const timespec& b) {
  return a.tv_sec != b.tv_sec ? a.tv_sec < b.tv_sec : a.tv_nsec < b.tv_nsec;
}

}  // namespace

// Digits alone also rule out separators and dots, so the ID names a direct entry of the inbox.
bool IsShareID(std::string_view id) {
  if (id.size() < 16 || id.size() > 64) return false;
  return std::all_of(id.begin(), id.end(),
                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// The view is given its length of 3 because one made from the bare literal would end before the
// NUL.
bool IsPlainName(std::string_view name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

std::string Share::Path(const Item& item) const {
  if (item.kind != "file" || !IsPlainName(item.file)) return "";
  return base::JoinPath(dir, item.file);
}

base::Result<Share> Get(const std::string& inbox, std::string_view id) {
  if (inbox.empty() || !IsShareID(id)) return ErrNoSuchShare;
  Share share;
  share.id = std::string(id);
  share.dir = base::JoinPath(inbox, id);
  // The manifest and the files its items name are reached through this descriptor, so they belong
  // to one folder even if the path is renamed meanwhile.
  TAVRY_ASSIGN_OR_RETURN(base::Fd dir, OpenShareDir(share.dir));
  TAVRY_ASSIGN_OR_RETURN(auto manifest, OpenRegular(dir.get(), kManifest));
  auto& [file, st] = manifest;
  if (st.st_size > kMaxManifest) {
    return base::Error::New(
        fmt::format("shareinbox: the manifest of {} is {} bytes", share.id, st.st_size));
  }
  TAVRY_ASSIGN_OR_RETURN(std::string bytes,
                         ReadSized(file.get(), base::JoinPath(share.dir, kManifest), st.st_size));
  auto raw = ParseManifest(bytes);
  if (!raw.ok()) {
    return base::Error::Wrap(fmt::format("shareinbox: the manifest of {}: ", share.id),
                             raw.error());
  }
  share.at = st.st_mtim;
  for (const RawItem& r : *raw) {
    if (auto it = MakeItem(dir.get(), r)) share.items.push_back(*std::move(it));
  }
  return share;
}

base::Result<std::vector<Share>> List(const std::string& inbox) {
  std::vector<Share> shares;
  if (inbox.empty()) return shares;
  auto names = base::ReadDirNames(inbox);
  if (!names.ok()) {
    if (base::Is(names.error(), base::ErrNotExist)) return shares;
    return names.error();
  }
  for (const std::string& name : *names) {
    // Get opens only a folder that is no link: any other entry fails there.
    if (!IsShareID(name)) continue;
    if (auto s = Get(inbox, name); s.ok()) shares.push_back(*std::move(s));
  }
  std::stable_sort(shares.begin(), shares.end(),
                   [](const Share& a, const Share& b) { return Older(a.at, b.at); });
  return shares;
}

base::Result<void> Remove(const std::string& inbox, std::string_view id) {
  if (inbox.empty() || !IsShareID(id)) return ErrNoSuchShare;
  return base::RemoveTreeBeneath(inbox, id);
}

void Sweep(const std::string& inbox, timespec now) {
  if (inbox.empty()) return;
  auto names = base::ReadDirNames(inbox);
  if (!names.ok()) return;
  for (const std::string& name : *names) {
    auto st = base::Lstat(base::JoinPath(inbox, name));
    // Nanoseconds settle the exact hour: now 10000.2 and a change at 6400.5 differ by 3600 in
    // whole seconds but by 3599.7 in truth, so the entry stays. A time in the future gives a
    // negative age and stays too.
    if (!st.ok() || now.tv_sec - st->st_mtim.tv_sec < kSweepAge ||
        (now.tv_sec - st->st_mtim.tv_sec == kSweepAge && now.tv_nsec < st->st_mtim.tv_nsec)) {
      continue;
    }
    const bool share = S_ISDIR(st->st_mode) && IsShareID(name);
    // An entry called share.json keeps the folder whether it reads or not, so a share that List
    // leaves out for a broken manifest is not swept.
    if (share && base::Lstat(base::JoinPath({inbox, name, kManifest})).ok()) continue;
    (void)base::RemoveTreeBeneath(inbox, name);
  }
}

base::Result<OpenedItem> OpenItem(const Share& share, const Item& item) {
  // Checked again because an Item is a plain struct that a caller can fill.
  if (item.kind != "file" || !IsPlainName(item.file) || item.file == kManifest) {
    return ErrNoSuchShare;
  }
  TAVRY_ASSIGN_OR_RETURN(base::Fd dir, OpenShareDir(share.dir));
  TAVRY_ASSIGN_OR_RETURN(auto opened, OpenRegular(dir.get(), item.file));
  if (opened.second.st_size > kMaxFile) return ErrNoSuchShare;
  return OpenedItem{std::move(opened.first), opened.second.st_size};
}

base::Result<std::string> ReadItem(const Share& share, const Item& item, int64_t limit) {
  TAVRY_ASSIGN_OR_RETURN(OpenedItem opened, OpenItem(share, item));
  if (opened.size > limit) {
    return base::Error::New(fmt::format("shareinbox: {} is over {} bytes", item.name, limit));
  }
  return ReadSized(opened.fd.get(), share.Path(item), opened.size);
}

// The cut is by bytes, so the last character of a UTF-8 text may come back split.
base::Result<std::string> ReadItemHead(const Share& share, const Item& item, size_t limit) {
  TAVRY_ASSIGN_OR_RETURN(OpenedItem opened, OpenItem(share, item));
  return ReadSized(opened.fd.get(), share.Path(item),
                   std::min(opened.size, static_cast<int64_t>(limit)));
}

}  // namespace tavry::shareinbox
