// Process-wide pieces of the program's entry: the claim that keeps a second entry of the
// application in the same process from starting while an earlier one still runs, the exit code a
// failed start-up folder sets, the quit hook, and the live service the settings' person hook
// reads.
//
//   if (!ClaimProcess(std::chrono::seconds(45))) return;   // another entry is still going
//   ...
//   ReleaseProcess();
//
// Thread safety: every function may be called from any thread.
#ifndef TAVRY_TAVRY_HOST_PROCESS_H_
#define TAVRY_TAVRY_HOST_PROCESS_H_

#include <chrono>
#include <functional>

namespace tavry {

class VaultService;

// True at once when no entry holds the claim; otherwise waits up to `limit` for the holder's
// release and claims then, false when the limit passed first or another waiting entry claimed.
bool ClaimProcess(std::chrono::milliseconds limit);
// Gives the claim back and wakes the entries waiting for it.
void ReleaseProcess();

// 0 at start; a start-up folder that cannot be used sets it to 1.
int ExitCode();
void SetExitCode(int code);

// Shuts the vaults down once and ends the process with ExitCode(); none until start-up sets it.
void SetQuitProcess(std::function<void()> quit);
// Calls the quit hook when one is set; false when there is none.
bool QuitProcess();

// The service made at start-up, or null before it exists.
VaultService* LiveService();
void SetLiveService(VaultService* svc);

}  // namespace tavry

#endif  // TAVRY_TAVRY_HOST_PROCESS_H_
