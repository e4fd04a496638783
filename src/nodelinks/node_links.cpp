/*
 * Keeps one shared multiplexed connection per node address and routes what arrives on it to the
 * vaults registered there. MuxRegister finds or creates the link, SessionOf reuses or opens its
 * session, and the name is then recorded in `named`, from which OpenSession announces it again
 * after a reconnect. MuxStream builds on MuxRegister, while WithCloudService only borrows a
 * session that exists. Invalidate drops a broken session but keeps the names; CloseMuxAt takes a
 * vault's names away and closes a session left without names.
 */
#include "nodelinks/node_links.h"

#include <optional>
#include <utility>

#include "base/context.h"
#include "base/log.h"
#include "cloudmux/errors.h"
#include "cloudproto/message.h"
#include "wsconn/dial.h"

namespace tavry::nodelinks {

using base::Result;
using cloudmux::Name;
using cloudmux::Session;

namespace {

constexpr std::chrono::seconds kStreamOpenWait{10};

}  // namespace

Options DefaultOptions() {
  Options options;
  options.dial = [](std::string_view address, std::stop_token stop) {
    return wsconn::DialCloud(address, std::move(stop));
  };
  options.now = [] { return Options::Clock::now(); };
  return options;
}

bool ConnectionGone(const base::Error& err) {
  return base::Is(err, cloudmux::ErrConnClosed) || base::Is(err, cloudmux::ErrOpenUnanswered);
}

NodeLinks::NodeLinks(Options options) : options_(std::move(options)) {}

// The order matters: tasks are joined first, while the links still stand, then the sessions are
// closed and let go, and the stream servers go last.
NodeLinks::~NodeLinks() {
  std::list<Task> tasks;
  {
    base::MutexLock lock(tasks_mu_);
    closing_ = true;
    // Swapped out so that the joins run without tasks_mu_, which a finishing task may need.
    tasks.swap(tasks_);
  }
  tasks.clear();  // joins
  std::vector<std::shared_ptr<Session>> sessions;
  for (const std::shared_ptr<Link>& link : Links()) {
    base::MutexLock lock(link->mu);
    // Moved out so that Close and the reader's join run without the link's lock, which the
    // reader's callbacks take in HolderOn.
    if (link->sess) sessions.push_back(std::move(link->sess));
    link->named.clear();
  }
  for (const std::shared_ptr<Session>& session : sessions) (void)session->Close();
  sessions.clear();  // joins the readers, whose callbacks reach this object
  base::MutexLock lock(servers_mu_);
  servers_.clear();
}

std::shared_ptr<NodeLinks::Link> NodeLinks::LinkFor(const std::string& address) {
  base::MutexLock lock(table_mu_);
  // The empty slot is filled under the same lock, so two first callers for an address share one
  // link.
  std::shared_ptr<Link>& link = table_[address];
  if (!link) link = std::make_shared<Link>(address);
  return link;
}

std::shared_ptr<NodeLinks::Link> NodeLinks::Find(const std::string& address) const {
  base::MutexLock lock(table_mu_);
  auto it = table_.find(address);
  return it == table_.end() ? nullptr : it->second;
}

// A snapshot, so that callers can lock the links one by one after the table's lock is released.
std::vector<std::shared_ptr<NodeLinks::Link>> NodeLinks::Links() const {
  base::MutexLock lock(table_mu_);
  std::vector<std::shared_ptr<Link>> links;
  for (const auto& [address, link] : table_) links.push_back(link);
  return links;
}

std::vector<std::string> NodeLinks::AllLinkURLs() const {
  base::MutexLock lock(table_mu_);
  std::vector<std::string> urls;
  for (const auto& [address, link] : table_) urls.push_back(address);
  return urls;
}

std::shared_ptr<Session> NodeLinks::SessionOf(const std::shared_ptr<Link>& link,
                                              const std::stop_token& stop) {
  std::shared_ptr<Session> ended;  // let go after the lock: its destructor joins its reader
  base::MutexLock lock(link->mu);
  // Set only when a node refuses the hello; a failed dial or an unanswered hello leaves it alone,
  // so the next call tries again.
  if (options_.now() < link->unsupported_until) return nullptr;
  if (link->sess) {
    // A deadline of now makes this a poll: a session still running is reused, an ended one is
    // moved out and replaced.
    if (!link->sess->WaitDone(Clock::now())) return link->sess;
    ended = std::move(link->sess);
  }
  // A caller stopped while it waited for the lock opens nothing.
  if (!stop.stop_requested()) link->sess = OpenSession(link, stop);
  return link->sess;
}

// Dials, sends the service code, exchanges hellos, and only then makes the session and announces
// the names in `named` on it. A failure before the session exists returns null; a failed
// announcement still returns the session.
std::shared_ptr<Session> NodeLinks::OpenSession(const std::shared_ptr<Link>& link,
                                                const std::stop_token& stop) {
  Result<std::unique_ptr<base::NetConn>> dialled = options_.dial(link->url, stop);
  if (dialled.ok()) {
    Result<void> coded = cloudproto::StartService(**dialled, cloudproto::Service::kMux);
    // Replacing the connection with the error lets the one branch below report both failures.
    if (!coded.ok()) dialled = coded.error();
  }
  if (!dialled.ok()) {
    base::Logf("[cloud] the multiplexed connection to {} could not be opened: {}", link->url,
               dialled.error().Text());
    return nullptr;
  }
  std::unique_ptr<base::NetConn> conn = std::move(dialled).value();
  // Only while the hello is waited for: the session that follows serves every vault on the link.
  std::optional<base::OnStop> cut_short(std::in_place, stop, [&conn] { (void)conn->Close(); });
  if (Result<void> wrote = cloudproto::WriteMsg(*conn, cloudproto::MuxHello{}); !wrote.ok()) {
    (void)conn->Close();
    base::Logf("[cloud] the multiplexed hello to {} could not be sent: {}", link->url,
               wrote.error().Text());
    return nullptr;
  }
  // Bounds the wait for the hello, since other callers for this node are held up by the link's
  // lock meanwhile.
  conn->SetReadDeadline(Clock::now() + cloudproto::kMuxHelloWait);
  cloudproto::MuxHelloResp answer;
  if (Result<void> read = cloudproto::ReadMsgLimit(*conn, cloudproto::kMaxBody, answer);
      !read.ok()) {
    (void)conn->Close();
    base::Logf("[cloud] the multiplexed hello to {} went unanswered: {}", link->url,
               read.error().Text());
    return nullptr;
  }
  if (!answer.err.empty()) {
    (void)conn->Close();
    link->unsupported_until = options_.now() + cloudproto::kMuxDoorShut;
    cloudproto::LogMuxRefused(link->url, answer.err);
    return nullptr;
  }
  // The callback refers to the local `conn`, so it must be gone before `conn` is moved into the
  // session. The check that follows catches a stop that came earlier and may have closed the
  // connection.
  cut_short.reset();
  if (stop.stop_requested()) {
    (void)conn->Close();
    return nullptr;
  }
  // The hello's deadline would otherwise still apply to the session's reads.
  conn->SetReadDeadline(base::kNoDeadline);
  auto session = std::make_shared<Session>(std::move(conn));
  // Comes before the names are announced, so that news for a name finds the callbacks set.
  WatchSession(link, *session);
  for (const auto& [name, holder] : link->named) {
    Result<void> registered = session->Register(name.rendezvous, name.device, HandlerFor(holder));
    if (!registered.ok()) {
      base::Logf("[cloud] re-announcing a name on a reopened connection to {}: {}", link->url,
                 registered.error().Text());
      break;  // the session is broken; it is replaced once it has ended
    }
  }
  return session;
}

// The link owns the session and the session keeps these callbacks, so they hold the link weakly; a
// shared pointer would form a cycle. `this` is captured plainly because the destructor joins the
// readers before the members go.
void NodeLinks::WatchSession(const std::shared_ptr<Link>& link, Session& session) {
  std::weak_ptr<Link> weak = link;
  session.OnPublished([this, weak](const cloudmux::Rendezvous& rendezvous,
                                   const cloudmux::DeviceID& sender, std::string_view message) {
    std::shared_ptr<Link> held = weak.lock();
    std::shared_ptr<LinkHolder> holder = held ? HolderOn(*held, rendezvous) : nullptr;
    if (!holder) return;
    // The message is copied because the task may run after the viewed bytes are gone.
    holder->Background(
        [holder, payload = std::string(message), sender] { holder->CarriedNews(payload, sender); });
  });
  session.OnPoke([this, weak](const cloudmux::Rendezvous& rendezvous) {
    std::shared_ptr<Link> held = weak.lock();
    std::shared_ptr<LinkHolder> holder = held ? HolderOn(*held, rendezvous) : nullptr;
    if (holder) holder->SchedulePokeSync();
  });
}

std::shared_ptr<LinkHolder> NodeLinks::HolderOn(Link& link,
                                                const cloudmux::Rendezvous& rendezvous) {
  base::MutexLock lock(link.mu);
  // Relies on names sorting by rendezvous first, with the empty device lowest. With (A, d1), (A,
  // d2) and (C, d1) listed, A finds (A, d1), while B lands on (C, d1) and is turned down by the
  // comparison. When several names share a rendezvous, the first one's holder gets the news.
  auto it = link.named.lower_bound(Name{rendezvous, {}});
  if (it == link.named.end() || it->first.rendezvous != rendezvous) return nullptr;
  return it->second;
}

void NodeLinks::Invalidate(Link& link, const Session* session) {
  std::shared_ptr<Session> gone;
  {
    base::MutexLock lock(link.mu);
    // Several callers may report the same session. Once it has been replaced the pointers differ
    // and the newer session stays. `named` is left as it is, so the next session opened announces
    // the names again.
    if (link.sess.get() != session) return;
    gone = std::move(link.sess);
  }
  (void)gone->Close();
}

// A holder's links share one stream server, found by the holder's address. OpenSession calls this
// with the link's lock held, so a link's lock must never be taken under servers_mu_. The server
// refers to the holder weakly and the handler to the server weakly, so a session's handler does
// not keep a server alive that CloseMuxAt has dropped.
cloudmux::StreamHandler NodeLinks::HandlerFor(const std::shared_ptr<LinkHolder>& holder) {
  std::shared_ptr<vsync::DeviceStreamServer> server;
  {
    base::MutexLock lock(servers_mu_);
    std::shared_ptr<vsync::DeviceStreamServer>& slot = servers_[holder.get()];
    if (!slot) {
      std::weak_ptr<LinkHolder> weak = holder;
      slot = std::make_shared<vsync::DeviceStreamServer>(
          [weak]() -> vsync::KeyringPtr {
            std::shared_ptr<LinkHolder> h = weak.lock();
            return h ? h->CurrentKeyring() : nullptr;
          },
          [weak](std::shared_ptr<base::NetConn> stream) {
            if (std::shared_ptr<LinkHolder> h = weak.lock()) {
              h->ServeConn(std::move(stream));
            } else {
              (void)stream->Close();
            }
          },
          options_.stream_first_byte_wait,
          [weak](const vsync::DeviceID& device) {
            std::shared_ptr<LinkHolder> h = weak.lock();
            // With the holder gone, every device is refused.
            return h == nullptr || h->RefusesKeyringTo(device);
          });
    }
    server = slot;
  }
  std::weak_ptr<vsync::DeviceStreamServer> weak_server = server;
  return [weak_server](std::shared_ptr<cloudmux::Stream> stream) {
    if (std::shared_ptr<vsync::DeviceStreamServer> s = weak_server.lock()) {
      s->Handler()(std::move(stream));
    } else {
      (void)stream->Close();
    }
  };
}

std::shared_ptr<Session> NodeLinks::MuxRegister(const std::shared_ptr<LinkHolder>& holder,
                                                const std::string& address,
                                                const cloudmux::Rendezvous& rendezvous,
                                                const cloudmux::DeviceID& device,
                                                std::stop_token stop) {
  std::shared_ptr<Link> link = LinkFor(address);
  std::shared_ptr<Session> session = SessionOf(link, stop);
  if (!session) return nullptr;
  // After the session: SessionOf may join an ended session's reader, whose callbacks may register.
  base::MutexLock names(link->names_mu);
  const Name name{rendezvous, device};
  {
    base::MutexLock lock(link->mu);
    // A listed name needs no second frame, because OpenSession announces whatever `named` lists.
    // The holder recorded first stays.
    if (link->named.contains(name)) return session;
  }
  if (!session->Register(rendezvous, device, HandlerFor(holder)).ok()) {
    // Released first, so that no session is closed under the name lock.
    names.Unlock();
    Invalidate(*link, session.get());
    return nullptr;
  }
  bool learned = false;
  {
    base::MutexLock lock(link->mu);
    // If the session was replaced during Register, the new one never saw this name. Leaving it out
    // of `named` makes the next MuxRegister announce it instead of taking it as done.
    if (link->sess == session) {
      learned = !link->named.contains(name);
      link->named[name] = holder;
    }
  }
  names.Unlock();
  if (learned) PushNameLearned(address);
  return session;
}

std::shared_ptr<cloudmux::Stream> NodeLinks::MuxStream(const std::shared_ptr<LinkHolder>& holder,
                                                       const std::string& address,
                                                       const cloudmux::Rendezvous& rendezvous,
                                                       const cloudmux::DeviceID& self,
                                                       const cloudmux::DeviceID& peer,
                                                       std::stop_token stop) {
  std::shared_ptr<Session> session = MuxRegister(holder, address, rendezvous, self, stop);
  // A stop that came during registration prevents the stream, but a name already registered stays.
  if (stop.stop_requested()) return nullptr;
  if (!session) return nullptr;
  Result<std::shared_ptr<cloudmux::Stream>> stream =
      session->Open(rendezvous, peer, kStreamOpenWait);
  if (stream.ok()) return std::move(stream).value();
  // Other errors leave the session in place, since other vaults may be using it.
  if (ConnectionGone(stream.error())) {
    if (std::shared_ptr<Link> link = Find(address)) Invalidate(*link, session.get());
  }
  return nullptr;
}

Result<void> NodeLinks::WithCloudService(const std::string& address, cloudproto::Service service,
                                         const cloudproto::ServiceExchange& exchange,
                                         const cloudmux::Rendezvous& rendezvous,
                                         std::stop_token stop) {
  // A one-shot question makes no table entry: only a link some vault registered on is used.
  std::shared_ptr<Link> link = Find(address);
  std::shared_ptr<Session> session;
  if (link) {
    base::MutexLock lock(link->mu);
    auto it = link->named.lower_bound(Name{rendezvous, {}});
    // Needs both a session and a name on this very rendezvous; otherwise `session` stays null and
    // the dial below is what remains.
    if (link->sess && it != link->named.end() && it->first.rendezvous == rendezvous) {
      session = link->sess;
    }
  }
  return cloudproto::RunService(
      session.get(), cloudproto::Rendezvous{rendezvous}, service, exchange,
      [&] { return options_.dial(address, stop); }, [&] { Invalidate(*link, session.get()); },
      stop);
}

// Locks each link in turn, so the caller must hold no link's lock.
bool NodeLinks::Holds(const LinkHolder* holder) const {
  for (const std::shared_ptr<Link>& link : Links()) {
    base::MutexLock lock(link->mu);
    for (const auto& [name, h] : link->named) {
      if (h.get() == holder) return true;
    }
  }
  return false;
}

std::set<Name> NodeLinks::NamesOn(const std::string& address) const {
  std::set<Name> names;
  if (std::shared_ptr<Link> link = Find(address)) {
    base::MutexLock lock(link->mu);
    for (const auto& [name, holder] : link->named) names.insert(name);
  }
  return names;
}

// Works in stages, each under its own lock: the names leave `named`, the node is told, the stream
// server goes if unused, and an idle session is closed.
void NodeLinks::CloseMuxAt(const LinkHolder* holder, const std::string& address) {
  std::shared_ptr<Link> link = Find(address);
  if (!link) return;
  base::MutexLock names(link->names_mu);
  std::vector<Name> taken;
  std::shared_ptr<Session> session;
  {
    base::MutexLock lock(link->mu);
    for (auto it = link->named.begin(); it != link->named.end();) {
      if (it->second.get() == holder) {
        // Collected here and unregistered after the link's lock is released; the name lock, still
        // held, keeps a new registration of the same name from slipping in between.
        taken.push_back(it->first);
        it = link->named.erase(it);
      } else {
        ++it;
      }
    }
    session = link->sess;
  }
  if (session) {
    for (const Name& name : taken) session->Unregister(name.rendezvous, name.device);
  }
  // A stream server's tasks, joined below, and the session's readers may register names.
  names.Unlock();
  // A vault on two nodes keeps its stream server when the first is closed and loses it with the
  // second.
  if (!Holds(holder)) {
    std::shared_ptr<vsync::DeviceStreamServer> server;
    {
      base::MutexLock lock(servers_mu_);
      auto it = servers_.find(holder);
      if (it != servers_.end()) {
        // Moved into the outer variable so that the server is destroyed after servers_mu_ is
        // released.
        server = std::move(it->second);
        servers_.erase(it);
      }
    }
  }
  if (!session) return;
  {
    base::MutexLock lock(link->mu);
    // The locks were released since the names were taken, so another vault may have registered or
    // the session may have been replaced; in both cases the link stays.
    if (!link->named.empty() || link->sess != session) return;
    // The local `session` still holds the object, so its destructor does not run under the link's
    // lock.
    link->sess.reset();
  }
  {
    base::MutexLock lock(table_mu_);
    auto it = table_.find(address);
    // The address may by now belong to a newer link, which must not be removed.
    if (it != table_.end() && it->second == link) table_.erase(it);
  }
  if (Result<void> closed = session->Close(); !closed.ok()) {
    base::Logf("[cloud] closing the shared connection to {}: {}", address, closed.error().Text());
  }
}

}  // namespace tavry::nodelinks
