// The script every page gets before its own: `window.tavry` with call, on, off and emit.
//
//   const info = await tavry.call("OpenVaultInWindow", "/home/ana/Notes");
//   const off = tavry.on("vault:changed", (...args) => refresh(args));
//   tavry.emit("deeplink:urlIntent", {url});
//
// A call resolves with the method's JSON result and rejects with an Error whose message is the
// method's error text. Events reach listeners with the event's arguments spread.
#ifndef TAVRY_APPSHELL_BRIDGE_SCRIPT_H_
#define TAVRY_APPSHELL_BRIDGE_SCRIPT_H_

namespace tavry::appshell {

// The name of the script message channel.
inline constexpr char kBridgeChannel[] = "tavry";

extern const char kBridgeScript[];

}  // namespace tavry::appshell

#endif  // TAVRY_APPSHELL_BRIDGE_SCRIPT_H_
