/*
 * Writes an HTTP/1.1 request into one string, sends it over a Unix socket and returns the status
 * and body. Get, Post and Delete all go through Send, which takes an idle connection or dials one,
 * runs the exchange, then keeps or closes the descriptor. Concurrent requests share the idle list
 * under mu_; the exchange itself runs outside the lock.
 */
#include "cli/door_client.h"

#include <unistd.h>

#include <algorithm>
#include <memory>

#include "cli/socket_http.h"

namespace tavry::cli {
namespace {

bool Unreserved(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_' || c == '.' || c == '~';
}

std::string Escape(std::string_view s) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : s) {
    if (Unreserved(c)) {
      out += static_cast<char>(c);
    } else if (c == ' ') {
      out += '+';
    } else {
      // "/" is 0x2F, so the two halves 2 and 15 give "%2F". The byte must be unsigned: a negative
      // char would index outside kHex.
      out += {'%', kHex[c >> 4], kHex[c & 15]};
    }
  }
  return out;
}

}  // namespace

std::string QueryString(std::vector<std::pair<std::string, std::string>> params) {
  // Stable, so the values of a repeated name keep the order they were given in.
  std::stable_sort(params.begin(), params.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::string q = "?";
  for (const auto& [name, value] : params) {
    if (q.size() > 1) q += '&';
    q += Escape(name) + "=" + Escape(value);
  }
  return q;
}

DoorClient::DoorClient(std::string socket, std::chrono::milliseconds limit)
    : socket_(std::move(socket)), limit_(limit) {}

DoorClient::~DoorClient() {
  // Takes no lock and closes idle connections alone, so no request may still be running.
  for (int fd : idle_) ::close(fd);
}

// The caller owns the descriptor from here on and must Keep or close it; -1 means none was idle.
int DoorClient::TakeIdle() {
  std::lock_guard lock(mu_);
  if (idle_.empty()) return -1;
  int fd = idle_.back();
  idle_.pop_back();
  return fd;
}

void DoorClient::Keep(int fd) {
  std::lock_guard lock(mu_);
  idle_.push_back(fd);
}

base::Result<Answer> DoorClient::Get(const std::string& target, const Headers& headers) {
  return Send("GET", target, nullptr, headers);
}

base::Result<Answer> DoorClient::Post(const std::string& target, const std::string& body,
                                      const Headers& headers) {
  return Send("POST", target, &body, headers);
}

base::Result<Answer> DoorClient::Delete(const std::string& target, const Headers& headers) {
  return Send("DELETE", target, nullptr, headers);
}

base::Result<Answer> DoorClient::Send(std::string_view method, const std::string& target,
                                      const std::string* body, const Headers& headers) {
  const auto deadline = std::chrono::steady_clock::now() + limit_;
  std::string request(method);
  request += ' ' + target + " HTTP/1.1\r\nHost: tavry\r\n";
  for (const auto& [name, value] : headers) {
    // A token file or an environment value with a line break would add headers of its own.
    if ((name + value).find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos) {
      return base::Error::New("the header " + name + " holds a line break");
    }
    request += name + ": " + value + "\r\n";
  }
  // A null body sends no length, while an empty one still sends "Content-Length: 0".
  if (body != nullptr) request += "Content-Length: " + std::to_string(body->size()) + "\r\n";
  request += "\r\n";
  if (body != nullptr) request += *body;
  for (int fd = TakeIdle();;) {
    const bool kept = fd >= 0;
    if (!kept) {
      TAVRY_ASSIGN_OR_RETURN(fd, DialSocket(socket_));
    }
    auto got = Exchange(fd, request, deadline, kMaxAnswerBytes);
    if (got.ok() && got->keep) {
      Keep(fd);
    } else {
      ::close(fd);
    }
    // A kept connection the door closed meanwhile never saw the request: it goes again, once.
    if (!got.ok() && kept && base::Is(got.error(), ErrUnanswered)) {
      // With -1 the next pass dials, and a dialled connection is not retried. Both tries share one
      // deadline.
      fd = -1;
      continue;
    }
    if (!got.ok()) return got.error();
    return Answer{got->status, std::move(got->body)};
  }
}

}  // namespace tavry::cli
