// The one question a run may put about problem and usage reports. For a crash or errors it shows
// exactly what would be sent, as the service gives it; nothing is sent unless the person says yes,
// and closing the dialog answers nothing (the question comes again at the next start).
import {call} from "./bridge.js";

const el = (id) => document.getElementById(id);

const kTexts = {
  crash: {
    text: "Tavry closed unexpectedly last time. May it send this report, so the fault can be found? Nothing else is sent.",
    yes: "Send the report",
    no: "Don't send",
  },
  errors: {
    text: "Tavry met these errors in the last weeks. May it send this report? Nothing else is sent.",
    yes: "Send the report",
    no: "Don't send",
  },
  usage: {
    text: "May Tavry send a weekly count of which features were used and on how many days? It never contains note names or text.",
    yes: "Send weekly counts",
    no: "No, thanks",
  },
};

// Asks the service for a due question and puts it to the person; answers once they chose.
export async function askReportQuestion() {
  const q = await call("TelemetryQuestion");
  const texts = q && kTexts[q.kind];
  if (!texts) return;
  const dialog = el("report-question");
  el("report-text").textContent = texts.text;
  el("report-details").textContent = q.details || "";
  el("report-details").hidden = !q.details;
  el("report-yes").textContent = texts.yes;
  el("report-no").textContent = texts.no;
  const answer = await new Promise((resolve) => {
    dialog.returnValue = "";
    dialog.addEventListener("close", () => resolve(dialog.returnValue), {once: true});
    dialog.showModal();
    el("report-no").focus();
  });
  if (answer === "yes" || answer === "no") await call("AnswerTelemetry", q.kind, answer === "yes");
}
