// The page's scheme: every request is checked, answered by the asset handler on a worker thread,
// and finished on the main thread with the content policy.
#include <libsoup/soup.h>

#include <memory>
#include <string>

#include "appshell/application.h"

namespace tavry::appshell {
namespace {

// Completes the request, so it is called once for each. The policy follows `sandboxed`, and a HEAD
// request gets an empty body.
void FinishWith(WebKitURISchemeRequest* request, AssetResponse response, bool sandboxed,
                bool head) {
  if (head) response.body.clear();
  // The body moves to the heap so that the bytes can point into it without a copy; the free
  // function deletes it when their last reference goes.
  auto* body = new std::string(std::move(response.body));
  GBytes* bytes = g_bytes_new_with_free_func(
      body->data(), body->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, body);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* r =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
  // The response keeps the stream and the stream keeps the bytes, so the local references can go.
  g_object_unref(stream);
  g_bytes_unref(bytes);
  webkit_uri_scheme_response_set_status(r, static_cast<guint>(response.status), nullptr);
  webkit_uri_scheme_response_set_content_type(r, response.content_type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Security-Policy",
                              sandboxed ? kSandboxPolicy : kPagePolicy);
  // The headers replace the response's own, so the content type goes among them too.
  soup_message_headers_replace(headers, "Content-Type", response.content_type.c_str());
  soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
  soup_message_headers_append(headers, "Cache-Control", "no-store");
  // Set last and by replacement, so a header from the handler wins over one set above under the
  // same name.
  for (const auto& [name, value] : response.headers) {
    soup_message_headers_replace(headers, name.c_str(), value.c_str());
  }
  webkit_uri_scheme_response_set_http_headers(r, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, r);
  g_object_unref(r);
}

AssetResponse Refusal(int status, const std::string& text) {
  return {status, "text/plain; charset=utf-8", text};
}

}  // namespace

// Checks the request here, runs the handler on the pool, then comes back to the main thread to
// finish. A refusal skips the pool and is finished at once with status 400.
void Application::ServeAsset(WebKitURISchemeRequest* request) {
  // The path stays percent-encoded, so CheckAssetPath gets it as it was sent. An address that does
  // not parse leaves the host empty and fails the "app" test below.
  GUri* uri = g_uri_parse(webkit_uri_scheme_request_get_uri(request), G_URI_FLAGS_ENCODED, nullptr);
  std::string host = uri != nullptr && g_uri_get_host(uri) != nullptr ? g_uri_get_host(uri) : "";
  std::string raw = uri != nullptr ? g_uri_get_path(uri) : "";
  std::string query = uri != nullptr && g_uri_get_query(uri) != nullptr ? g_uri_get_query(uri) : "";
  if (uri != nullptr) g_uri_unref(uri);
  auto path = CheckAssetPath(raw);
  if (host != "app" || !path.ok() || !options_.assets) {
    FinishWith(request, Refusal(400, "refused"), true, false);
    return;
  }
  AssetRequest asked{ViewIdOf(webkit_uri_scheme_request_get_web_view(request)), *path, query};
  if (const char* method = webkit_uri_scheme_request_get_http_method(request))
    asked.method = method;
  if (SoupMessageHeaders* sent = webkit_uri_scheme_request_get_http_headers(request)) {
    // Of the headers sent, the handler sees just these three, under these lower-case names.
    for (const char* name : {"range", "if-none-match", "if-modified-since"}) {
      if (const char* v = soup_message_headers_get_one(sent, name))
        asked.headers.emplace_back(name, v);
    }
  }
  bool sandboxed = Sandboxed(*path);
  // Keeps the request alive across both thread changes; the reference is dropped after FinishWith.
  g_object_ref(request);
  // Read before `asked` is moved into the work below.
  bool head = asked.method == "HEAD";
  pool_->Submit([this, request, asked = std::move(asked), sandboxed, head] {
    // Remains the answer when the handler ends without giving one.
    AssetResponse response = Refusal(500, "the asset could not be served");
    Guard([&] { response = options_.assets(asked); });
    if (response.content_type.empty()) response.content_type = GuessContentType(asked.path);
    // Shared, so that copying the queued work does not copy the body.
    auto shared = std::make_shared<AssetResponse>(std::move(response));
    RunOnMain([request, shared, sandboxed, head] {
      FinishWith(request, std::move(*shared), sandboxed, head);
      g_object_unref(request);
    });
  });
}

}  // namespace tavry::appshell
