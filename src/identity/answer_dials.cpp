/*
 * Dials one connection ahead of need and gives it to the first call of Next if it is still fresh;
 * later calls dial for themselves.
 */
#include "identity/answer_dials.h"

#include "wsconn/dial.h"

namespace tavry::identity {

AnswerDials::AnswerDials(std::string address) : address_(std::move(address)) {
  spare_ = std::async(std::launch::async, [address = address_] {
    base::Result<std::unique_ptr<base::NetConn>> conn = wsconn::DialCloud(address);
    return Dialled(std::move(conn), std::chrono::steady_clock::now());
  });
}

base::Result<std::unique_ptr<base::NetConn>> AnswerDials::Next() {
  // get() empties the future, so the spare is considered once only.
  if (spare_.valid()) {
    Dialled spare = spare_.get();
    if (spare.first.ok() && std::chrono::steady_clock::now() - spare.second < kSpareAnswerLife) {
      return std::move(spare.first);
    }
    if (spare.first.ok()) (void)(*spare.first)->Close();
  }
  return wsconn::DialCloud(address_);
}

}  // namespace tavry::identity
