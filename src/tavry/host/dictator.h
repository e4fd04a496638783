// The process's one dictation controller. The front end records the microphone and drives it:
// a session loads the speech engine on first use (and keeps it), takes audio blocks from a
// bounded queue on a task of its own, and reports its state, speech activity and recognised
// text as events to every window. Beside it the model side: the model's status, the download the
// user asks for and the automatic download each vault's background passes start.
//
//   Dictator d(std::move(parts));
//   TAVRY_RETURN_IF_ERROR(d.Start());     // "dictation:state" loading, listening
//   TAVRY_RETURN_IF_ERROR(d.Feed(base64_pcm));
//   uint64_t last = d.Stop();             // the "seq" of the session's "dictation:state" idle
//
// Events: "dictation:state" {"state", "seq"} (and "reason" with "state" "error"),
// "dictation:speech" {"active", "seq"}, "dictation:final" {"text", "seconds", "seq"}, "seq"
// counting from 1 in each session; "model:progress" for the model. Recognised text is never
// logged.
//
// Thread safety: every member may be called from any task; `mu_` guards the state and events
// are sent outside it. One session at a time, whose task is the engine's only user.
#ifndef TAVRY_TAVRY_HOST_DICTATOR_H_
#define TAVRY_TAVRY_HOST_DICTATOR_H_

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <memory>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/mutex.h"
#include "base/result.h"
#include "tavry/host/dictation_delivery.h"
#include "tavry/host/model_delivery.h"
#include "tavry/host/wait_clock.h"

namespace tavry {

inline constexpr size_t kDictationQueue = 100;
inline constexpr size_t kDictationBlockLimit = 1 << 20;  // Base64 text of one block
inline constexpr std::chrono::seconds kDictationStopLimit{15};
inline constexpr std::chrono::seconds kDictationFirstTry{45};
inline constexpr std::chrono::seconds kDictationRetry{30};
inline constexpr std::chrono::minutes kDictationLongestRetry{15};

inline const base::Error ErrNotListening = base::Error::New("dictation: not listening");
inline const base::Error ErrDownloadRunning =
    base::Error::New("dictation: a download is already running");
inline const base::Error ErrAudioTooLarge = base::Error::New("dictation: audio block too large");
inline const base::Error ErrNotBase64 = base::Error::New("dictation: the audio is not Base64");

struct DictationStatus {
  bool available = false;
  std::string state = "idle";
  bool speech = false;
  DictationModel model;
};
appshell::Json ToJson(const DictationStatus& s);
// The status without a controller: unavailable, idle, the model "none" with free -1.
DictationStatus NoDictatorStatus();

// The samples of signed 16-bit little-endian PCM (an odd last byte ignored), scaled to [-1, 1).
std::vector<float> PcmSamples(const std::vector<uint8_t>& bytes);

class Dictator {
 public:
  struct Parts {
    std::unique_ptr<DictationDelivery> delivery;
    int64_t model_size = 0;  // the sum of the model's file sizes
    EventSink emit;          // every window
    // The primary vault's note titles, sorted; none without a vault.
    std::function<std::vector<std::string>()> titles;
    std::function<void()> release_memory;
    WaitClock* clock = &SystemWaitClock();
  };
  explicit Dictator(Parts parts);
  // Close, then waits for the automatic download tasks.
  ~Dictator();
  Dictator(const Dictator&) = delete;
  Dictator& operator=(const Dictator&) = delete;

  // Works the model's status out first when it never was.
  DictationStatus Status();
  // Starts a session; nothing when one runs. ErrDictationNotInstalled (the status published).
  base::Result<void> Start();
  // Queues one block of Base64 PCM without waiting; a full queue drops its oldest block.
  base::Result<void> Feed(std::string_view base64);
  // Ends the session (waiting up to 15 s for its task); the "seq" of its last event, 0 without.
  uint64_t Stop();
  // At shut-down: Stop, cancel a running download, Unload.
  void Close();
  // Closes the engine unless a session runs, then the memory-release hook.
  void Unload();

  // ---- The model ----
  // Works out the model's status and publishes it.
  void Refresh(const base::Context& ctx);
  // The download asked for by the user (or not); blocks for the whole download.
  // ErrDictationNotFetchable when the build's table cannot fetch the model.
  base::Result<void> Download(bool user);
  // Starts the automatic download task of a vault whose background passes end with `stop`.
  void Kick(std::stop_token stop);
  // Releases one waiting automatic task (or the next to wait); never blocks.
  void Wake();

 private:
  struct Session;
  void Run(std::shared_ptr<Session> s, std::shared_ptr<SpeechEngine> engine);
  void Deliver(const base::Result<dictation::Output>& out);
  void Emit(const std::string& name, appshell::Json payload);
  void SetState(const std::string& state);
  void EndSession(const std::shared_ptr<Session>& s);
  void SetModel(DictationModel m);
  void AutoDownload(std::stop_token stop);
  // Waits `d` for a wake; false when `stop` came first, `woken` telling a wake from the time.
  bool WaitForWake(std::stop_token stop, WaitClock::Clock::duration d, bool& woken);

  Parts parts_;
  base::Mutex mu_;
  std::string state_ ABSL_GUARDED_BY(mu_) = "idle";
  bool speech_ ABSL_GUARDED_BY(mu_) = false;
  std::shared_ptr<SpeechEngine> engine_ ABSL_GUARDED_BY(mu_);
  std::shared_ptr<Session> session_ ABSL_GUARDED_BY(mu_);
  std::shared_ptr<Session> last_session_ ABSL_GUARDED_BY(mu_);  // the destructor waits for it
  uint64_t seq_ ABSL_GUARDED_BY(mu_) = 0;
  DictationModel model_ ABSL_GUARDED_BY(mu_);
  bool judged_ ABSL_GUARDED_BY(mu_) = false;
  bool fetching_ ABSL_GUARDED_BY(mu_) = false;
  std::shared_ptr<std::stop_source> fetch_cancel_ ABSL_GUARDED_BY(mu_);
  bool wake_pending_ ABSL_GUARDED_BY(mu_) = false;
  std::deque<std::shared_ptr<std::stop_source>> waiting_ ABSL_GUARDED_BY(mu_);
  bool closed_ ABSL_GUARDED_BY(mu_) = false;
  struct KickTask;
  std::list<KickTask> kicks_ ABSL_GUARDED_BY(mu_);
};

}  // namespace tavry

#endif  // TAVRY_TAVRY_HOST_DICTATOR_H_
