// The account methods' one hub client, made on the first account call from the identity folder
// and TAVRY_HUB_URL (else the built-in hub), and kept with any error for the life of the process.
//
// Thread safety: the client is made once behind a lock; calls that arrive together share it.
#ifndef TAVRY_TAVRY_SERVICE_ACCOUNT_METHODS_H_
#define TAVRY_TAVRY_SERVICE_ACCOUNT_METHODS_H_

namespace tavry {

// Drops the client, so that a test can make the next one under other settings.
void ForgetHubAccountForTesting();

}  // namespace tavry

#endif  // TAVRY_TAVRY_SERVICE_ACCOUNT_METHODS_H_
