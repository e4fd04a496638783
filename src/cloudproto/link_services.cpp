#include "cloudproto/link_services.h"

#include "cloudmux/errors.h"
#include "cloudproto/services.h"

namespace tavry::cloudproto {

using base::Result;

namespace {

// False when no stream could be had, so that the caller goes to a fresh connection at once. The
// code and the request follow the open without waiting for the node's answer, which the first
// read awaits: a round trip less than opening first.
bool OnLink(cloudmux::Session& link, const Rendezvous& rendezvous, Service service,
            const ServiceExchange& exchange, Result<void>& result) {
  auto stream = link.OpenServiceAhead(rendezvous, kServiceStreamOpenWait);
  if (!stream.ok()) return false;
  const char code = static_cast<char>(service);
  result = (*stream)->Write(std::string_view(&code, 1));
  if (result.ok()) result = exchange(**stream);
  (void)(*stream)->Close();
  return true;
}

}  // namespace

Result<void> RunService(cloudmux::Session* link, const Rendezvous& rendezvous, Service service,
                        const ServiceExchange& exchange, const Dial& dial,
                        const std::function<void()>& drop_link) {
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
  TAVRY_RETURN_IF_ERROR(StartService(*conn, service));
  Result<void> result = exchange(*conn);
  (void)conn->Close();
  return result;
}

}  // namespace tavry::cloudproto
