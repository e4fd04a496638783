// What the operations layer asks of the device's assistant: an answer drawn only from the notes a
// caller may read.
//
//   auto answer = asker.AskForAgent("when is the launch?", [&](const std::string& path) {
//     return app.Readable(Subject::Note(path), agent);
//   });
//
// Thread safety: implementations answer from any thread.
#ifndef TAVRY_APP_ASSISTANT_H_
#define TAVRY_APP_ASSISTANT_H_

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace tavry::app {

struct Cited {
  std::string path;
  std::string title;
};

struct Answer {
  std::vector<std::string> sentences;
  std::vector<Cited> cited;
  bool refused = false;  // declined, or no readable note held anything to answer from
};

class Asker {
 public:
  virtual ~Asker() = default;
  // Passages come only from notes for which `may` holds. A refused answer when none was found;
  // the model's or the vault's reason otherwise.
  virtual base::Result<Answer> AskForAgent(std::string_view question,
                                           const std::function<bool(const std::string&)>& may) = 0;
};

}  // namespace tavry::app

#endif  // TAVRY_APP_ASSISTANT_H_
