// The two pages the capture endpoint serves to the browser: the pairing page, which hands the
// capture token to the extension or shows it for pasting, and the opening page, which sends the
// browser on to a web address once the extension answered, or explains how to get it.
//
//   std::string html = PairPage(token, {.ids = {"abc"}}, texts);
//   std::string open = OpeningPage("https://example.com/", extension);
//
// Every text from outside (the token, identifiers, the address, messages) is HTML-escaped where
// it enters the markup and written as a JSON string literal where it enters a script.
//
// Thread safety: pure functions.
#ifndef TAVRY_CAPTURESERVER_PAGES_H_
#define TAVRY_CAPTURESERVER_PAGES_H_

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace tavry::captureserver {

// What a build knows of its browser extension.
struct Extension {
  std::vector<std::string> ids;  // in the browsers' extension stores; empty ones are dropped
  // The store addresses by browser: "vodadi", "edge", "firefox", "safari"; empty for none.
  std::map<std::string, std::string> stores;
};

// The pairing page's texts in the interface language.
struct PairTexts {
  std::string title;        // "Connect Tavry"
  std::string looking;      // "Looking for the Tavry extension…"
  std::string instruction;  // "If it did not connect itself, open the extension and paste this:"
  std::string connected;    // "Connected. You can close this page."
  std::string paste;        // "Not connected automatically — paste the code below into the …"
};

// The text as a JSON string literal, "<", ">" and "&" written as \u003c, \u003e and \u0026, so
// that it may stand inside a script element; "\"\"" when it cannot be encoded.
std::string JsString(std::string_view text);

std::string PairPage(std::string_view token, const Extension& extension, const PairTexts& texts);
// The page for a normalised web address.
std::string OpeningPage(std::string_view address, const Extension& extension);
// The page refusing an address, with the check's message.
std::string RefusalPage(std::string_view message);

}  // namespace tavry::captureserver

#endif  // TAVRY_CAPTURESERVER_PAGES_H_
