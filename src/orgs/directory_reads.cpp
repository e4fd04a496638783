/*
 * Turns CSV text or a Nextcloud server's answer into a people snapshot and keeps it in one
 * mutex-guarded map, where a later call finds the same reading by its token. ReadRealmDirectory
 * finishes parsing or fetching before HoldDirectoryRead touches the map, so a failed reading holds
 * nothing and drops nothing.
 */
#include "orgs/directory_reads.h"

#include <array>
#include <map>
#include <utility>

#include "base/crypto.h"
#include "base/mutex.h"
#include "base/quote.h"
#include "directory/csv.h"
#include "directory/nextcloud.h"

namespace tavry::orgs {
namespace {

struct Held {
  std::shared_ptr<const directory::Snapshot> snap;
  int64_t read_at = 0;
};

class HeldReads {
 public:
  void Put(const std::string& token, Held held) {
    base::MutexLock lock(mu_);
    // Age is measured against the new entry's read time, not the clock, so the sweep follows
    // whatever `read_at` the caller passed.
    std::erase_if(reads_, [&](const auto& r) { return Expired(r.second, held.read_at); });
    // The map is ordered by token, so the oldest entry needs a full scan. Evicting down to 15
    // before the insert keeps the size at 16 or less.
    while (reads_.size() >= kMostHeldReads) {
      auto oldest = reads_.begin();
      for (auto it = reads_.begin(); it != reads_.end(); ++it) {
        if (it->second.read_at < oldest->second.read_at) oldest = it;
      }
      reads_.erase(oldest);
    }
    reads_[token] = std::move(held);
  }

  std::shared_ptr<const directory::Snapshot> Get(const std::string& token) {
    base::MutexLock lock(mu_);
    auto it = reads_.find(token);
    // An expired entry is only refused here; it stays in memory until a later Put sweeps or evicts
    // it.
    if (it == reads_.end() || Expired(it->second, base::NowUnixMillis())) return nullptr;
    return it->second.snap;
  }

 private:
  static bool Expired(const Held& held, int64_t now) {
    // The bound is strict: an entry exactly 3,600,000 ms old still counts as held, one millisecond
    // more expires it.
    return now - held.read_at > kHeldReadMillis;
  }

  base::Mutex mu_;
  std::map<std::string, Held> reads_ ABSL_GUARDED_BY(mu_);
};

HeldReads& Table() {
  // Never deleted, so no destructor runs at exit while another thread may still use the table.
  static HeldReads* table = new HeldReads;
  return *table;
}

}  // namespace

void WriteJson(base::JsonWriter& w, const DirectoryRead& read) {
  w.BeginObject();
  w.Field("token", read.token).Field("provider", read.provider);
  w.Key("people").BeginArray();
  for (const directory::Person& p : read.people) WriteJson(w, p);
  w.EndArray().Key("groups").BeginArray();
  for (const directory::Group& g : read.groups) WriteJson(w, g);
  w.EndArray().EndObject();
}

base::Result<DirectoryRead> ReadRealmDirectory(const base::Context& ctx,
                                               const DirectorySource& source) {
  if (source.kind == "csv") {
    TAVRY_ASSIGN_OR_RETURN(directory::Snapshot snap, directory::ParseCSV(source.csv));
    return HoldDirectoryRead(std::move(snap));
  }
  if (source.kind == "nextcloud") {
    const directory::Nextcloud server{source.url, source.user, source.password};
    TAVRY_ASSIGN_OR_RETURN(directory::Snapshot snap, server.Read(ctx));
    return HoldDirectoryRead(std::move(snap));
  }
  return base::Error::WrapText(ErrUnknownDirectoryKind.Text() + ": " + base::Quote(source.kind),
                               ErrUnknownDirectoryKind);
}

DirectoryRead HoldDirectoryRead(directory::Snapshot snap, int64_t read_at) {
  std::array<uint8_t, 8> random;
  base::RandomBytes(random);
  // Copies the people and groups for the caller, which has to come before `snap` is moved into the
  // shared snapshot below.
  DirectoryRead read{base::Hex(random), snap.provider, snap.people, snap.groups};
  Table().Put(read.token,
              Held{std::make_shared<const directory::Snapshot>(std::move(snap)), read_at});
  return read;
}

std::shared_ptr<const directory::Snapshot> HeldDirectoryRead(const std::string& token) {
  return Table().Get(token);
}

}  // namespace tavry::orgs
