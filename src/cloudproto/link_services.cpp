#include "cloudproto/link_services.h"

#include "base/context.h"
#include "cloudmux/errors.h"
#include "cloudproto/services.h"

namespace tavry::cloudproto {

using base::Result;

namespace {

// A service stream whose code goes out with the exchange's first write, so that the code and the
// request reach the node as one frame.
class CodeFirst final : public base::NetConn {
 public:
  CodeFirst(base::NetConn& stream, char code) : stream_(stream), code_(1, code) {}

  Result<size_t> Read(std::span<char> into) override {
    TAVRY_RETURN_IF_ERROR(SendCode());
    return stream_.Read(into);
  }
  Result<void> Write(std::string_view bytes) override {
    if (code_.empty()) return stream_.Write(bytes);
    code_.append(bytes);
    Result<void> wrote = stream_.Write(code_);
    code_.clear();
    return wrote;
  }
  Result<void> Close() override { return stream_.Close(); }
  void SetReadDeadline(base::Deadline at) override { stream_.SetReadDeadline(at); }
  void SetWriteDeadline(base::Deadline at) override { stream_.SetWriteDeadline(at); }
  std::string LocalAddr() const override { return stream_.LocalAddr(); }
  std::string RemoteAddr() const override { return stream_.RemoteAddr(); }

  // The code alone, when the exchange wrote nothing.
  Result<void> SendCode() { return code_.empty() ? base::Ok() : Write(""); }

 private:
  base::NetConn& stream_;
  std::string code_;  // empty once sent
};

// False when no stream could be had, so that the caller goes to a fresh connection at once. The
// code and the request follow the open without waiting for the node's answer, which the first
// read awaits: a round trip less than opening first.
bool OnLink(cloudmux::Session& link, const Rendezvous& rendezvous, Service service,
            const ServiceExchange& exchange, Result<void>& result) {
  auto stream = link.OpenServiceAhead(rendezvous, kServiceStreamOpenWait);
  if (!stream.ok()) return false;
  CodeFirst conn(**stream, static_cast<char>(service));
  result = exchange(conn);
  if (result.ok()) result = conn.SendCode();
  (void)(*stream)->Close();
  return true;
}

}  // namespace

Result<void> RunService(cloudmux::Session* link, const Rendezvous& rendezvous, Service service,
                        const ServiceExchange& exchange, const Dial& dial,
                        const std::function<void()>& drop_link, std::stop_token stop) {
  if (link != nullptr) {
    Result<void> result = base::Ok();
    if (OnLink(*link, rendezvous, service, exchange, result)) {
      if (result.ok()) return result;
      // An open the node never answered leaves a link that no longer carries anything.
      if (link->WaitDone(std::chrono::steady_clock::now()) ||
          base::Is(result.error(), cloudmux::ErrOpenUnanswered)) {
        drop_link();
      }
    }
  }
  TAVRY_ASSIGN_OR_RETURN(std::unique_ptr<base::NetConn> conn, dial());
  base::OnStop cut_short(std::move(stop), [&conn] { (void)conn->Close(); });
  TAVRY_RETURN_IF_ERROR(StartService(*conn, service));
  Result<void> result = exchange(*conn);
  (void)conn->Close();
  return result;
}

}  // namespace tavry::cloudproto
