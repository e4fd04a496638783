/*
 * Builds complete HTML documents as strings, with their style and script inline. The pairing and
 * opening pages work alike: their script asks each extension identifier through the shared ask
 * function, acts on the first good answer, and shows a fallback from a timer if none has come by
 * then. Values cross into the script either through an escaped attribute or element that the
 * script reads back, or as JSON literals. The refusal page has no script.
 */
#include "captureserver/pages.h"

#include "base/html_escape.h"
#include "base/json_writer.h"

namespace tavry::captureserver {
namespace {

constexpr std::string_view kStyle =
    "body{font:15px system-ui,-apple-system,'Segoe UI',sans-serif;max-width:34rem;"
    "margin:4rem auto;padding:0 1rem;line-height:1.5;color:#222}"
    "h1{font-size:1.4rem}.status{color:#777}.status.ok{color:#1a7f37}"
    "code{display:block;padding:.6rem;background:#f2f2f2;border-radius:4px;"
    "user-select:all;-webkit-user-select:all;word-break:break-all}"
    ".button{display:inline-block;padding:.4rem .9rem;border-radius:4px;background:#3b5bdb;"
    "color:#fff;text-decoration:none}small{color:#777}";

// Writes everything up to the end of the head; the caller adds the body and the closing tags. The
// title is escaped here, so callers pass it raw.
std::string Head(std::string_view title) {
  std::string out = "<!doctype html>\n<html><head><meta charset=\"utf-8\"><title>";
  out += base::HtmlEscape(title);
  out += "</title><style>";
  out += kStyle;
  out += "</style></head>\n";
  return out;
}

// Falls back to "[]" when the writer fails, which keeps the script valid: it then asks no
// extension and the timer shows the fallback.
std::string IdsJson(const Extension& e) {
  base::JsonWriter w;
  w.BeginArray();
  for (const std::string& id : e.ids) {
    if (!id.empty()) w.Value(id);
  }
  w.EndArray();
  auto out = w.Finish();
  return out.ok() ? *out : "[]";
}

// An entry with an empty address is kept, because the page's script treats an empty address like a
// missing browser and shows the unpublished note for both.
std::string StoresJson(const Extension& e) {
  base::JsonWriter w;
  w.BeginObject();
  for (const auto& [browser, address] : e.stores) w.Field(browser, address);
  w.EndObject();
  auto out = w.Finish();
  return out.ok() ? *out : "{}";
}

// The browser's extension messaging, Chromium's or Firefox's, or null where the page has none.
constexpr std::string_view kRuntime =
    "var rt=(window.chrome&&chrome.runtime&&chrome.runtime.sendMessage)?chrome.runtime:"
    "((window.browser&&browser.runtime&&browser.runtime.sendMessage)?browser.runtime:null);\n"
    "function ask(id,msg,done){if(!rt)return;try{var p=rt.sendMessage(id,msg,function(a){"
    "if(a&&a.ok===true)done();});if(p&&p.then)p.then(function(a){if(a&&a.ok===true)done();},"
    "function(){});}catch(e){}}\n";

}  // namespace

std::string JsString(std::string_view text) {
  base::JsonWriter w;
  w.Value(text);
  auto out = w.Finish();
  return out.ok() ? *out : "\"\"";
}

std::string PairPage(std::string_view token, const Extension& extension, const PairTexts& texts) {
  // Identifiers travel in one attribute, joined by commas and split again by the script: "abc", ""
  // and "def" become "abc,def". An identifier that held a comma would be asked as two.
  std::string ids;
  for (const std::string& id : extension.ids) {
    if (id.empty()) continue;
    if (!ids.empty()) ids += ',';
    ids += id;
  }
  std::string out = Head(texts.title);
  out += "<body data-ids=\"" + base::HtmlEscape(ids) + "\"><h1>" + base::HtmlEscape(texts.title) +
         "</h1>\n<p id=\"status\" class=\"status\">" + base::HtmlEscape(texts.looking) +
         "</p>\n<p>" + base::HtmlEscape(texts.instruction) + "</p>\n<code id=\"token\">" +
         base::HtmlEscape(token) + "</code>\n<script>\n(function(){\n";
  // Placed inside the function the script opens, so rt and ask stay local to it and the code below
  // can call them.
  out += kRuntime;
  out += "var connected=" + JsString(texts.connected) + ",paste=" + JsString(texts.paste) + ";\n";
  // textContent gives the token back with its HTML escapes undone, so the extension receives the
  // original text. Several identifiers may answer, and done lets only the first change the status.
  // The timer does not set done, so an answer later than 1200 ms still replaces the paste hint
  // with the connected text.
  out +=
      "var token=document.getElementById('token').textContent;\n"
      "var status=document.getElementById('status');var done=false;\n"
      "var ids=(document.body.getAttribute('data-ids')||'').split(',').filter(Boolean);\n"
      "ids.forEach(function(id){ask(id,{type:'pair',token:token},function(){if(done)return;"
      "done=true;status.textContent=connected;status.className='status ok';});});\n"
      "setTimeout(function(){if(!done)status.textContent=paste;},1200);\n"
      "})();\n</script>\n</body></html>\n";
  return out;
}

std::string OpeningPage(std::string_view address, const Extension& extension) {
  std::string out = Head("Opening…");
  // The address is kept in an attribute for the script to read, and appears again below as the
  // link's target for a visitor who goes on without the extension.
  out += "<body data-url=\"" + base::HtmlEscape(address) +
         "\"><p id=\"waiting\">Opening the page…</p>\n";
  out +=
      "<div id=\"missing\" hidden><h1>Tavry could not find its browser extension</h1>\n"
      "<p>Saving a page needs the Tavry browser extension: Tavry cannot photograph a page you "
      "are signed in to from outside your browser.</p>\n"
      "<p><a id=\"get\" class=\"button\" hidden>Get the extension</a><span id=\"unpublished\" "
      "hidden>It is not published yet. Load it unpacked from the extension/ folder for "
      "now.</span></p>\n"
      "<p><a id=\"anyway\" href=\"" +
      base::HtmlEscape(address) +
      "\">Open the page anyway</a></p>\n"
      "<p><small>If you already have the extension, open the page and press its button: not "
      "every browser lets a page ask whether an extension is installed.</small></p></div>\n"
      "<script>\n(function(){\n";
  out += kRuntime;
  out += "var ids=" + IdsJson(extension) + ",stores=" + StoresJson(extension) + ";\n";
  // An extension's answer replaces this page in the history, so the back button does not return to
  // it. After 900 ms without one, the explanation appears, with a store link if the browser's name
  // has an address; an unrecognised browser gives '' and gets the unpublished note. A late answer
  // still opens the address, since the timer leaves done false.
  out +=
      "var url=document.body.getAttribute('data-url');var done=false;\n"
      "ids.forEach(function(id){ask(id,{type:'ping'},function(){if(done)return;done=true;"
      "location.replace(url);});});\n"
      // Edge's user agent also names Vodadi, so it is looked for first.
      "function browserName(ua){if(ua.indexOf('Edg/')>=0)return 'edge';"
      "if(ua.indexOf('Firefox/')>=0)return 'firefox';if(ua.indexOf('Vodadi/')>=0)return "
      "'vodadi';if(ua.indexOf('Safari/')>=0)return 'safari';return '';}\n"
      "setTimeout(function(){if(done)return;document.getElementById('waiting').hidden=true;\n"
      "var store=stores[browserName(navigator.userAgent)]||'';\n"
      "if(store){var a=document.getElementById('get');a.href=store;a.hidden=false;}\n"
      "else document.getElementById('unpublished').hidden=false;\n"
      "document.getElementById('missing').hidden=false;},900);\n"
      "})();\n</script>\n</body></html>\n";
  return out;
}

std::string RefusalPage(std::string_view message) {
  std::string out = Head("Tavry");
  out += "<body><h1>That is not a web address</h1>\n<p>" + base::HtmlEscape(message) +
         "</p>\n</body></html>\n";
  return out;
}

}  // namespace tavry::captureserver
