// A test MCP client for the agent door, on the protocol's own SDK.
//
//   node mcpclient.js --socket PATH --token TOKEN [--run LABEL] STEPS.json
//   node mcpclient.js --stdio STEPS.json -- COMMAND ARGS...
//
// Streamable HTTP goes over the Unix socket (undici's Agent as the transport's fetch, host
// "tavry"); stdio starts COMMAND. STEPS.json is a list of steps, each {"do": what, ...}:
// "tools", "call" (name, arguments), "read" (uri), "prompt" (name), "prompts", "resources",
// "ping", "notify" (method). Each step prints one line: {"step": i, "result": ...} or
// {"step": i, "error": message, "code": code}. Connecting (initialize) is step 0.
import { readFileSync } from "node:fs";
import { Client } from "@modelcontextprotocol/sdk/client/index.js";
import { StreamableHTTPClientTransport } from "@modelcontextprotocol/sdk/client/streamableHttp.js";
import { StdioClientTransport } from "@modelcontextprotocol/sdk/client/stdio.js";
import { Agent, fetch as undiciFetch } from "undici";

function parseArgs(argv) {
  const o = { socket: "", token: "", run: "", stdio: false, steps: "", command: [] };
  for (let i = 0; i < argv.length; i++) {
    const a = argv[i];
    if (a === "--") { o.command = argv.slice(i + 1); break; }
    if (a === "--socket") o.socket = argv[++i];
    else if (a === "--token") o.token = argv[++i];
    else if (a === "--run") o.run = argv[++i];
    else if (a === "--stdio") o.stdio = true;
    else o.steps = a;
  }
  return o;
}

function transportOf(o) {
  if (o.stdio) {
    return new StdioClientTransport({ command: o.command[0], args: o.command.slice(1), stderr: "inherit" });
  }
  const dispatcher = new Agent({ connect: { socketPath: o.socket } });
  const headers = { Authorization: `Bearer ${o.token}` };
  if (o.run) headers["X-Tavry-Run"] = o.run;
  return new StreamableHTTPClientTransport(new URL("http://tavry/mcp"), {
    fetch: (url, init) => undiciFetch(url, { ...init, dispatcher }),
    requestInit: { headers },
  });
}

function print(line) {
  process.stdout.write(JSON.stringify(line) + "\n");
}

function failure(step, e) {
  return { step, error: String(e && e.message ? e.message : e), code: e && e.code !== undefined ? e.code : null };
}

async function runStep(client, s) {
  switch (s.do) {
    case "tools": return client.listTools();
    case "call": return client.callTool({ name: s.name, arguments: s.arguments || {} });
    case "read": return client.readResource({ uri: s.uri });
    case "prompt": return client.getPrompt({ name: s.name });
    case "prompts": return client.listPrompts();
    case "resources": return client.listResources();
    case "ping": return client.ping();
    case "notify": await client.notification({ method: s.method }); return {};
    default: throw new Error(`no step ${JSON.stringify(s.do)}`);
  }
}

async function main() {
  const o = parseArgs(process.argv.slice(2));
  const steps = JSON.parse(readFileSync(o.steps, "utf8"));
  const client = new Client({ name: "tavry-mcpclient", version: "1.0.0" });
  try {
    await client.connect(transportOf(o));
    print({ step: 0, result: { server: client.getServerVersion(), instructions: client.getInstructions() } });
  } catch (e) {
    print(failure(0, e));
    process.exit(1);
  }
  for (let i = 0; i < steps.length; i++) {
    try {
      print({ step: i + 1, result: await runStep(client, steps[i]) });
    } catch (e) {
      print(failure(i + 1, e));
    }
  }
  await client.close();
}

main().catch((e) => { print(failure(-1, e)); process.exit(1); });
