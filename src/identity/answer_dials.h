// The connections a pairing host answers invites over. The answer to an invite needs a
// connection of its own to the node; the first is dialled as soon as the hosting starts, so a
// joiner who comes soon does not wait on that TLS connect as well as its own.
//
//   AnswerDials dials(address);
//   auto dial = [&] { return dials.Next(); };
//
// Thread safety: one thread calls Next; the spare is dialled on a task of its own.
#ifndef TAVRY_IDENTITY_ANSWER_DIALS_H_
#define TAVRY_IDENTITY_ANSWER_DIALS_H_

#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <utility>

#include "base/conn.h"
#include "base/result.h"

namespace tavry::identity {

// A spare older than this is let go unused: a node closes a connection that names no service in
// time (the dev node after 30 s).
inline constexpr std::chrono::seconds kSpareAnswerLife{10};

class AnswerDials {
 public:
  // Starts dialling the spare to `address`, a native cloud URL.
  explicit AnswerDials(std::string address);
  // Waits for a dial still under way.
  ~AnswerDials() = default;
  AnswerDials(const AnswerDials&) = delete;
  AnswerDials& operator=(const AnswerDials&) = delete;

  // The spare when it connected and is still fresh, else a new dial; its error.
  base::Result<std::unique_ptr<base::NetConn>> Next();

 private:
  using Dialled = std::pair<base::Result<std::unique_ptr<base::NetConn>>,
                            std::chrono::steady_clock::time_point>;

  std::string address_;
  std::future<Dialled> spare_;
};

}  // namespace tavry::identity

#endif  // TAVRY_IDENTITY_ANSWER_DIALS_H_
