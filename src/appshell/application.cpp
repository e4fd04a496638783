#include "appshell/application.h"

#include <absl/cleanup/cleanup.h>
#include <libsoup/soup.h>

#include <exception>
#include <future>
#include <memory>
#include <thread>
#include <utility>

#include "appshell/json_text.h"
#include "base/log.h"
#include "base/mutex.h"

namespace tavry::appshell {
namespace {

Application* g_current = nullptr;
std::thread::id g_main_thread;

// The reply and the context of the message it answers, whose engine the answer is made in.
// Both belong to the main thread: a last hold let go on a call's thread is handed to the main
// loop to release, since the engine's context freed beside the main thread's use of the same
// engine corrupts it (the program then crashed as it shut down).
struct Reply {
  using Parts = std::pair<WebKitScriptMessageReply*, JSCContext*>;
  WebKitScriptMessageReply* reply;
  JSCContext* js;
  Reply(WebKitScriptMessageReply* r, JSCContext* c)
      : reply(webkit_script_message_reply_ref(r)), js(JSC_CONTEXT(g_object_ref(c))) {}
  ~Reply() {
    if (std::this_thread::get_id() == g_main_thread) {
      Release(reply, js);
    } else {
      g_idle_add(ReleaseOnMain, new Parts(reply, js));
    }
  }
  static void Release(WebKitScriptMessageReply* r, JSCContext* c) {
    webkit_script_message_reply_unref(r);
    g_object_unref(c);
  }
  static gboolean ReleaseOnMain(gpointer p) {
    std::unique_ptr<Parts> parts(static_cast<Parts*>(p));
    Release(parts->first, parts->second);
    return G_SOURCE_REMOVE;
  }
  Reply(const Reply&) = delete;
  Reply& operator=(const Reply&) = delete;
};

// REQUIRES: the main thread.
void Answer(JSCContext* js, WebKitScriptMessageReply* reply, base::Result<std::string> result) {
  if (!result.ok()) {
    webkit_script_message_reply_return_error_message(reply, result.error().Text().c_str());
    return;
  }
  // The engine may keep the text past this call: the bytes own it, moved in rather than copied,
  // as the answer to an open holds the whole note. Handed over with its length, the engine keeps
  // ASCII text (most notes) at a byte a character rather than widening it.
  auto* text = new std::string(std::move(*result));
  GBytes* bytes = g_bytes_new_with_free_func(
      text->data(), text->size(), [](gpointer owned) { delete static_cast<std::string*>(owned); },
      text);
  JSCValue* value = jsc_value_new_string_from_bytes(js, bytes);
  g_bytes_unref(bytes);
  webkit_script_message_reply_return_value(reply, value);
  g_object_unref(value);
}

}  // namespace

Application::Application(AppOptions options) : options_(std::move(options)) {
  g_main_thread = std::this_thread::get_id();
  g_current = this;
  pool_ = std::make_unique<CallPool>();
  app_ = gtk_application_new(options_.id.c_str(), G_APPLICATION_HANDLES_COMMAND_LINE);
  g_signal_connect(app_, "startup", G_CALLBACK(OnStartup), this);
  g_signal_connect(app_, "command-line", G_CALLBACK(OnCommandLine), this);
  g_signal_connect(app_, "shutdown", G_CALLBACK(OnShutdown), this);
}

Application::~Application() {
  windows_.clear();
  // What is still queued holds this application; dropped before the calls are waited for, so a
  // call waiting on the main thread is let go rather than waited for forever.
  queue_.Close();
  // Calls still running finish before the objects they answer through go.
  pool_.reset();
  g_signal_handlers_disconnect_by_data(app_, this);
  g_object_unref(app_);
  if (g_current == this) g_current = nullptr;
}

Application* Application::Current() { return g_current; }

int Application::Run(int argc, char** argv) {
  return g_application_run(G_APPLICATION(app_), argc, argv);
}

void Application::Quit() {
  RunOnMain([this] {
    for (Window* w : Windows()) w->Hide();
    windows_.clear();
    g_application_quit(G_APPLICATION(app_));
  });
}

void Application::OnStartup(GApplication*, gpointer self) {
  auto* app = static_cast<Application*>(self);
  app->web_ = webkit_web_context_get_default();
  // The default context outlives any one application and takes a scheme once, so its requests
  // go to whichever application runs.
  static const bool registered = [&] {
    webkit_web_context_register_uri_scheme(app->web_, kScheme, OnScheme, nullptr, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(app->web_);
    webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);
    return true;
  }();
  (void)registered;
  if (app->options_.startup) app->Guard([&] { app->options_.startup(*app); });
}

int Application::OnCommandLine(GApplication*, GApplicationCommandLine* line, gpointer self) {
  auto* app = static_cast<Application*>(self);
  int argc = 0;
  char** argv = g_application_command_line_get_arguments(line, &argc);
  std::vector<std::string> words(argv, argv + argc);
  g_strfreev(argv);
  if (!g_application_command_line_get_is_remote(line) && !app->activated_) {
    app->activated_ = true;
    if (app->options_.activate) app->Guard([&] { app->options_.activate(*app); });
    return 0;
  }
  const char* cwd = g_application_command_line_get_cwd(line);
  if (app->options_.second_instance) {
    std::string folder = cwd != nullptr ? cwd : "";
    app->Guard([&] { app->options_.second_instance(words, folder); });
  }
  return 0;
}

void Application::OnShutdown(GApplication*, gpointer self) {
  auto* app = static_cast<Application*>(self);
  if (app->options_.shutdown) app->Guard(app->options_.shutdown);
}

Window& Application::NewWindow(const WindowOptions& options) {
  ViewId id = next_id_++;
  auto window = std::unique_ptr<Window>(new Window(*this, id, options));
  Window& w = *window;
  windows_[id] = std::move(window);
  return w;
}

Window* Application::WindowById(ViewId id) {
  auto it = windows_.find(id);
  return it == windows_.end() ? nullptr : it->second.get();
}

std::vector<Window*> Application::Windows() {
  std::vector<Window*> list;
  for (auto& [id, w] : windows_) list.push_back(w.get());
  return list;
}

Window* Application::CurrentWindow() { return WindowById(current_); }

void Application::Forget(ViewId id) {
  auto it = windows_.find(id);
  if (it == windows_.end()) return;
  std::unique_ptr<Window> gone = std::move(it->second);
  windows_.erase(it);
  if (current_ == id) current_ = 0;
}

void Application::Emit(const std::string& name, const Json& args) {
  RunOnMain([this, name, args] {
    for (Window* w : Windows()) w->Emit(name, args);
  });
}

void Application::EmitTo(ViewId id, const std::string& name, const Json& args) {
  RunOnMain([this, id, name, args] {
    if (Window* w = WindowById(id)) w->Emit(name, args);
  });
}

void Application::On(const std::string& name, EventListener listener) {
  base::MutexLock lock(listeners_mu_);
  listeners_[name].push_back(std::move(listener));
}

void Application::RunOnMain(std::function<void()> f) { queue_.Post(std::move(f)); }

void Application::RunOnMainWait(const std::function<void()>& f) {
  if (std::this_thread::get_id() == g_main_thread) {
    f();
    return;
  }
  // Held by the queued work, so dropping it unrun breaks the promise and ends the wait.
  auto done = std::make_shared<std::promise<void>>();
  std::future<void> ran = done->get_future();
  RunOnMain([&f, done] {
    f();
    done->set_value();
  });
  ran.wait();
}

bool Application::Guard(const std::function<void()>& f) {
  try {
    f();
    return true;
  } catch (const std::exception& e) {
    if (options_.panic) options_.panic(e.what());
  }
  return false;
}

void Application::Dispatch(ViewId from, const std::string& message, JSCContext* js,
                           WebKitScriptMessageReply* reply) {
  auto held = std::make_shared<Reply>(reply, js);
  pool_->Submit([this, from, message, held] {
    base::Result<std::string> result = base::Error::New("the bridge got a message it cannot read");
    bool finished = Guard([&] {
      Json m = Json::parse(message, nullptr, /*allow_exceptions=*/false);
      if (!m.is_object()) return;
      if (auto event = m.find("event"); event != m.end() && event->is_string()) {
        std::vector<EventListener> listeners;
        {
          base::MutexLock lock(listeners_mu_);
          if (auto it = listeners_.find(event->get<std::string>()); it != listeners_.end()) {
            listeners = it->second;
          }
        }
        Json data = m.value("data", Json());
        for (const EventListener& l : listeners) Guard([&] { l(from, data); });
        result = std::string();
        return;
      }
      auto method = m.find("method");
      auto args = m.find("args");
      if (method == m.end() || !method->is_string()) return;
      // Moved out of the message: the arguments of a push hold the whole text of the note.
      Json list = args != m.end() && args->is_array() ? std::move(*args) : Json::array();
      const Method* f = options_.service != nullptr
                            ? options_.service->Find(method->get<std::string>())
                            : nullptr;
      const TextMethod* text = options_.service != nullptr
                                   ? options_.service->FindText(method->get<std::string>())
                                   : nullptr;
      if (f == nullptr && text == nullptr) {
        result = base::Error::New("no method " + method->dump());
        return;
      }
      // Stopped however the call ends, a throw included.
      std::function<void()> stop =
          options_.watch_call ? options_.watch_call(method->get<std::string>()) : nullptr;
      absl::Cleanup watch = [&stop] {
        if (stop) stop();
      };
      if (text != nullptr) {
        result = (*text)(CallContext{from}, list);
        return;
      }
      base::Result<Json> answer = (*f)(CallContext{from}, list);
      if (answer.ok()) {
        result = JsonText(*answer);
      } else {
        result = answer.error();
      }
    });
    if (!finished) result = base::Error::New("the call ended in a panic");
    RunOnMain([held, result = std::move(result)]() mutable {
      Answer(held->js, held->reply, std::move(result));
    });
  });
}

bool Application::Sandboxed(const std::string& path) const {
  for (const std::string& prefix : options_.sandboxed_prefixes) {
    if (path.compare(0, prefix.size(), prefix) == 0) return true;
  }
  return false;
}

void Application::OnScheme(WebKitURISchemeRequest* request, gpointer) {
  if (g_current != nullptr) {
    g_current->ServeAsset(request);
    return;
  }
  GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_CLOSED, "the application has ended");
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

}  // namespace tavry::appshell
