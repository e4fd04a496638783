/*
 * Runs dictation sessions and model downloads for one process. Start puts a Session on a detached
 * task; Feed decodes audio and queues it there, Run passes the blocks to the engine, and Deliver
 * turns the results into numbered events. Stop asks the task to drain its queue and flush, then
 * waits for it. Downloads go through one fetching_ slot, shared by the user's request and the
 * tasks Kick starts. mu_ guards the controller and each Session has its own mu for its queue; the
 * two are never held together, and events, loads and engine calls happen outside both.
 */
#include "tavry/host/dictator.h"

#include <absl/cleanup/cleanup.h>

#include <algorithm>
#include <atomic>
#include <utility>

#include "base/crypto.h"
#include "base/log.h"
#include "tavry/config/task_signal.h"

namespace tavry {

using Json = appshell::Json;

appshell::Json ToJson(const DictationStatus& s) {
  return {{"available", s.available},
          {"state", s.state},
          {"speech", s.speech},
          {"model", ToJson(s.model)}};
}

DictationStatus NoDictatorStatus() {
  DictationStatus s;
  s.model.name.clear();
  s.model.status = "none";
  return s;
}

std::vector<float> PcmSamples(const std::vector<uint8_t>& bytes) {
  std::vector<float> out(bytes.size() / 2);
  for (size_t i = 0; i < out.size(); ++i) {
    // The low byte comes first. Bytes 00 40 give 0x4000, or 16384, hence 0.5; bytes 00 80 give
    // 0x8000, which the signed cast reads as -32768, hence -1.
    const auto v = static_cast<int16_t>(static_cast<uint16_t>(bytes[2 * i]) |
                                        static_cast<uint16_t>(bytes[2 * i + 1]) << 8);
    out[i] = static_cast<float>(v) * (1.0f / 32768.0f);
  }
  return out;
}

// What Feed and Stop share with the session's task; shared_ptr keeps it alive for whichever side
// finishes last. done fires once Run is over.
struct Dictator::Session {
  base::Mutex mu;
  base::CondVar cv;
  std::deque<std::vector<float>> frames ABSL_GUARDED_BY(mu);
  bool stop ABSL_GUARDED_BY(mu) = false;
  Signal done;
};

// ended is set by the task as its last act, which lets Kick drop finished entries without a long
// join.
struct Dictator::KickTask {
  std::shared_ptr<std::atomic<bool>> ended = std::make_shared<std::atomic<bool>>(false);
  std::jthread task;
};

Dictator::Dictator(Parts parts) : parts_(std::move(parts)) { model_.size = parts_.model_size; }

Dictator::~Dictator() {
  Close();
  std::list<KickTask> kicks;
  std::shared_ptr<Session> last;
  {
    base::MutexLock lock(mu_);
    // The list is moved out because the tasks take mu_ while finishing; joining them under the
    // lock would deadlock.
    kicks = std::move(kicks_);
    last = last_session_;
  }
  kicks.clear();  // stops and joins them
  // A session that outlived Stop's limit still reports through this controller.
  if (last != nullptr) last->done.Wait();
}

DictationStatus Dictator::Status() {
  bool judged;
  {
    base::MutexLock lock(mu_);
    judged = judged_;
  }
  if (!judged) Refresh({});
  base::MutexLock lock(mu_);
  return {parts_.delivery->Available(), state_, speech_, model_};
}

base::Result<void> Dictator::Start() {
  if (!parts_.delivery->Available()) return ErrDictationUnavailable;
  {
    base::MutexLock lock(mu_);
    if (session_ != nullptr) return {};
  }
  if (!parts_.delivery->Have()) {
    Refresh({});
    return ErrDictationNotInstalled;
  }
  auto s = std::make_shared<Session>();
  std::shared_ptr<SpeechEngine> engine;
  {
    base::MutexLock lock(mu_);
    // Checked again because the lock was free during Have, and another caller may have started a
    // session meanwhile.
    if (session_ != nullptr) return {};
    if (closed_) return ErrDictationUnavailable;
    session_ = s;
    last_session_ = s;
    seq_ = 0;
    engine = engine_;
  }
  std::thread([this, s, engine] { Run(s, engine); }).detach();
  return {};
}

void Dictator::Run(std::shared_ptr<Session> s, std::shared_ptr<SpeechEngine> engine) {
  // Declared first so that it fires last, after the idle event, on either way out.
  absl::Cleanup done = [&s] { s->done.Fire(); };
  if (engine == nullptr) {
    SetState("loading");
    base::Result<std::unique_ptr<SpeechEngine>> loaded = parts_.delivery->Load();
    if (!loaded.ok()) {
      base::Logf("[dictation] load: {}", loaded.error().Text());
      // The error event leaves state_ alone; EndSession follows with idle, and engine_ stays null,
      // so the next Start tries the load again.
      Emit("dictation:state", {{"state", "error"}, {"reason", loaded.error().Text()}});
      EndSession(s);
      return;
    }
    engine = std::move(loaded).value();
    base::MutexLock lock(mu_);
    engine_ = engine;
  }
  engine->SetTitles(parts_.titles ? parts_.titles() : std::vector<std::string>());
  SetState("listening");
  for (;;) {
    std::vector<float> block;
    {
      base::MutexLock lock(s->mu);
      s->cv.Wait(lock, [&]() ABSL_EXCLUSIVE_LOCKS_REQUIRED(s->mu) {
        return !s->frames.empty() || s->stop;
      });
      // Queued blocks go first, so a stop still hears the audio sent before it.
      if (!s->frames.empty()) {
        block = std::move(s->frames.front());
        s->frames.pop_front();
      }
    }
    if (!block.empty()) {
      Deliver(engine->Feed(block));
      continue;
    }
    bool stopping;
    {
      base::MutexLock lock(s->mu);
      // A block can decode to no samples, as one byte does, and then looks like no block at all.
      // The queue is therefore checked again, or a stop would lose the audio behind it.
      stopping = s->frames.empty() && s->stop;
    }
    if (!stopping) continue;
    SetState("transcribing");
    Deliver(engine->Flush());
    EndSession(s);
    return;
  }
}

void Dictator::Deliver(const base::Result<dictation::Output>& out) {
  if (!out.ok()) {
    // The error only: a failure never carries what was said into the log.
    base::Logf("[dictation] {}", out.error().Text());
    Emit("dictation:state", {{"state", "error"}, {"reason", out.error().Text()}});
    return;
  }
  if (out->speech.has_value()) {
    {
      base::MutexLock lock(mu_);
      speech_ = *out->speech;
    }
    Emit("dictation:speech", {{"active", *out->speech}});
  }
  for (const dictation::Final& f : out->finals) {
    Emit("dictation:final", {{"text", f.result.text}, {"seconds", f.seconds}});
  }
}

void Dictator::Emit(const std::string& name, Json payload) {
  {
    base::MutexLock lock(mu_);
    // Numbering happens under the lock, sending after it, so a sink that calls back into the
    // controller cannot deadlock on mu_.
    payload["seq"] = ++seq_;
  }
  if (parts_.emit) parts_.emit(name, Json::array({std::move(payload)}));
}

void Dictator::SetState(const std::string& state) {
  {
    base::MutexLock lock(mu_);
    state_ = state;
  }
  Emit("dictation:state", {{"state", state}});
}

void Dictator::EndSession(const std::shared_ptr<Session>& s) {
  {
    base::MutexLock lock(mu_);
    // The session is released before idle is announced, so a Start made on that event is not taken
    // for a repeat.
    if (session_ == s) session_ = nullptr;
    speech_ = false;
  }
  SetState("idle");
}

base::Result<void> Dictator::Feed(std::string_view base64) {
  // The limit applies to the text: 1048576 characters decode to at most 786432 bytes, or 393216
  // samples. Both checks come before the session lookup, so a bad block is reported as such even
  // when no session runs.
  if (base64.size() > kDictationBlockLimit) return ErrAudioTooLarge;
  std::optional<std::vector<uint8_t>> bytes = base::FromBase64(base64);
  if (!bytes) return ErrNotBase64;
  std::vector<float> block = PcmSamples(*bytes);
  std::shared_ptr<Session> s;
  {
    base::MutexLock lock(mu_);
    s = session_;
  }
  if (s == nullptr) return ErrNotListening;
  bool was_empty;
  {
    base::MutexLock lock(s->mu);
    // The oldest audio goes, never the caller blocked.
    if (s->frames.size() >= kDictationQueue) s->frames.pop_front();
    was_empty = s->frames.empty();
    s->frames.push_back(std::move(block));
  }
  // The task waits only on an empty queue; woken outside the lock, it finds the block free.
  if (was_empty) s->cv.NotifyOne();
  return {};
}

uint64_t Dictator::Stop() {
  std::shared_ptr<Session> s;
  {
    base::MutexLock lock(mu_);
    s = session_;
  }
  if (s == nullptr) return 0;
  {
    base::MutexLock lock(s->mu);
    s->stop = true;
    s->cv.NotifyOne();
  }
  if (!s->done.WaitFor(kDictationStopLimit)) {
    base::Log("[dictation] the session did not stop in time");
  }
  base::MutexLock lock(mu_);
  return seq_;
}

void Dictator::Close() {
  Stop();
  std::shared_ptr<std::stop_source> cancel;
  {
    base::MutexLock lock(mu_);
    closed_ = true;
    cancel = fetch_cancel_;
    for (KickTask& k : kicks_) k.task.request_stop();
  }
  if (cancel != nullptr) cancel->request_stop();
  Unload();
}

void Dictator::Unload() {
  std::shared_ptr<SpeechEngine> engine;
  {
    base::MutexLock lock(mu_);
    if (session_ != nullptr) return;
    // Moving engine_ out under the lock lets one caller alone close it; a second Unload finds null
    // and skips the memory hook too.
    engine = std::move(engine_);
  }
  if (engine == nullptr) return;
  if (auto closed = engine->Close(); !closed.ok()) {
    base::Logf("[dictation] closing the engine: {}", closed.error().Text());
  }
  if (parts_.release_memory) parts_.release_memory();
}

void Dictator::Refresh(const base::Context& ctx) {
  DictationModel m;
  {
    base::MutexLock lock(mu_);
    m = model_;
  }
  m.done = 0;
  m.total = 0;
  // The first match decides. A missing loader gives none even with the files in place, and
  // installed files give ready even when the table could not fetch them.
  if (!parts_.delivery->Available() || parts_.delivery->Have()) {
    m.status = parts_.delivery->Available() ? "ready" : "none";
    m.need = 0;
    m.free = -1;
    m.metered = false;
  } else if (!parts_.delivery->Fetchable()) {
    m.status = "unfetchable";
    m.need = 0;
    m.free = -1;
    m.metered = false;
  } else {
    modelfetch::Verdict v = parts_.delivery->Judge(ctx);
    // Lack of space outranks size, and size outranks a metered network: a verdict with both
    // no_space and large reads nospace.
    m.status = v.no_space ? "nospace" : v.large ? "large" : v.metered ? "waiting" : "absent";
    m.need = v.need;
    m.free = v.free;
    m.metered = v.metered;
  }
  SetModel(std::move(m));
}

void Dictator::SetModel(DictationModel m) {
  {
    base::MutexLock lock(mu_);
    model_ = m;
    judged_ = true;
  }
  EmitModelState(parts_.emit, m.name, m.status,
                 {{"need", m.need},
                  {"free", m.free},
                  {"done", m.done},
                  {"total", m.total},
                  {"metered", m.metered},
                  {"size", m.size}});
}

base::Result<void> Dictator::Download(bool user) {
  if (!parts_.delivery->Available()) return ErrDictationUnavailable;
  if (!parts_.delivery->Fetchable()) return ErrDictationNotFetchable;
  auto cancel = std::make_shared<std::stop_source>();
  {
    base::MutexLock lock(mu_);
    if (fetching_) return ErrDownloadRunning;
    if (closed_) return base::ErrContextCanceled;
    fetching_ = true;
    fetch_cancel_ = cancel;
  }
  base::Result<void> got = parts_.delivery->Ensure(
      base::Context{cancel->get_token()}, user, [this](int64_t done, int64_t total) {
        DictationModel m;
        {
          base::MutexLock lock(mu_);
          model_.status = "downloading";
          model_.done = done;
          model_.total = total;
          m = model_;
        }
        EmitModelState(parts_.emit, m.name, m.status,
                       {{"done", m.done}, {"total", m.total}, {"size", m.size}});
      });
  // The status replaces downloading while fetching_ is still set, so no second download can begin
  // before it is published.
  Refresh({});
  cancel->request_stop();
  {
    base::MutexLock lock(mu_);
    fetching_ = false;
    fetch_cancel_ = nullptr;
  }
  return got;
}

void Dictator::Kick(std::stop_token stop) {
  // Retrying a download the build cannot make would only fill the log.
  if (!parts_.delivery->Available() || !parts_.delivery->Fetchable()) return;
  base::MutexLock lock(mu_);
  if (closed_) return;
  // Erasing an entry joins its thread while mu_ is held; that is brief, since ended is set after
  // the task's last use of mu_.
  kicks_.remove_if([](const KickTask& k) { return k.ended->load(); });
  KickTask& k = kicks_.emplace_back();
  k.task = std::jthread([this, stop, ended = k.ended](std::stop_token own) {
    std::stop_source either;
    std::stop_callback vault(stop, [&either] { either.request_stop(); });
    std::stop_callback closing(own, [&either] { either.request_stop(); });
    AutoDownload(either.get_token());
    ended->store(true);
  });
}

void Dictator::AutoDownload(std::stop_token stop) {
  if (!parts_.clock->Wait(stop, kDictationFirstTry)) return;
  WaitClock::Clock::duration interval = kDictationRetry;
  for (;;) {
    Refresh(base::Context{stop});
    base::Result<void> got = Download(false);
    if (got.ok()) return;
    // Waiting for the network or space, or another vault's download, is not a fault.
    if (base::As<modelfetch::WaitError>(got.error()) == nullptr &&
        !base::Is(got.error(), ErrDownloadRunning)) {
      base::Logf("[dictation] model: {}", got.error().Text());
    }
    bool woken = false;
    if (!WaitForWake(stop, interval, woken)) return;
    // Without a wake the waits run 30, 60, 120, 240, 480 s and then 900, as 960 exceeds the 15
    // minute cap; a wake starts them at 30 again.
    interval = woken ? WaitClock::Clock::duration(kDictationRetry)
                     : std::min<WaitClock::Clock::duration>(interval * 2, kDictationLongestRetry);
  }
}

bool Dictator::WaitForWake(std::stop_token stop, WaitClock::Clock::duration d, bool& woken) {
  auto wake = std::make_shared<std::stop_source>();
  {
    base::MutexLock lock(mu_);
    // A wake that came during the first 45 s wait or a download found no waiter here, and is used
    // up now.
    if (wake_pending_) {
      wake_pending_ = false;
      woken = true;
      return !stop.stop_requested();
    }
    waiting_.push_back(wake);
  }
  {
    // One token ends the clock's wait for a wake or for the vault's stop; membership of waiting_
    // afterwards tells which.
    std::stop_callback forward(stop, [&wake] { wake->request_stop(); });
    (void)parts_.clock->Wait(wake->get_token(), d);
  }
  base::MutexLock lock(mu_);
  auto it = std::find(waiting_.begin(), waiting_.end(), wake);
  // Wake takes a waiter out before releasing it.
  woken = it == waiting_.end();
  if (it != waiting_.end()) waiting_.erase(it);
  return !stop.stop_requested();
}

void Dictator::Wake() {
  std::shared_ptr<std::stop_source> wake;
  {
    base::MutexLock lock(mu_);
    if (waiting_.empty()) {
      // A flag, not a count: several wakes with nobody waiting shorten just one later wait.
      wake_pending_ = true;
      return;
    }
    wake = std::move(waiting_.front());
    waiting_.pop_front();
  }
  wake->request_stop();
}

}  // namespace tavry
