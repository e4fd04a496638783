/*
 * Relays frames between one device's connection and either another device's link or a service
 * thread. The thread in Run reads and dispatches, while a second thread drains out_, which Send
 * fills from whichever thread calls it. A stream between two devices has a route in each of the
 * two links, each naming the other's id: data goes from OnData to the far link's FarData and
 * Flush, and credit from OnCredit back to the far device. Take removes a route under mu_, so of
 * two closes that meet only one finds it. Once reading ends, Run stops the writer, leaves the
 * registry and closes the far ends.
 */
#include "devnode/mux_link.h"

#include <utility>

#include "cloudmux/buffered_reader.h"

namespace tavry::devnode {

using cloudmux::Name;

namespace {

// Frames written into memory, so that the writer sends all that waits in one write.
class Batch final : public base::Conn {
 public:
  base::Result<size_t> Read(std::span<char>) override { return base::ErrEndOfStream; }
  base::Result<void> Write(std::string_view bytes) override {
    bytes_ += bytes;
    return base::Ok();
  }
  std::string& bytes() { return bytes_; }

 private:
  std::string bytes_;
};

// What one write of the writer gathers at most.
constexpr size_t kBatchBytes = 1 << 20;

constexpr size_t kPublishHead = cloudmux::kNameSize + 2;  // sender name, a zero byte, the count
// The count travels in one byte and could say up to 255; a publish naming more targets than this
// is dropped whole.
constexpr size_t kMaxTargets = 128;

}  // namespace

MuxLink::MuxLink(Registry& registry, std::unique_ptr<base::NetConn> conn, const Faults& faults,
                 ServiceRunner services)
    : registry_(registry),
      conn_(std::move(conn)),
      faults_(faults),
      services_(std::move(services)) {}

MuxLink::~MuxLink() {
  std::list<Worker> workers;
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
    // Swapping lists moves no element, so the Worker& each thread holds stays good. The threads
    // are joined when the local list goes, after mu_ is released: a waiting worker has to take mu_
    // again before it can see stopping_.
    workers.swap(workers_);
  }
  service_ready_.notify_all();
  // A service that looked this link up may hold its last share: its own thread cannot join
  // itself, and it is about to end anyway.
  for (Worker& worker : workers) {
    if (worker.thread.get_id() == std::this_thread::get_id()) worker.thread.detach();
  }
}

void MuxLink::Send(uint8_t type, uint64_t id, std::string payload) {
  std::lock_guard lock(out_mu_);
  if (ended_) return;
  // Headers are counted too, so frames with empty payloads also run into the limit.
  out_bytes_ += cloudmux::kHeaderSize + payload.size();
  if (out_bytes_ > kMaxQueuedOut) {
    ended_ = true;
    (void)conn_->Close();
    out_changed_.notify_all();
    return;
  }
  out_.push_back(cloudmux::Frame{type, id, std::move(payload)});
  out_changed_.notify_all();
}

void MuxLink::WriteQueued() {
  std::unique_lock lock(out_mu_);
  while (true) {
    out_changed_.wait(lock, [&] { return !out_.empty() || ended_; });
    if (ended_) return;
    Batch batch;
    // The size is tested before a frame is added, so a batch can pass kBatchBytes by one frame: at
    // 1,048,575 bytes another whole frame still goes in.
    while (!out_.empty() && batch.bytes().size() < kBatchBytes) {
      cloudmux::Frame& frame = out_.front();
      out_bytes_ -= cloudmux::kHeaderSize + frame.payload.size();
      (void)cloudmux::WriteFrame(batch, frame.type, frame.stream, frame.payload);
      out_.pop_front();
    }
    // Senders must be able to queue while the device is slow to take the batch. Flush calls Send
    // with mu_ held, so a write under out_mu_ would stall the link's reader as well.
    lock.unlock();
    base::Result<void> wrote = conn_->Write(batch.bytes());
    lock.lock();
    if (!wrote.ok()) {
      ended_ = true;
      (void)conn_->Close();
      return;
    }
  }
}

void MuxLink::End() {
  {
    std::lock_guard lock(out_mu_);
    ended_ = true;
    out_changed_.notify_all();
  }
  (void)conn_->Close();  // wakes a write that waits on the device
  // The writer waits either on out_changed_ or in a write; ended_ ends the first and the close the
  // second, so this join returns. Frames still queued are dropped.
  if (writer_.joinable()) writer_.join();
}

void MuxLink::Run() {
  if (faults_.oversize_frames) {
    // One byte over the payload limit, written straight to the connection: the writer thread does
    // not exist yet, so nothing else writes at the same time.
    std::string frame(cloudmux::kHeaderSize + cloudmux::kMaxPayload + 1, '\0');
    frame[0] = static_cast<char>(cloudmux::kData);
    uint32_t length = cloudmux::kMaxPayload + 1;
    // The length goes in big-endian at bytes 9 to 12: i = 0 shifts by 24 and gives the top byte, i
    // = 3 shifts by 0 and gives the lowest.
    for (int i = 0; i < 4; ++i) frame[9 + i] = static_cast<char>(length >> (24 - 8 * i));
    (void)conn_->Write(frame);
  }
  writer_ = std::jthread([this] { WriteQueued(); });
  cloudmux::BufferedReader reader(*conn_);
  while (true) {
    base::Result<cloudmux::Frame> frame = cloudmux::ReadFrame(reader);
    if (!frame.ok()) break;
    switch (frame->type) {
      case cloudmux::kRegister:
      case cloudmux::kUnregister: {
        std::optional<Name> name = Name::FromWire(frame->payload);
        // Leaves the switch, not the loop: an unreadable name costs the frame, not the link.
        if (!name) break;
        std::lock_guard lock(mu_);
        if (frame->type == cloudmux::kRegister) {
          names_.insert(*name);
          registry_.Register(*name, shared_from_this());
        } else if (names_.erase(*name) > 0) {
          registry_.Unregister(*name, this);
        }
        break;
      }
      case cloudmux::kOpen:
        OnOpen(frame->stream, frame->payload);
        break;
      case cloudmux::kData:
        OnData(frame->stream, std::move(frame->payload));
        break;
      case cloudmux::kCredit:
        OnCredit(frame->stream, frame->payload);
        break;
      case cloudmux::kClose:
        OnClose(frame->stream);
        break;
      case cloudmux::kPublish:
        OnPublish(frame->payload);
        break;
      default:
        break;
    }
  }
  End();
  registry_.DropLink(this);
  std::map<uint64_t, Route> routes;
  {
    std::lock_guard lock(mu_);
    routes.swap(routes_);
    names_.clear();
    // Set under the same lock as the swap. An Accept that came earlier has its route in the
    // swapped map, closed below; one that comes later sees gone_ and returns false. Neither leaves
    // a stream waiting.
    gone_ = true;
  }
  for (auto& [id, route] : routes) {
    if (route.service) {
      route.service->Shut();
    } else if (std::shared_ptr<MuxLink> far = route.far.lock()) {
      far->FarClose(route.far_id);
    }
  }
}

void MuxLink::OnOpen(uint64_t id, std::string_view payload) {
  std::optional<Name> name = Name::FromWire(payload);
  bool taken;
  {
    std::lock_guard lock(mu_);
    // This can be read now and the route added later under another lock, because only the reader
    // thread adds ids with kNodeIdBit clear; other threads add minted ones.
    taken = routes_.contains(id);
  }
  if (!name || id == 0 || (id & kNodeIdBit) != 0 || taken) {
    Send(cloudmux::kOpenFailed, id, "a stream id the node cannot take");
    return;
  }
  if (name->device == cloudmux::DeviceID{}) return OpenService(id);
  std::shared_ptr<MuxLink> far = faults_.refuse_opens ? nullptr : registry_.Find(*name);
  if (!far) {
    Send(cloudmux::kOpenFailed, id, "no device is registered under that name");
    return;
  }
  // Each link numbers its own side. If this device opens stream 7 and the far link mints
  // kNodeIdBit | 1, route 7 here points to that id, and the far route points back to 7.
  uint64_t far_id = far->MintId();
  {
    std::lock_guard lock(mu_);
    Route& route = routes_[id];
    route.far = far;
    route.far_id = far_id;
  }
  // Recorded and answered on this end first, so that what the far device sends at once finds
  // its way back and reaches the device after the answer: a far end that writes and closes at
  // once would otherwise close the stream before its open was answered. What this device sends
  // next is read by this thread, after the far end knows the stream.
  Send(cloudmux::kOpened, id, "");
  if (!far->Accept(far_id, *name, weak_from_this(), id)) {
    (void)Take(id);
    // The device has already been told the stream is open, so a refusal at this point can only
    // reach it as a close.
    Send(cloudmux::kClose, id, "");
  }
}

void MuxLink::OpenService(uint64_t id) {
  auto stream = std::make_shared<ServiceStream>(
      [this, id](uint8_t type, std::string_view payload) { Send(type, id, std::string(payload)); },
      [this, id] { (void)Take(id); }, !faults_.never_grant);
  {
    std::lock_guard lock(mu_);
    routes_[id].service = stream;
  }
  // Queued before the job is handed out, so nothing the service sends can get ahead of the answer.
  Send(cloudmux::kOpened, id, "");
  std::lock_guard lock(mu_);
  service_jobs_.push_back(std::move(stream));
  // A woken worker counts as idle until it has mu_ again, so jobs are weighed against idle
  // workers. With one idle and one job already queued, this job makes two, 2 > 1, and a new thread
  // starts.
  if (service_jobs_.size() <= static_cast<size_t>(idle_workers_)) {
    service_ready_.notify_one();
    return;
  }
  // A worker sets done under mu_ as its last step, so joining it here waits for a return and not
  // for the lock held now. The list keeps the other workers' addresses unchanged.
  std::erase_if(workers_, [](const Worker& worker) { return worker.done; });
  Worker& worker = workers_.emplace_back();
  worker.thread =
      std::jthread([this, weak = weak_from_this(), &worker] { ServeStreams(weak, worker); });
}

void MuxLink::ServeStreams(std::weak_ptr<MuxLink> weak, Worker& self) {
  for (;;) {
    std::shared_ptr<ServiceStream> stream;
    {
      std::unique_lock lock(mu_);
      ++idle_workers_;
      service_ready_.wait(lock, [&] { return !service_jobs_.empty() || stopping_; });
      --idle_workers_;
      // Jobs left when stopping_ is set are still taken one by one; the link can no longer be
      // locked by then, so each is shut instead of served.
      if (service_jobs_.empty()) return;  // the link ends
      stream = std::move(service_jobs_.front());
      service_jobs_.pop_front();
    }
    // Held while the service runs, so that a last share it lets go does not end the link under
    // it; null when the link is ending already (its destructor waits for this thread).
    std::shared_ptr<MuxLink> link = weak.lock();
    if (!link) return stream->Shut();
    services_(*stream);
    (void)stream->Close();
    // The stream's callbacks point into the link, so this share of it goes while the link still
    // stands.
    stream.reset();
    link.reset();  // may end the link on this thread: then nothing of it may be touched
    if (weak.expired()) return;
    std::lock_guard lock(mu_);
    // This worker is not in the count: with three waiting it stays as the fourth, with four it
    // ends.
    if (idle_workers_ >= kIdleWorkers) {
      self.done = true;
      return;
    }
  }
}

uint64_t MuxLink::MintId() {
  std::lock_guard lock(mu_);
  return kNodeIdBit | ++next_id_;
}

bool MuxLink::Accept(uint64_t id, const Name& name, std::weak_ptr<MuxLink> from, uint64_t from_id) {
  {
    std::lock_guard lock(mu_);
    if (gone_) return false;
    Route& route = routes_[id];
    route.far = std::move(from);
    route.far_id = from_id;
  }
  // Sent after the route is recorded, so that the device's first frame on the stream finds it.
  Send(cloudmux::kOpen, id, name.Wire());
  return true;
}

void MuxLink::OnData(uint64_t id, std::string data) {
  std::shared_ptr<ServiceStream> service;
  std::weak_ptr<MuxLink> far;
  uint64_t far_id = 0;
  {
    // The route's ends are copied out and mu_ released before the far link is called. Two devices
    // sending to each other would otherwise each hold their own lock and wait for the other's.
    std::lock_guard lock(mu_);
    auto it = routes_.find(id);
    if (it == routes_.end()) return;
    service = it->second.service;
    far = it->second.far;
    far_id = it->second.far_id;
  }
  if (service) {
    if (!service->Push(data)) {
      service->Shut();
      (void)Take(id);
      Send(cloudmux::kClose, id, "");
    }
  } else if (std::shared_ptr<MuxLink> link = far.lock()) {
    link->FarData(far_id, std::move(data));
  }
}

void MuxLink::FarData(uint64_t id, std::string data) {
  std::unique_lock lock(mu_);
  auto it = routes_.find(id);
  if (it == routes_.end()) return;
  Route& route = it->second;
  // Held data may reach the limit exactly: with 8,388,000 bytes waiting, 608 more fit and 609
  // close the stream.
  if (route.held_bytes + data.size() > kMaxHeldBytes) {
    // The far device sent far beyond what this device granted: the stream goes.
    std::weak_ptr<MuxLink> far = route.far;
    uint64_t far_id = route.far_id;
    routes_.erase(it);
    lock.unlock();
    Send(cloudmux::kClose, id, "");
    if (std::shared_ptr<MuxLink> link = far.lock()) link->FarClose(far_id);
    return;
  }
  route.held_bytes += data.size();
  // Data the credit already covers passes through the queue too, so it cannot overtake what waits.
  route.held.push_back(std::move(data));
  Flush(id, route);
}

void MuxLink::Flush(uint64_t id, Route& route) {
  // Only whole chunks go out. With a credit of 100 and chunks of 60 and 50 waiting, the 60 is
  // sent, 40 remains, and the 50 waits for at least 10 more.
  while (!route.held.empty() && route.credit >= static_cast<int64_t>(route.held.front().size())) {
    route.credit -= static_cast<int64_t>(route.held.front().size());
    route.held_bytes -= route.held.front().size();
    Send(cloudmux::kData, id, std::move(route.held.front()));
    route.held.pop_front();
  }
}

void MuxLink::OnCredit(uint64_t id, std::string_view payload) {
  std::optional<uint32_t> bytes = cloudmux::CreditAmount(payload);
  if (!bytes) return;
  std::weak_ptr<MuxLink> far;
  uint64_t far_id = 0;
  {
    std::lock_guard lock(mu_);
    auto it = routes_.find(id);
    if (it == routes_.end()) return;
    Route& route = it->second;
    if (route.service) {
      route.service->Credit(*bytes);
      return;
    }
    route.credit += *bytes;
    Flush(id, route);
    far = route.far;
    far_id = route.far_id;
  }
  // What this device may take more of, the far device may send more of.
  if (faults_.never_grant) return;
  if (std::shared_ptr<MuxLink> link = far.lock()) {
    link->Send(cloudmux::kCredit, far_id, cloudmux::CreditPayload(*bytes));
  }
}

void MuxLink::OnClose(uint64_t id) {
  std::optional<Route> route = Take(id);
  if (!route) return;
  if (route->service) {
    route->service->Shut();
  } else if (std::shared_ptr<MuxLink> far = route->far.lock()) {
    far->FarClose(route->far_id);
  }
}

void MuxLink::FarClose(uint64_t id) {
  // Silent when the route is gone: the device closed the stream itself, or it was closed to it
  // before.
  if (Take(id)) Send(cloudmux::kClose, id, "");
}

std::optional<MuxLink::Route> MuxLink::Take(uint64_t id) {
  std::lock_guard lock(mu_);
  auto it = routes_.find(id);
  if (it == routes_.end()) return std::nullopt;
  Route route = std::move(it->second);
  routes_.erase(it);
  return route;
}

void MuxLink::OnPublish(std::string_view payload) {
  if (payload.size() < kPublishHead || payload[cloudmux::kNameSize] != 0) return;
  // Without the cast, a count of 128 would be negative where char is signed, and then huge as a
  // size_t.
  size_t count = static_cast<uint8_t>(payload[cloudmux::kNameSize + 1]);
  if (count == 0 || count > kMaxTargets || payload.size() < kPublishHead + 16 * count) return;
  std::optional<Name> sender = Name::FromWire(payload.substr(0, cloudmux::kNameSize));
  {
    // Only a name this link registered may send.
    std::lock_guard lock(mu_);
    if (!sender || !names_.contains(*sender)) return;
  }
  std::string_view message = payload.substr(kPublishHead + 16 * count);
  std::string delivered;
  cloudmux::AppendBytes(delivered, sender->rendezvous);
  cloudmux::AppendBytes(delivered, sender->device);
  delivered += message;
  for (size_t i = 0; i < count; ++i) {
    // A target is given as a device id alone and takes the sender's rendezvous, so a publish
    // cannot reach outside it. Targets not found are skipped without an answer.
    Name target{sender->rendezvous, cloudmux::TakeBytes<16>(payload.substr(kPublishHead + 16 * i))};
    if (std::shared_ptr<MuxLink> link = registry_.Find(target)) {
      link->Send(cloudmux::kPublished, 0, delivered);
    }
  }
}

void MuxLink::Poke(const cloudmux::Rendezvous& rendezvous) {
  std::string payload;
  cloudmux::AppendBytes(payload, rendezvous);
  // Stream 0, which OnOpen refuses, is free for frames that belong to no stream.
  Send(cloudmux::kPoke, 0, payload);
}

}  // namespace tavry::devnode
