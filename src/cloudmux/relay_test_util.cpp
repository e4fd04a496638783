#include "cloudmux/relay_test_util.h"

#include <optional>
#include <string>

#include "base/mutex.h"
#include "cloudmux/buffered_reader.h"
#include "cloudmux/frame.h"

namespace tavry::cloudmux {

TestRelay::TestRelay(std::vector<std::unique_ptr<base::NetConn>> links) {
  for (auto& conn : links) {
    links_.push_back(std::make_unique<Link>());
    links_.back()->conn = std::move(conn);
  }
  for (size_t i = 0; i < links_.size(); ++i) tasks_.emplace_back([this, i] { Serve(i); });
}

TestRelay::~TestRelay() {
  for (auto& link : links_) (void)link->conn->Close();
  for (auto& task : tasks_) task.join();
}

bool TestRelay::Knows(const Name& name) {
  base::MutexLock lock(mu_);
  return names_.count(name) > 0;
}

void TestRelay::Send(size_t link, uint8_t type, uint64_t id, std::string_view payload) {
  std::string frame;
  if (!AppendFrame(frame, type, id, payload).ok()) return;
  base::MutexLock lock(links_[link]->write_mu);
  (void)links_[link]->conn->Write(frame);
}

void TestRelay::Open(size_t link, uint64_t id, std::string_view payload) {
  std::optional<Name> name = Name::FromWire(payload);
  std::optional<End> far;
  if (name) {
    base::MutexLock lock(mu_);
    auto found = names_.find(*name);
    if (found != names_.end()) {
      far = End{found->second, (uint64_t{1} << 63) | ++next_id_};
      routes_[{link, id}] = *far;
      routes_[*far] = {link, id};
    }
  }
  if (!far) {
    Send(link, kOpenFailed, id, "no device is registered under that name");
    return;
  }
  Send(far->first, kOpen, far->second, payload);
  Send(link, kOpened, id, "");
}

void TestRelay::Serve(size_t link) {
  BufferedReader reader(*links_[link]->conn);
  for (;;) {
    base::Result<Frame> frame = ReadFrame(reader);
    if (!frame.ok()) return;
    switch (frame->type) {
      case kRegister:
      case kUnregister:
        if (std::optional<Name> name = Name::FromWire(frame->payload)) {
          base::MutexLock lock(mu_);
          if (frame->type == kRegister) {
            names_[*name] = link;
          } else {
            names_.erase(*name);
          }
        }
        break;
      case kOpen:
        Open(link, frame->stream, frame->payload);
        break;
      case kData:
      case kCredit:
      case kClose: {
        std::optional<End> far;
        {
          base::MutexLock lock(mu_);
          auto route = routes_.find({link, frame->stream});
          if (route == routes_.end()) break;
          far = route->second;
          if (frame->type == kClose) {
            routes_.erase(*far);
            routes_.erase(route);
          }
        }
        Send(far->first, frame->type, far->second, frame->payload);
        break;
      }
      default:
        break;
    }
  }
}

}  // namespace tavry::cloudmux
