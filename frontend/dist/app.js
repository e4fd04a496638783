// A stand-in page until the front end is built here: it shows that the bridge answers, and shows
// the deep links it is handed (the pending one first, then each one sent as an event) in the
// page and in the window's title.
(async () => {
  const status = document.getElementById("status");
  const showLink = (link) => {
    status.textContent = link;
    tavry.call("TitleWindow", link).catch(() => {});
  };
  tavry.on("deeplink:url", showLink);
  try {
    const ok = await tavry.call("CanOpenWindows");
    status.textContent = ok ? "Ready" : "No windows";
    window.tavryReady = true;
    const pending = await tavry.call("TakePendingDeepLink");
    if (pending) showLink(pending);
  } catch (e) {
    status.textContent = e.message;
  }
})();
