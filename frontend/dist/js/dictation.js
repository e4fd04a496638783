// The editor's microphone: a click (or Ctrl+Shift+M) starts dictation, a second one stops it.
// The page records the microphone and sends its audio to the service in blocks; what the
// service recognises arrives as "dictation:final" and goes in at the caret as the person's own
// edit. Before the first session the speech model is downloaded, once the person agreed.
// A program started with a test audio source (TAVRY_TEST_DICTATION_WAV) hands the page that
// file's samples instead, sent in the same blocks at the same rate.
import {call, on, readError} from "./bridge.js";
import {confirmStep} from "./confirm.js";
import {downloadQuestion, finalInsert, modelLine, pcmBase64, pcmSamples} from "./dictation_words.js";
import {report} from "./metrics.js";

const kRate = 16000;     // the samples per second the speech engine takes
const kBlock = 4096;     // samples per block sent (about a quarter second)

export class Dictation {
  // `editor` is the NoteEditor; `error` shows a failure in the status line.
  constructor(editor, error) {
    this.editor = editor;
    this.error = error;
    this.button = document.getElementById("note-dictate");
    this.line = document.getElementById("dictation-line");
    this.state = "idle";
    this.audio = null;
    this.button.addEventListener("click", () => this.toggle());
    on("dictation:state", (p) => this.shown(p && typeof p.state === "string" ? p.state : "idle", p));
    on("dictation:speech", (p) => this.hearing(Boolean(p && p.active)));
    on("dictation:final", (p) => this.insert(p));
    on("model:progress", (m) => { if (m && m.name === this.modelName) this.say(modelLine(m)); });
  }

  // The key's and the button's action.
  async toggle() {
    if (this.state === "listening" || this.state === "loading") return this.stop();
    try {
      const status = await call("DictationStatus");
      this.modelName = status.model && status.model.name;
      if (!status.available) throw new Error("Dictation is not available in this build");
      if (status.model.status !== "ready" && !(await this.fetchModel(status.model))) return;
      await this.record();
      await call("DictationStart");
      // Only now: a block sent before the session is there would be refused.
      if (this.audio) this.audio.start();
    } catch (e) {
      this.release();
      const {message} = readError(e);
      this.error(message);
      report(`dictation failed: ${message}`);
    } finally {
      this.editor.focus();
    }
  }

  // Asks before the download, then runs it; true once the model is there.
  async fetchModel(model) {
    const question = downloadQuestion(model);
    if (!question) {
      this.say(modelLine(model));
      return false;
    }
    const agreed = confirmStep(question, "Download");
    report(`dictation asks: ${question}`);
    if (!(await agreed)) return false;
    this.say(modelLine({status: "downloading"}));
    await call("DictationDownload");
    this.say("");
    return true;
  }

  async stop() {
    this.release();
    try {
      await call("DictationStop");
    } catch (e) {
      this.error(readError(e).message);
    }
  }

  // The audio source, opened before the session so that a refusal (no microphone, a test file
  // the engine cannot hear) is shown without one; started once the session is.
  async record() {
    // A block that fails to go is dropped rather than queued, as the service keeps its own
    // bounded queue.
    const send = (samples) => call("DictationFeed", pcmBase64(samples)).catch(() => {});
    const test = await call("DictationTestAudio");
    this.audio = typeof test === "string" ? testAudio(pcmSamples(test), send) : await microphone(send);
  }

  release() {
    if (!this.audio) return;
    this.audio.close();
    this.audio = null;
  }

  shown(state, p) {
    this.state = state;
    const live = state === "listening" || state === "loading";
    this.button.classList.toggle("recording", live);
    this.button.setAttribute("aria-pressed", String(live));
    this.button.textContent = live ? "● Stop" : "Dictate";
    if (state === "loading") this.say("Loading the speech model…");
    else if (state === "listening") this.say("Listening…");
    else this.say("");
    if (state === "error") this.error((p && p.reason) || "Dictation failed");
    if (!live) this.release();
  }

  hearing(active) {
    if (this.state === "listening") this.say(active ? "Hearing you…" : "Listening…");
  }

  insert(payload) {
    const view = this.editor.view;
    const from = view.state.selection.main.from;
    const text = finalInsert(payload, view.state.doc.sliceString(Math.max(0, from - 1), from));
    if (!text) return;
    this.editor.insertAtCaret(text);
    // Its length only: what was said never reaches the log.
    report(`dictation inserted ${text.length} characters`);
  }

  say(text) {
    if (text !== this.line.textContent) report(`dictation line ${text || "cleared"}`);
    this.line.textContent = text;
    this.line.hidden = !text;
  }
}

// The microphone at the engine's rate, each block sent as it fills.
async function microphone(send) {
  const stream = await navigator.mediaDevices.getUserMedia({audio: {channelCount: 1}});
  const context = new AudioContext({sampleRate: kRate});
  const source = context.createMediaStreamSource(stream);
  const node = context.createScriptProcessor(kBlock, 1, 1);
  node.onaudioprocess = (e) => send(e.inputBuffer.getChannelData(0));
  return {
    start() {
      source.connect(node);
      node.connect(context.destination);
    },
    close() {
      for (const track of stream.getTracks()) track.stop();
      context.close();
    },
  };
}

// The test audio's samples as the microphone would give them: a block each time one would have
// filled, then silence until closed.
function testAudio(samples, send) {
  let timer = null;
  return {
    start() {
      const began = performance.now();
      let sent = 0;
      const next = () => {
        const due = Math.floor(((performance.now() - began) * kRate) / 1000 / kBlock);
        for (; sent < due; sent++) {
          const block = new Float32Array(kBlock);
          block.set(samples.subarray(Math.min(sent * kBlock, samples.length),
                                     Math.min((sent + 1) * kBlock, samples.length)));
          send(block);
        }
        timer = setTimeout(next, ((sent + 1) * kBlock * 1000) / kRate - (performance.now() - began));
      };
      timer = setTimeout(next, (kBlock * 1000) / kRate);
    },
    close() {
      clearTimeout(timer);
    },
  };
}
