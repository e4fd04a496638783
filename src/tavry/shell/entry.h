// The program's entry: the first word decides whether the process is a one-shot command (help,
// version, doctor, an agent word: no claim, no settings, no window) or the desktop application.
//
//   int main(int argc, char** argv) { return tavry::Main(argc, argv); }
//
// Thread safety: call once, from the main thread.
#ifndef TAVRY_TAVRY_SHELL_ENTRY_H_
#define TAVRY_TAVRY_SHELL_ENTRY_H_

namespace tavry {

// The process's exit code: the command's own, 0 after the application ended, 1 when a start-up
// folder cannot be used.
int Main(int argc, char** argv);

}  // namespace tavry

#endif  // TAVRY_TAVRY_SHELL_ENTRY_H_
