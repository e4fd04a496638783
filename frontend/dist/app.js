// A stand-in page until the front end is built here: it shows that the bridge answers and
// names the window's vault.
(async () => {
  const status = document.getElementById("status");
  try {
    const ok = await tavry.call("CanOpenWindows");
    status.textContent = ok ? "Ready" : "No windows";
    window.tavryReady = true;
  } catch (e) {
    status.textContent = e.message;
  }
})();
