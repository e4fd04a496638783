#include "cloudmux/session.h"

#include <utility>

namespace tavry::cloudmux {

Session::Session(std::unique_ptr<base::NetConn> conn, Options options)
    : core_(std::make_shared<SessionCore>(std::move(conn), options)),
      read_loop_([core = core_.get(), notices = &notices_] { core->ReadLoop(*notices); }) {}

Session::~Session() {
  (void)core_->Close();
  read_loop_.join();
}

base::Result<void> Session::Register(const Rendezvous& rendezvous, const DeviceID& device,
                                     StreamHandler handler) {
  return core_->Register(Name{rendezvous, device}, std::move(handler));
}

void Session::Unregister(const Rendezvous& rendezvous, const DeviceID& device) {
  core_->Unregister(Name{rendezvous, device});
}

base::Result<std::shared_ptr<Stream>> Session::Open(const Rendezvous& rendezvous,
                                                    const DeviceID& device,
                                                    std::chrono::steady_clock::duration limit) {
  return core_->Open(Name{rendezvous, device}, limit);
}

base::Result<std::shared_ptr<Stream>> Session::OpenService(
    const Rendezvous& rendezvous, std::chrono::steady_clock::duration limit) {
  return core_->Open(Name{rendezvous, DeviceID{}}, limit);
}

base::Result<std::shared_ptr<Stream>> Session::OpenServiceAhead(
    const Rendezvous& rendezvous, std::chrono::steady_clock::duration limit) {
  return core_->OpenAhead(Name{rendezvous, DeviceID{}}, limit);
}

base::Result<void> Session::Publish(const Rendezvous& rendezvous, const DeviceID& sender,
                                    std::span<const DeviceID> targets, std::string_view message) {
  return core_->Publish(Name{rendezvous, sender}, targets, message);
}

void Session::OnPoke(PokeCallback callback) { core_->OnPoke(std::move(callback)); }

void Session::OnPublished(PublishedCallback callback) { core_->OnPublished(std::move(callback)); }

base::Result<void> Session::Close() { return core_->Close(); }

bool Session::WaitDone(base::Deadline until) { return core_->WaitDone(until); }

base::Error Session::Err() { return core_->Err(); }

}  // namespace tavry::cloudmux
