/*
 * Turns an errno into an Error that reads as operation, path or paths, and the system's
 * description. Both builders compose the text and hand it to Make, which stores it with the raw
 * number and the sentinel KindOf picks.
 */
#include "base/os_error.h"

#include <cerrno>
#include <cstring>

namespace tavry::base {
namespace {

std::shared_ptr<const ErrorNode> KindOf(int errno_value) {
  const Error* kind = nullptr;
  switch (errno_value) {
    case ENOENT:
    case ENOTDIR:
      kind = &ErrNotExist;
      break;
    case EEXIST:
    case ENOTEMPTY:
      kind = &ErrExist;
      break;
    case EACCES:
    case EPERM:
      kind = &ErrPermission;
      break;
    default:
      return nullptr;
  }
  // A non-owning handle on the sentinel's node (sentinels live as long as the program), so that
  // Is() finds its identity.
  return std::shared_ptr<const ErrorNode>(std::shared_ptr<const ErrorNode>{}, &kind->Node());
}

Error Make(std::string text, int errno_value) {
  return Error::FromNode(
      std::make_shared<OsErrorNode>(std::move(text), KindOf(errno_value), errno_value));
}

}  // namespace

std::string ErrnoText(int errno_value) {
  char buf[256];
  // The returned pointer is read, not buf: the GNU strerror_r may answer with a static string and
  // leave buf untouched.
  const char* text = strerror_r(errno_value, buf, sizeof buf);
  std::string out = text;
  // Lowers an ASCII capital at the front alone, so "No such file or directory" reads on after the
  // colon.
  if (!out.empty() && out[0] >= 'A' && out[0] <= 'Z')
    out[0] = static_cast<char>(out[0] - 'A' + 'a');
  return out;
}

Error OsError(std::string_view op, std::string_view path, int errno_value) {
  std::string text(op);
  text += ' ';
  text += path;
  text += ": ";
  text += ErrnoText(errno_value);
  return Make(std::move(text), errno_value);
}

Error OsError2(std::string_view op, std::string_view from, std::string_view to, int errno_value) {
  std::string text(op);
  text += ' ';
  text += from;
  text += ' ';
  text += to;
  text += ": ";
  text += ErrnoText(errno_value);
  return Make(std::move(text), errno_value);
}

}  // namespace tavry::base
