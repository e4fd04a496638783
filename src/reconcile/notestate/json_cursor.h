// A pull reader of JSON text for files whose shape the caller knows: it hands out one value at a
// time, straight from the text, so that a reader of a megabyte-sized state file builds no tree
// and copies no key. It takes what RFC 8259 allows and nothing else: strings must be UTF-8, with
// no raw control characters and no unpaired surrogate escapes.
//
//   JsonCursor in(text);
//   if (!in.BeginObject()) ...            // not an object
//   std::string_view key;
//   while (in.NextKey(key)) {
//     if (key == "name") in.String(name); else in.Skip();
//   }
//   if (!in.Finished()) ...               // malformed, or text after the value
//
// Once a call meets malformed text the cursor fails for good: every later call returns false
// (or kNone), and Failed() tells it apart from an ended list. Nesting is limited only by the text
// itself: Skip keeps its own stack, so deep input cannot exhaust the call stack.
//
// Thread safety: a cursor is used by one thread at a time; the text must outlive it.
#ifndef TAVRY_RECONCILE_NOTESTATE_JSON_CURSOR_H_
#define TAVRY_RECONCILE_NOTESTATE_JSON_CURSOR_H_

#include <cstdint>
#include <string>
#include <string_view>

namespace tavry::reconcile {

class JsonCursor {
 public:
  enum class Type { kNone, kNull, kBool, kNumber, kString, kArray, kObject };

  explicit JsonCursor(std::string_view text) : p_(text.data()), end_(text.data() + text.size()) {}

  // The kind of the next value, consuming nothing; kNone when malformed or at the end.
  Type Peek();

  // Consumes '{' (or '['); false when the next value is not one.
  bool BeginObject();
  bool BeginArray();
  // The next key of the object being read, its ':' consumed; false at its '}', which is
  // consumed, or on malformed text. `key` stays valid until the next call on the cursor.
  bool NextKey(std::string_view& key);
  // Whether the array being read has another item; false at its ']', which is consumed, or on
  // malformed text.
  bool NextItem();

  // Each consumes the next value when it is of that kind and fails the cursor when it is
  // malformed; a value of another kind is left in place and false returned.
  bool String(std::string& out);
  bool Bool(bool& out);
  bool Null();
  // A number written as an integer within int64's range; any other number is consumed and
  // reported in `fits` as false.
  bool Int(int64_t& out, bool& fits);

  // Consumes the next value whatever it is, checking that it is well formed.
  bool Skip();
  // Whether the text was well formed throughout and only white space follows the value read.
  bool Finished();
  bool Failed() const { return failed_; }

 private:
  void SkipSpace();
  bool Fail() {
    failed_ = true;
    return false;
  }
  // The string at p_ (its opening quote) decoded into `out`, or viewed in place when it holds
  // no escape and `view` is given.
  bool ReadString(std::string& out, std::string_view* view);
  bool ReadEscape(std::string& out);
  bool ReadHex4(uint32_t& out);
  bool ScanNumber(bool& integer);
  bool Literal(std::string_view word);
  // Before an item of the container being read: its closing bracket (consumed; false), or the
  // ',' between items.
  bool BeforeItem(char close);

  const char* p_;
  const char* end_;
  bool failed_ = false;
  bool first_ = false;  // the container just begun has not had its first item yet
  std::string key_;     // a key that held escapes, decoded
};

}  // namespace tavry::reconcile

#endif  // TAVRY_RECONCILE_NOTESTATE_JSON_CURSOR_H_
