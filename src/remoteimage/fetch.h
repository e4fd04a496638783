// A picture the page names by its web address, fetched for the page: its bytes in Base64 with a
// file name and its media type. Nothing on this computer or its local network is reached: every
// connection, redirects included, is checked on its connected address, so a name that resolves
// differently the second time cannot pass.
//
//   auto img = FetchRemoteImage("https://example.com/cat.webp");
//   // img->name "cat.webp", img->media_type "image/webp", img->data "UklGR…"
//
// Thread safety: each call has a transfer of its own.
#ifndef TAVRY_REMOTEIMAGE_FETCH_H_
#define TAVRY_REMOTEIMAGE_FETCH_H_

#include <ctime>
#include <functional>
#include <stop_token>
#include <string>
#include <string_view>

#include "base/result.h"
#include "webcapture/page_address.h"

namespace tavry::remoteimage {

// The most bytes of a picture: 25 MiB.
inline constexpr size_t kMaxPicture = 26'214'400;

struct RemoteImage {
  std::string name;
  std::string media_type;
  std::string data;  // standard Base64
};

struct FetchOptions {
  // Whether a connection to this numeric address may be used; none that IsLocalAddress names by
  // default. Tests allow their loopback servers.
  std::function<bool(std::string_view ip)> allow;
  std::stop_token stop;  // the transfer ends when it is requested
};

// Errors: "not a web address: %q" (the text as given) unless it is an http or https address with
// a host; "the address is on this computer or its local network"; "the host answered %s" (for
// example "404 Not Found"); "the picture is larger than 25 MB"; "the address does not serve a
// picture"; the transfer's error. Redirects are followed, at most 5, over http and https only;
// the whole fetch within 20 s.
base::Result<RemoteImage> FetchRemoteImage(std::string_view address,
                                           const FetchOptions& options = {});

// The file name a picture fetched from `address` is stored under: the last element of its path,
// its extension made the media type's own (".jpeg" stays for JPEG); without a stem "pasted-" and
// `local` as "2006-01-02-150405".
std::string RemoteImageName(const webcapture::Address& address, std::string_view media_type,
                            const std::tm& local);

}  // namespace tavry::remoteimage

#endif  // TAVRY_REMOTEIMAGE_FETCH_H_
