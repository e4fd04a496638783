// Errors of the operating system, kept with their errno so callers can ask what happened.
//
//   int fd = open(path.c_str(), O_RDONLY);
//   if (fd < 0) return OsError("open", path, errno);   // "open /v/a.md: no such file or directory"
//   ...
//   if (Is(err, ErrNotExist)) ...                     // true for ENOENT and ENOTDIR
//
// The text is the operation, the path, a colon and the system's description in lower case.
#ifndef TAVRY_BASE_OS_ERROR_H_
#define TAVRY_BASE_OS_ERROR_H_

#include <string>
#include <string_view>

#include "base/error.h"

namespace tavry::base {

inline const Error ErrNotExist = Error::New("file does not exist");
inline const Error ErrExist = Error::New("file already exists");
inline const Error ErrPermission = Error::New("permission denied");

// The node of an operating-system error; found with As<OsErrorNode>.
class OsErrorNode : public ErrorNode {
 public:
  OsErrorNode(std::string text, std::shared_ptr<const ErrorNode> kind, int errno_value)
      : ErrorNode(std::move(text), std::move(kind)), errno_value_(errno_value) {}
  int errno_value() const { return errno_value_; }

 private:
  int errno_value_;
};

// "<op> <path>: <description>"; wraps ErrNotExist, ErrExist or ErrPermission when the errno
// means one of them.
Error OsError(std::string_view op, std::string_view path, int errno_value);

// "<op> <from> <to>: <description>", for operations on two paths (rename).
Error OsError2(std::string_view op, std::string_view from, std::string_view to, int errno_value);

// The system's description of `errno_value`, in lower case ("no such file or directory").
std::string ErrnoText(int errno_value);

}  // namespace tavry::base

#endif  // TAVRY_BASE_OS_ERROR_H_
