#!/usr/bin/env python3
"""A chat-completions endpoint on the loopback for the window tours.

A question is answered from the passages the program sends: the first sentence of the passage
that holds the word given with --cite, then, once the file given with --gate exists, a second
sentence from the same passage, each citing it. So a tour can see the first sentence on screen
before the second is sent. A text to tidy comes back with each line of prose begun with a
capital and ended with a full stop, which keeps every word. Every request is appended to the --log file as
one JSON line (its path, its Authorization header and its body).

usage: fake_chat_endpoint.py PORT_FILE LOG --cite WORD --gate FILE
The port is written to PORT_FILE once the endpoint listens.
"""
import argparse
import json
import os
import re
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

GATE_LIMIT_S = 60


def passages(prompt):
    """The passages of an answer prompt: [(number, body)]."""
    found = []
    for m in re.finditer(r"^\[c(\d+)\] [^\n]*\n(.*?)(?=^\[c\d+\] |^Question: )", prompt, re.M | re.S):
        found.append((int(m.group(1)), m.group(2).strip()))
    return found


def sentences(text):
    # A passage holds its context, two line feeds and its body; only the body's sentences count.
    body = text.split("\n\n", 1)[-1]
    lines = [l.strip() for l in body.splitlines() if l.strip() and not l.startswith("#")]
    return [s.strip() for s in re.split(r"(?<=[.!?])\s+", " ".join(lines)) if s.strip()]


def tidied(text):
    """Each line of prose begun with a capital and ended with a full stop; headings as they are."""
    def line(l):
        if not l.strip() or l.startswith("#"):
            return l
        l = l.rstrip()
        return l[:1].upper() + l[1:] + ("" if l[-1] in ".!?" else ".")
    return "\n".join(line(l) for l in text.split("\n"))


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def do_GET(self):
        if self.path.endswith("/models"):
            self.reply_json({"object": "list", "data": [{"id": "tour-model", "object": "model"}]})
        else:
            self.reply_json({"error": "not found"}, 404)

    def do_POST(self):
        length = int(self.headers.get("Content-Length", "0"))
        body = self.rfile.read(min(length, 1 << 22)).decode("utf-8", "replace")
        with self.server.log_lock, open(self.server.log, "a", encoding="utf-8") as log:
            log.write(json.dumps({"path": self.path, "authorization": self.headers.get("Authorization", ""),
                                  "body": body}) + "\n")
        if not self.path.endswith("/chat/completions"):
            self.reply_json({"error": "not found"}, 404)
            return
        request = json.loads(body)
        system, user = request["messages"][0]["content"], request["messages"][-1]["content"]
        self.start_stream()
        if system.startswith("You tidy"):
            self.send_text(tidied(re.sub(r"^Language: [A-Za-z]+\n\n", "", user).strip()))
        else:
            self.answer(user)
        self.event({"choices": [{"index": 0, "delta": {}, "finish_reason": "stop"}],
                    "usage": {"prompt_tokens": 100, "completion_tokens": 20}})
        self.chunk(b"data: [DONE]\n\n")
        self.chunk(b"")

    def answer(self, prompt):
        found = passages(prompt)
        cited = next((p for p in found if self.server.cite.lower() in p[1].lower()), found[0] if found else None)
        if cited is None:
            self.send_text("NOT_IN_NOTES")
            return
        number, text = cited
        said = sentences(text) or [text]
        self.send_text(f"{said[0]} [c{number}]\n")
        # The second sentence waits until the tour has seen the first.
        end = time.monotonic() + GATE_LIMIT_S
        while not os.path.exists(self.server.gate) and time.monotonic() < end:
            time.sleep(0.05)
        if len(said) > 1:
            self.send_text(f"{said[1]} [c{number}]")

    def send_text(self, text):
        # In pieces of a few words, as a model streams.
        for piece in re.findall(r"\S+\s*", text):
            self.event({"choices": [{"index": 0, "delta": {"content": piece}, "finish_reason": None}]})

    def start_stream(self):
        self.send_response(200)
        self.send_header("Content-Type", "text/event-stream")
        self.send_header("Transfer-Encoding", "chunked")
        self.end_headers()

    def event(self, payload):
        self.chunk(("data: " + json.dumps(payload) + "\n\n").encode())

    def chunk(self, data):
        self.wfile.write(b"%x\r\n%s\r\n" % (len(data), data))
        self.wfile.flush()

    def reply_json(self, payload, status=200):
        data = json.dumps(payload).encode()
        self.send_response(status)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("port_file")
    parser.add_argument("log")
    parser.add_argument("--cite", required=True)
    parser.add_argument("--gate", required=True)
    args = parser.parse_args()
    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    server.log, server.log_lock = args.log, threading.Lock()
    server.cite, server.gate = args.cite, args.gate
    with open(args.port_file + ".tmp", "w", encoding="utf-8") as f:
        f.write(str(server.server_address[1]))
    os.replace(args.port_file + ".tmp", args.port_file)
    server.serve_forever()


if __name__ == "__main__":
    sys.exit(main())
