// The table of media types by file extension that attachments are imported and written out with.
// Pure functions; any thread.
#ifndef TAVRY_RECONCILE_COORDINATOR_MEDIA_TYPES_H_
#define TAVRY_RECONCILE_COORDINATOR_MEDIA_TYPES_H_

#include <string>
#include <string_view>

namespace tavry::reconcile {

// The media type of a path's extension (from its last "." after the last "/", any case); "" for
// none or one the table lacks.
std::string MediaTypeOf(std::string_view path);

// The first extension (with its dot) the table lists for a media type, its parameters and case
// not counted ("image/JPEG; q=1" gives ".jpeg"); "" for a type the table lacks.
std::string ExtensionForType(std::string_view media_type);

}  // namespace tavry::reconcile

#endif  // TAVRY_RECONCILE_COORDINATOR_MEDIA_TYPES_H_
