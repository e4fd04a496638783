/*
 * Start scans the content once for image draws and queues them by object reference, then launches
 * threads that run Task. Tasks claim entries in order through next_, while Take looks an entry up,
 * moves progress_ forward and so lets the tasks go further. Both decode through DecodeLocked,
 * which moves an entry from waiting to decoding to done; Take then marks it taken. One mutex and
 * one condition variable cover these states.
 */
#include "pdfrender/interp/prefetch.h"

#include <algorithm>
#include <utility>

#include "base/mutex.h"
#include "pdfrender/content/content.h"
#include "pdfrender/image/blob.h"

namespace tavry::pdfrender::interp {

namespace {

// An image drawn the same way wherever it stands: no stencil, no optional content.
bool Predictable(const xref::File& f, const obj::Dict* d) {
  auto [subtype, is_name] = f.Resolve(obj::Get(d, "Subtype")).Name();
  if (!is_name || subtype != "Image") return false;
  if (auto [b, ok] = f.Resolve(obj::Get(d, "ImageMask")).Bool(); ok && b) return false;
  if (obj::Has(d, "IM")) return false;
  return f.Resolve(obj::Get(d, "OC")).IsNull();
}

}  // namespace

std::unique_ptr<Prefetcher> Prefetcher::Start(const base::Context& ctx, const image::Images& images,
                                              std::string_view content, const obj::Dict* resources,
                                              bool defer, int workers) {
  if (workers <= 1 || resources == nullptr) return nullptr;
  const xref::File& f = images.file();
  obj::Object xo = f.Resolve(resources->Get("XObject"));
  const obj::Dict* xd = xo.Dict().first;
  if (auto [st, is_stream] = xo.Stream(); is_stream) xd = st->dict.get();
  if (xd == nullptr || xd->Len() < 2) return nullptr;

  std::unique_ptr<Prefetcher> p(
      new Prefetcher(ctx, images, resources, 2 * static_cast<size_t>(workers)));
  // The destructor locks the same mutex, so an early return with it still held would deadlock.
  // Tasks started below block on it until Start returns.
  base::MutexLock fill(p->mu_);  // released before `p` goes, whichever way this returns
  content::Scanner sc(content);
  for (auto [op, args] = sc.Next(); op != content::Op::kEOF; std::tie(op, args) = sc.Next()) {
    if (op != content::Op::kDo || args.empty() || args.back().kind != content::Kind::kName) {
      continue;
    }
    const obj::Object raw = xd->Get(*args.back().NameStr());
    auto [ref, is_ref] = raw.Ref();
    // A picture drawn repeatedly gets one entry, at its first use; direct objects have no
    // reference to key on.
    if (!is_ref || p->by_ref_.contains(ref)) continue;
    obj::Object target = f.Resolve(raw);
    std::shared_ptr<obj::Stream> stream = target.SharedStream();
    if (stream == nullptr || !Predictable(f, stream->dict.get())) continue;
    Entry e;
    e.src.dict = stream->dict;
    e.src.resources = resources;
    e.src.skip_encode = defer && image::Deferrable(f, *stream);
    e.src.stream = std::move(stream);
    p->by_ref_.emplace(ref, p->entries_.size());
    p->entries_.push_back(std::move(e));
  }
  if (p->entries_.size() < 2) return nullptr;
  const size_t n = std::min(p->entries_.size(), static_cast<size_t>(workers));
  // The raw pointer stays valid because the destructor joins every task before the members go.
  for (size_t i = 0; i < n; i++) p->tasks_.emplace_back([q = p.get()] { q->Task(); });
  return p;
}

Prefetcher::~Prefetcher() {
  {
    // Setting the flag under the lock keeps a task from missing it between testing its condition
    // and going to sleep.
    base::MutexLock lock(mu_);
    stop_ = true;
  }
  cv_.NotifyAll();
  for (std::thread& t : tasks_) t.join();
}

void Prefetcher::Task() {
  base::MutexLock lock(mu_);
  for (;;) {
    // Decoded pictures wait in memory until taken: a task keeps within `ahead_` of the page.
    cv_.Wait(lock, [&]() ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu_) {
      return stop_ || next_ >= entries_.size() || next_ < progress_ + ahead_;
    });
    if (stop_ || next_ >= entries_.size() || ctx_.Done()) return;
    // With 8 workers ahead_ is 16, so entries 0 to 15 may start at once; taking entry 3 makes
    // progress_ 4 and admits entries up to 19. An entry Take got to first is passed over.
    const size_t i = next_++;
    if (entries_[i].state == Entry::kWaiting) DecodeLocked(i);
  }
}

void Prefetcher::DecodeLocked(size_t i) {
  entries_[i].state = Entry::kDecoding;
  // Copied so that the decode reads nothing guarded while the lock is released.
  const image::Source src = entries_[i].src;
  mu_.Unlock();
  base::Result<image::Result> r = images_.Decode(src);
  mu_.Lock();
  entries_[i].res.emplace(std::move(r));
  entries_[i].state = Entry::kDone;
  cv_.NotifyAll();
}

std::optional<base::Result<image::Result>> Prefetcher::Take(obj::Ref ref, const obj::Stream* stream,
                                                            const obj::Dict* resources,
                                                            bool skip_encode) {
  if (resources != resources_) return std::nullopt;
  auto it = by_ref_.find(ref);
  if (it == by_ref_.end()) return std::nullopt;
  const size_t i = it->second;
  base::MutexLock lock(mu_);
  Entry& e = entries_[i];
  if (e.src.stream.get() != stream || e.src.skip_encode != skip_encode ||
      e.state == Entry::kTaken) {
    return std::nullopt;
  }
  // The maximum keeps the window from moving back when pictures are drawn out of order.
  progress_ = std::max(progress_, i + 1);
  cv_.NotifyAll();
  if (e.state == Entry::kWaiting) DecodeLocked(i);
  cv_.Wait(lock, [&]() ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu_) { return e.state == Entry::kDone; });
  e.state = Entry::kTaken;
  std::optional<base::Result<image::Result>> out = std::move(e.res);
  e.res.reset();
  return out;
}

}  // namespace tavry::pdfrender::interp
