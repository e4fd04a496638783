// Streams one answer and lists the models through the official OpenAI client, against the base URL
// given as the first argument, and prints what it received as one JSON line.
import OpenAI from "openai";

const client = new OpenAI({ baseURL: process.argv[2], apiKey: "sk-check", maxRetries: 0 });
const texts = [];
let finish = null;
let usage = null;
const stream = await client.chat.completions.create({
  model: "check-model",
  messages: [{ role: "user", content: "hi" }],
  stream: true,
  stream_options: { include_usage: true },
});
for await (const chunk of stream) {
  for (const choice of chunk.choices) {
    if (choice.delta?.content) texts.push(choice.delta.content);
    if (choice.finish_reason) finish = choice.finish_reason;
  }
  if (chunk.usage) usage = chunk.usage;
}
const models = [];
for await (const model of client.models.list()) models.push(model.id);
console.log(JSON.stringify({ texts, finish, usage, models }));
