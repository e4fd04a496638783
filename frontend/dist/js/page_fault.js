// Which of the page's uncaught error events are faults worth the person's attention.
//
// The web engine reports a ResizeObserver whose callback changed a size it observes within the
// same frame as an error event with only a message and no error object. The observers get the
// change on the next frame, so nothing was lost: it is not shown in the status line or recorded as
// a problem, only kept in the log.

const benign = [
  /^ResizeObserver loop completed with undelivered notifications\.?$/,
  /^ResizeObserver loop limit exceeded\.?$/,
];

// True when an error event with this message and error object is a fault of the page.
export function isPageFault(message, error) {
  if (error) return true;
  const text = String(message || "");
  return !benign.some((re) => re.test(text));
}
