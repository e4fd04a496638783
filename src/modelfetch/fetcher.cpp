/*
 * Finds out whether a model is in place, judges whether it may be downloaded now, and fetches it
 * host by host. Judge and Ensure both begin with Have; Ensure then takes the folder lock, asks
 * Have again, weighs the remaining bytes and tries the hosts through FetchFrom. Calls share the
 * record in the model's folder, which NoteDelivered extends after a download and Have mends. Sizes
 * learned by HEAD go into a copy of the spec, so the caller's stays as it was.
 */
#include "modelfetch/fetcher.h"

#include <sys/stat.h>

#include "base/fs.h"
#include "modelfetch/internal/download.h"
#include "modelfetch/internal/folder_lock.h"
#include "modelfetch/internal/record.h"
#include "modelfetch/internal/verified.h"
#include "modelfetch/settings.h"

namespace tavry::modelfetch {
namespace {

std::string FolderOf(const Fetcher& f, const Spec& spec) { return f.dir + "/" + spec.name; }

std::string UrlOf(std::string_view host, const Spec& spec, const File& file) {
  if (!host.empty() && host.back() == '/') host.remove_suffix(1);
  return "https://" + std::string(host) + "/models/" + spec.name + "/" + file.name;
}

// Any failure of stat gives -1, so a missing file differs from an empty one, which gives 0.
int64_t SizeOnDisk(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? static_cast<int64_t>(st.st_size) : -1;
}

std::shared_ptr<Client> ClientOf(const Fetcher& f) {
  if (f.client) return f.client;
  return std::make_shared<CurlClient>(Tunables().request_limit);
}

// Sizes of every undeclared file from the first host that answers for all of them; the spec
// is left as it was when none does.
void LearnSizes(const base::Context& ctx, const Fetcher& f, Spec& spec) {
  if (spec.Size() >= 0) return;
  auto client = ClientOf(f);
  for (const std::string& host : f.hosts) {
    if (ctx.Done()) return;
    if (host.empty()) continue;
    std::vector<int64_t> sizes;
    for (const File& file : spec.files) {
      if (file.size > 0) {
        sizes.push_back(file.size);
        continue;
      }
      int64_t got = -1;
      auto failed = client->Do(
          ctx, {"HEAD", UrlOf(host, spec, file), {{"Accept-Encoding", "identity"}}},
          [&](const Reply& r) {
            if (r.status == 200 && r.content_length > 0) got = r.content_length;
            return true;
          },
          [](std::string_view) { return true; });
      // Leaving early makes sizes shorter than the file list, which the check below reads as "try
      // the next host".
      if (failed || got <= 0) break;
      sizes.push_back(got);
    }
    if (sizes.size() != spec.files.size()) continue;
    // Written only once one host has filled every gap, so sizes learned from two hosts are not
    // mixed.
    for (size_t i = 0; i < sizes.size(); i++) spec.files[i].size = sizes[i];
    return;
  }
}

// Reads, changes and rewrites the whole record so that entries of other files survive. That needs
// the folder lock, which Ensure holds around FetchFrom.
void NoteDelivered(const std::string& folder, const File& file, const std::string& path) {
  int64_t size = SizeOnDisk(path);
  if (size < 0) return;
  internal::RememberVerified(path, file.sha256);
  internal::Record record = internal::ReadRecord(folder);
  record[file.name] = {file.sha256, size};
  internal::WriteRecord(folder, record);
}

// Stops at the first error, but files finished before it are already recorded. The next host
// therefore skips them and goes on with the rest.
base::Result<Installed> FetchFrom(const base::Context& ctx, const Fetcher& f, Client& client,
                                  const std::string& host, const Spec& spec, bool allow) {
  std::string folder = FolderOf(f, spec);
  int64_t total = spec.Size();
  int64_t offset = 0;
  Installed paths;
  for (const File& file : spec.files) {
    std::string path = folder + "/" + file.name;
    paths[file.name] = path;
    if (!internal::Verified(path, file.sha256)) {
      internal::DownloadJob job{UrlOf(host, spec, file), path, &file, allow, &f.conditions, {}};
      if (f.progress) {
        // offset is captured by value because it moves on below. With files of 100 and 50 bytes,
        // 20 bytes of the second are reported as 120 of 150.
        job.report = [&f, &spec, offset, total](int64_t present) {
          f.progress(Progress{spec.name, offset + present, total});
        };
      }
      TAVRY_RETURN_IF_ERROR(internal::Download(ctx, client, job));
      NoteDelivered(folder, file, path);
    }
    // Skipped files count too, so progress covers the whole model and not just this run.
    offset += file.size;
  }
  return paths;
}

}  // namespace

std::pair<Installed, bool> Fetcher::Have(const Spec& spec) const {
  if (!spec.Valid()) return {{}, false};
  std::string folder = FolderOf(*this, spec);
  internal::Record record = internal::ReadRecord(folder);
  bool changed = false;
  Installed paths;
  for (const File& file : spec.files) {
    std::string path = folder + "/" + file.name;
    int64_t size = SizeOnDisk(path);
    if (size < 0) return {{}, false};
    internal::RecordEntry now{file.sha256, size};
    auto it = record.find(file.name);
    // A file whose entry matches in digest and size is accepted without a look at its content; a
    // missing or differing entry sends it to Verified.
    if (it == record.end() || !(it->second == now)) {
      if (!internal::Verified(path, file.sha256)) return {{}, false};
      record[file.name] = now;
      changed = true;
    }
    paths[file.name] = path;
  }
  // Saves the mended entries so the next call can take the short way.
  if (changed) internal::WriteRecord(folder, record);
  return {paths, true};
}

int64_t Fetcher::Remaining(const Spec& spec) const {
  std::string folder = FolderOf(*this, spec);
  int64_t sum = 0;
  for (const File& file : spec.files) {
    // One undeclared size makes the sum unknown, even if that file is already in place.
    if (file.size <= 0) return -1;
    std::string path = folder + "/" + file.name;
    if (internal::Verified(path, file.sha256)) continue;
    int64_t partial = SizeOnDisk(path + ".partial");
    // A partial longer than the file counts as nothing: of 100 bytes, a partial of 30 leaves 70,
    // one of 120 leaves 100.
    sum += file.size - (partial < 0 || partial > file.size ? 0 : partial);
  }
  return sum;
}

Verdict Fetcher::Judge(const base::Context& ctx, const Spec& spec) const {
  if (Have(spec).second) return Verdict{};
  Spec sized = spec;
  LearnSizes(ctx, *this, sized);
  int64_t need = Remaining(sized);
  if (!conditions) return Verdict{.need = need, .free = -1};
  Conditions now = conditions();
  return JudgeNeed(need, now.free, now.metered);
}

base::Result<Installed> Fetcher::Ensure(const base::Context& ctx, const Spec& spec,
                                        bool allow) const {
  if (!spec.Valid()) return ErrNoModelNamed;
  // Asked before the folder and lock are touched, so an installed model needs neither.
  if (auto [paths, ok] = Have(spec); ok) return paths;
  std::string folder = FolderOf(*this, spec);
  TAVRY_RETURN_IF_ERROR(base::MakeDirs(folder, 0755));
  TAVRY_ASSIGN_OR_RETURN(internal::FolderLock lock, internal::FolderLock::Take(ctx, folder));
  // Whoever held the lock before may have delivered the model meanwhile.
  if (auto [paths, ok] = Have(spec); ok) return paths;
  Spec sized = spec;
  // Sizes serve the verdict and the progress total; without either, the HEAD requests are spared.
  if (conditions || progress) LearnSizes(ctx, *this, sized);
  if (conditions) {
    Conditions now = conditions();
    Verdict v = JudgeNeed(Remaining(sized), now.free, now.metered);
    // A verdict that is not Allowed stops both kinds of call; one that is merely not Auto stops
    // those without allow.
    if (!v.Allowed() || (!allow && !v.Auto())) return WaitErrorOf(v);
  }
  auto client = ClientOf(*this);
  std::optional<base::Error> last;
  for (const std::string& host : hosts) {
    if (host.empty()) continue;
    if (ctx.Done()) return ctx.Cause();
    auto got = FetchFrom(ctx, *this, *client, host, sized, allow);
    if (got.ok()) return got;
    // Another host cures neither a wait nor a cancelled context, so the loop ends here.
    if (base::As<WaitError>(got.error()) != nullptr || ctx.Done()) return got.error();
    last = got.error();
  }
  // No error was kept, so the list was empty or held only empty names.
  if (!last) return ErrNoHost;
  return base::Error::WrapText(ErrNoHost.Text() + ": " + last->Text(), ErrNoHost, *last);
}

}  // namespace tavry::modelfetch
