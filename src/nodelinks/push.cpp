// Push registrations: every name any vault holds on a node link, registered at that node for
// this process's push token, kept in step with the switch and with what each node confirmed.
#include <set>

#include "cloudproto/message.h"
#include "nodelinks/node_links.h"
#include "vlog/vlog.h"
#include "wsconn/node_text.h"

namespace tavry::nodelinks {

using base::Result;
using cloudmux::Name;

namespace {

// Builds one request for the whole set, in its sorted order and without repeats; the callers split
// it with PushBatches before sending. `drop` turns a registration into its withdrawal.
cloudproto::PushReq RequestFor(const PushToken& token, const std::set<Name>& names, bool drop) {
  cloudproto::PushReq req;
  for (const Name& name : names) {
    req.names.push_back(cloudproto::PushName{cloudproto::Rendezvous{name.rendezvous},
                                             cloudproto::DeviceID{name.device}});
  }
  req.service = token.service;
  req.token = token.token;
  req.app = token.app;
  req.sandbox = token.sandbox;
  req.drop = drop;
  return req;
}

}  // namespace

// Runs `task` on a thread of its own; once closing_ is set, a task is dropped silently.
void NodeLinks::StartTask(std::function<void()> task) {
  base::MutexLock lock(tasks_mu_);
  if (closing_) return;
  // Finished threads are reaped at the next start. Erasing a slot joins its thread, which is brief
  // even under the lock: `done` is set with tasks_mu_ held, so a slot seen as done has no work
  // left.
  for (auto it = tasks_.begin(); it != tasks_.end();) {
    it = it->done ? tasks_.erase(it) : std::next(it);
  }
  ++running_;
  Task& slot = tasks_.emplace_back();
  // The thread writes to its slot when it ends, so slots must keep their address while others are
  // added and erased.
  slot.thread = std::jthread([this, task = std::move(task), &slot] {
    task();
    base::MutexLock done(tasks_mu_);
    slot.done = true;
    --running_;
    tasks_idle_.NotifyAll();
  });
}

void NodeLinks::AwaitPushIdle() {
  base::MutexLock lock(tasks_mu_);
  tasks_idle_.Wait(lock, [&]() ABSL_EXCLUSIVE_LOCKS_REQUIRED(tasks_mu_) { return running_ == 0; });
}

// Sends nothing by itself. Records made under another token no longer match, so the next
// RegisterPush at an address sends its names afresh.
void NodeLinks::SetPushToken(const PushToken& token) {
  base::MutexLock lock(push_mu_);
  push_token_ = token;
}

void NodeLinks::SetPushEnabled(bool on) {
  PushToken token;
  std::map<std::string, PushSent> sent;
  {
    base::MutexLock lock(push_mu_);
    bool was = push_on_;
    push_on_ = on;
    // The drop task works on copies of the token and the records, since push_sent_ is cleared
    // below and the token may change before the task runs.
    token = push_token_;
    sent = push_sent_;
    if (!on) push_sent_.clear();
    if (was == on || token.token.empty()) return;
  }
  if (on) {
    StartTask([this] { RegisterPushEverywhere(true); });
  } else {
    StartTask([this, token, sent] { DropPushEverywhere(token, sent); });
  }
}

void NodeLinks::RefreshPushRegistrations() {
  {
    base::MutexLock lock(push_mu_);
    if (push_token_.token.empty()) return;
  }
  StartTask([this] { RegisterPushEverywhere(true); });
}

void NodeLinks::PushNameLearned(const std::string& address) {
  {
    base::MutexLock lock(push_mu_);
    if (!push_on_ || push_token_.token.empty()) return;
  }
  StartTask([this, address] { RegisterPush(address, false); });
}

void NodeLinks::RegisterPushEverywhere(bool force) {
  for (const std::string& address : AllLinkURLs()) RegisterPush(address, force);
}

void NodeLinks::RegisterPush(const std::string& address, bool force) {
  std::set<Name> names = NamesOn(address);
  if (names.empty()) return;
  PushToken token;
  std::set<Name> picked;
  {
    base::MutexLock lock(push_mu_);
    // A wait set by an `unavailable` answer holds for forced calls too.
    auto not_before = push_not_before_.find(address);
    if (!push_on_ || push_token_.token.empty() ||
        (not_before != push_not_before_.end() && options_.now() < not_before->second)) {
      return;
    }
    token = push_token_;
    auto sent = push_sent_.find(address);
    // With no record `all` is true, so the loop never reads sent->second then. With A and B
    // recorded under this token and A, B and C on the link, an unforced call picks just C.
    bool all = force || sent == push_sent_.end() || !(sent->second.tok == token);
    for (const Name& name : names) {
      if (all || !sent->second.names.contains(name)) picked.insert(name);
    }
  }
  if (picked.empty()) return;
  for (const cloudproto::PushReq& run : cloudproto::PushBatches(RequestFor(token, picked, false))) {
    PushAnswer answer = PushExchange(address, run);
    if (!answer.error.ok()) {
      vlog::Debugf(
          "[push] registering at {}: {}", address,
          answer.err.empty() ? answer.error.error().Text() : wsconn::QuoteNodeText(answer.err));
      // Nothing is recorded until the last batch is through, so after a failure in the second of
      // three batches the names of the first are picked again next time.
      return;
    }
    if (answer.unavailable) {
      base::MutexLock lock(push_mu_);
      push_not_before_[address] = options_.now() + cloudproto::kPushDoorShut;
      vlog::Debugf("[push] {} sends no {} pushes", address, token.service);
      return;
    }
  }
  base::MutexLock lock(push_mu_);
  // push_mu_ was free during the exchanges, so the switch or the token may have changed; answers
  // for the old state are not recorded.
  if (!push_on_ || !(push_token_ == token)) return;
  PushSent& record = push_sent_[address];
  // Names confirmed under another token must not count for this one.
  if (!(record.tok == token)) record = PushSent{token, {}};
  record.names.insert(picked.begin(), picked.end());
}

void NodeLinks::DropPushEverywhere(const PushToken& token,
                                   const std::map<std::string, PushSent>& sent) {
  std::set<std::string> addresses;
  for (const std::string& address : AllLinkURLs()) addresses.insert(address);
  // A link may have closed after its names were registered, so recorded addresses are visited as
  // well as open ones.
  for (const auto& [address, record] : sent) addresses.insert(address);
  for (const std::string& address : addresses) {
    std::set<Name> names = NamesOn(address);
    auto record = sent.find(address);
    if (record != sent.end() && record->second.tok == token) {
      names.insert(record->second.names.begin(), record->second.names.end());
    }
    if (names.empty()) continue;
    for (const cloudproto::PushReq& run : cloudproto::PushBatches(RequestFor(token, names, true))) {
      PushAnswer answer = PushExchange(address, run);
      if (!answer.error.ok()) {
        vlog::Debugf(
            "[push] dropping at {}: {}", address,
            answer.err.empty() ? answer.error.error().Text() : wsconn::QuoteNodeText(answer.err));
        // Gives up this address's remaining batches; the next address is still tried.
        break;
      }
    }
  }
}

NodeLinks::PushAnswer NodeLinks::PushExchange(const std::string& address,
                                              const cloudproto::PushReq& request) {
  PushAnswer answer;
  // The first name's rendezvous picks the route below, so an empty request has to stop here; it
  // counts as a success.
  if (request.names.empty()) return answer;
  cloudproto::PushResp resp;
  Result<void> done = WithCloudService(
      address, cloudproto::Service::kPush,
      [&](base::NetConn& conn) -> Result<void> {
        conn.SetDeadline(Clock::now() + options_.exchange_wait);
        Result<cloudproto::PushResp> got = cloudproto::Ask<cloudproto::PushResp>(conn, request);
        conn.SetDeadline(base::kNoDeadline);
        if (!got.ok()) return got.error();
        resp = std::move(got).value();
        return base::Ok();
      },
      request.names.front().rendezvous);
  if (!done.ok()) {
    answer.error = done.error();
    return answer;
  }
  answer.err = resp.err;
  answer.unavailable = resp.unavailable;
  // A refusal by the node becomes an error too, while `err` keeps its text so that callers can
  // tell it from a failed exchange and quote it in the log.
  if (!resp.err.empty()) answer.error = base::Error::New(resp.err);
  return answer;
}

}  // namespace tavry::nodelinks
