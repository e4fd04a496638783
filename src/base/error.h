// Errors as values.
//
// An Error is a cheap, shared handle to an immutable node: its full text, up to two wrapped causes,
// and its identity (the node itself). Sentinels are defined once and compared by identity:
//
//   inline const Error ErrNotFound = Error::New("not found");
//   Error err = Error::Wrap("reading heads: ", ErrNotFound);   // "reading heads: not found"
//   Is(err, ErrNotFound);                                      // true, through any wrapping
//
// Wrapping keeps the causes' identities (the "%w" idiom); Error::New(err.Text()) keeps only the
// text (the "%v" idiom). A typed error carrying data derives from ErrorNode and is found with
// As<T>.
//
// Thread safety: an Error is immutable and may be shared between threads.
#ifndef TAVRY_BASE_ERROR_H_
#define TAVRY_BASE_ERROR_H_

#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace tavry::base {

// One error's text and causes. Derive from it for errors that carry data.
class ErrorNode {
 public:
  explicit ErrorNode(std::string text) : text_(std::move(text)) {}
  ErrorNode(std::string text, std::shared_ptr<const ErrorNode> first,
            std::shared_ptr<const ErrorNode> second = nullptr)
      : text_(std::move(text)), first_(std::move(first)), second_(std::move(second)) {}
  virtual ~ErrorNode();

  ErrorNode(const ErrorNode&) = delete;
  ErrorNode& operator=(const ErrorNode&) = delete;

  const std::string& text() const { return text_; }
  const ErrorNode* first() const { return first_.get(); }
  const ErrorNode* second() const { return second_.get(); }

 private:
  std::string text_;
  std::shared_ptr<const ErrorNode> first_;
  std::shared_ptr<const ErrorNode> second_;
};

class Error {
 public:
  // A new error with its own identity.
  static Error New(std::string text) { return Error(std::make_shared<ErrorNode>(std::move(text))); }

  // `prefix` followed by the cause's text; keeps the cause's identity ("prefix%w").
  static Error Wrap(std::string_view prefix, const Error& cause);

  // An error with the exact `text` given that keeps the identity of one or two causes. Use it where
  // the cause's text stands inside the message rather than at its end.
  static Error WrapText(std::string text, const Error& cause);
  static Error WrapText(std::string text, const Error& first, const Error& second);

  // A typed error: `node` is a derived ErrorNode, found again with As<T>. REQUIRES: the node was
  // not made as a const object (make it with std::make_shared<T>, not std::make_shared<const T>).
  static Error FromNode(std::shared_ptr<const ErrorNode> node) { return Error(std::move(node)); }

  const std::string& Text() const { return node_->text(); }
  const ErrorNode& Node() const { return *node_; }
  // The node itself, for a typed error that wraps this one as its cause.
  const std::shared_ptr<const ErrorNode>& SharedNode() const { return node_; }

  // Same identity: the very same error, not merely the same text.
  friend bool operator==(const Error& a, const Error& b) { return a.node_ == b.node_; }

 private:
  explicit Error(std::shared_ptr<const ErrorNode> node) : node_(std::move(node)) {}

  std::shared_ptr<const ErrorNode> node_;  // never null
};

// True when `err` or any error it wraps, through any depth, has `target`'s identity.
bool Is(const Error& err, const Error& target);

// The first node in `err`'s wrapping tree, depth first from `err` itself, for which `match` is
// true; null when there is none.
const ErrorNode* FindNode(const Error& err, bool (*match)(const ErrorNode&, const void*),
                          const void* arg);

// The first node of type T in `err`'s wrapping tree (the "errors.As" idiom), or null.
template <typename T>
const T* As(const Error& err) {
  auto is_t = [](const ErrorNode& node, const void*) {
    return dynamic_cast<const T*>(&node) != nullptr;
  };
  return static_cast<const T*>(FindNode(err, is_t, nullptr));
}

}  // namespace tavry::base

#endif  // TAVRY_BASE_ERROR_H_
