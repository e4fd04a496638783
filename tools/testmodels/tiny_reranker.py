#!/usr/bin/python3
"""Writes the tokenizer.json and head.bin that make reranker.onnx (see make_models.py) a whole
re-ranker as the program opens one: a Unigram vocabulary of a few letters and a head of width 2
whose score is tanh(0.01 x the first token's first value), the masked mean of the pair's ids.

Usage: tiny_reranker.py OUT_DIR
"""
import json
import os
import struct
import sys


def main(out):
    os.makedirs(out, exist_ok=True)
    vocab = [["<s>", 0], ["<pad>", 0], ["</s>", 0], ["<unk>", 0], ["\u2581", -1], ["a", -1],
             ["b", -1.5], ["c", -2], ["\u2581a", -1.2]]
    with open(os.path.join(out, "tokenizer.json"), "w") as f:
        json.dump({"added_tokens": [{"id": 0, "content": "<s>"}, {"id": 2, "content": "</s>"}],
                   "model": {"type": "Unigram", "unk_id": 3, "vocab": vocab}}, f)
    head = b"TAVRYRH1" + struct.pack("<I", 2)
    head += struct.pack("<9f", 0.01, 0, 0, 0, 0, 0, 1, 0, 0)
    with open(os.path.join(out, "head.bin"), "wb") as f:
        f.write(head)


if __name__ == "__main__":
    main(sys.argv[1])
