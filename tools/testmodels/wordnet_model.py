#!/usr/bin/python3
"""Writes a 256-wide word model made from WordNet (Debian's wordnet-base), the honest stand-in for
a real sentence embedder when search by meaning is measured.

Written as the two folders of a model folder that tavry-search-eval takes:
  embedder/wordnet.onnx  last_hidden_state = Cast(Gather(E, input_ids)), E a float16 table of
                         one row per vocabulary token, beside attention_mask and token_type_ids
                         (not read); the embedder mean-pools it: a text's vector is the mean of
                         its words' rows
  embedder/vocab.txt     its WordPiece vocabulary, one token a line
  embedder/prefixes.txt  two empty lines: the model wants no query or passage prefix
  static/static.bin      the same words as a "TAVRYST1" table (see src/embed/static_table.h)
  static/tokenizer.json  the vocabulary as a WordPiece tokenizer.json

With --dims N the rows are N wide. With --common only the words of senses WordNet saw tagged are
kept, which makes a table small enough to serve, and the embedder also gets embedder/model.onnx and
embedder/tokenizer.json as the program opens a sentence embedder: the same table under a Unigram
tokenizer.json (each word a piece "▁word", the suffixes pieces of their own, function words and
punctuation pieces with zero rows), where "query" and "passage" read as nothing, as the
instructions "query: " and "passage: " the program puts in front of its texts.

Each synset is a fixed pseudo-random vector of +1 and -1 seeded by its part of speech and offset.
A word's row is the sum of its synsets weighted by sense rank (1, 1/2, 1/3, ... in WordNet's
order of frequency), each part of speech weighted by how often its senses were tagged; the
embedder's rows also take half of each synset's hypernyms, so that "spaniel" leans towards "dog".
Rows are scaled to unit length and given one common component of length 0.6, so that a query of
four words against a note of fifteen unrelated ones scores about 0.7, where a real embedder's
unrelated pairs fall; texts sharing senses score higher, though a sum of words seldom reaches
0.85. Function words and punctuation get zero rows.

Usage: wordnet_model.py WORDNET_DIR OUT_DIR [--dims N] [--common]
"""
import argparse
import json
import os
import re
import struct

import numpy
import onnx
from onnx import TensorProto, helper, numpy_helper

DIMS = 256
COMMON = 0.6
HYPERNYM = 0.5
POS = {"noun": "n", "verb": "v", "adj": "a", "adv": "r"}
SPECIAL = ["[PAD]", "[UNK]", "[CLS]", "[SEP]"]
# Word pieces for the inflections spelled out nowhere: "walked" is "walk" "##ed".
SUFFIXES = ["##s", "##es", "##ed", "##d", "##ing", "##er", "##ers", "##ly", "##ness"]
STOP = set("""a about above after again against all am an and any are as at be because been before
being below between both but by can could did do does doing down during each few for from further
had has have having he her here hers herself him himself his how i if in into is it its itself
just me more most my myself no nor not now of off on once only or other our ours ourselves out
over own same she should so some such than that the their theirs them themselves then there these
they this those through to too under until up very was we were what when where which while who
whom why will with would you your yours yourself yourselves""".split())
WORD = re.compile(r"^[a-z]+$")
PUNCTUATION = list(".,:;!?'\"()[]-/")
PREFIX_WORDS = {"query", "passage"}


def synset_vector(pos, offset):
    seed = int(offset) * 4 + "nvar".index(pos)
    bits = numpy.random.default_rng(seed).integers(0, 2, DIMS, dtype=numpy.int8)
    return bits.astype(numpy.float32) * 2 - 1


def read_hypernyms(wordnet, pos):
    """Offset -> the offsets of its hypernyms, from data.<pos>."""
    out = {}
    with open(os.path.join(wordnet, "data." + pos), encoding="latin-1") as f:
        for line in f:
            if line.startswith(" "):
                continue
            fields = line.split()
            words = int(fields[3], 16)
            at = 4 + 2 * words
            pointers = int(fields[at])
            hyper = []
            for i in range(pointers):
                symbol, target, target_pos = fields[at + 1 + 4 * i: at + 4 + 4 * i]
                if symbol in ("@", "@i"):
                    hyper.append((target_pos.replace("s", "a"), target))
            out[fields[0]] = hyper
    return out


def read_index(wordnet, pos, common):
    """Lemma -> (tagged sense count, synset offsets in order of frequency); with `common` only the
    lemmas with a tagged sense."""
    out = {}
    with open(os.path.join(wordnet, "index." + pos), encoding="latin-1") as f:
        for line in f:
            if line.startswith(" "):
                continue
            fields = line.split()
            lemma = fields[0]
            if not WORD.match(lemma) or lemma in STOP:
                continue
            synsets = int(fields[2])
            pointers = int(fields[3])
            tagged = int(fields[5 + pointers])
            if common and tagged == 0:
                continue
            out[lemma] = (tagged, fields[6 + pointers: 6 + pointers + synsets])
    return out


def read_exceptions(wordnet, pos):
    """Inflected form -> its lemmas, from <pos>.exc."""
    out = {}
    with open(os.path.join(wordnet, pos + ".exc"), encoding="latin-1") as f:
        for line in f:
            fields = line.split()
            if len(fields) >= 2 and WORD.match(fields[0]):
                out.setdefault(fields[0], []).extend(fields[1:])
    return out


def regular_forms(lemma, pos):
    """The regular inflections that WordPiece's suffix pieces would cut wrongly."""
    forms = []
    if pos in ("noun", "verb"):
        if lemma.endswith("y") and len(lemma) > 2 and lemma[-2] not in "aeiou":
            forms.append(lemma[:-1] + "ies")
        elif lemma.endswith(("s", "x", "z", "ch", "sh")):
            forms.append(lemma + "es")
        else:
            forms.append(lemma + "s")
    if pos == "verb":
        if lemma.endswith("e"):
            forms += [lemma + "d", lemma[:-1] + "ing"]
        elif lemma.endswith("y") and len(lemma) > 2 and lemma[-2] not in "aeiou":
            forms += [lemma[:-1] + "ied", lemma + "ing"]
        else:
            forms += [lemma + "ed", lemma + "ing"]
            if (len(lemma) >= 3 and lemma[-1] not in "aeiouwxy" and lemma[-2] in "aeiou" and
                    lemma[-3] not in "aeiou"):
                forms += [lemma + lemma[-1] + "ed", lemma + lemma[-1] + "ing"]
    return forms


def write_unigram(path, tokens):
    """tokens as a Unigram tokenizer.json, ids in the table's order, then the pieces read as
    nothing: function words and punctuation. Returns how many such pieces were added."""
    special = {"[PAD]": "<pad>", "[UNK]": "<unk>", "[CLS]": "<s>", "[SEP]": "</s>"}
    vocab = []
    for t in tokens:
        if t in special:
            vocab.append([special[t], 0.0])
        elif t.startswith("##"):
            vocab.append([t[2:], -2.0])
        else:
            vocab.append(["\u2581" + t, -1.0])
    extra = [["\u2581" + w, -1.0] for w in sorted(STOP)] + [[p, -1.0] for p in PUNCTUATION]
    extra.append(["\u2581", -3.0])
    with open(path, "w") as f:
        json.dump({"added_tokens": [{"id": 2, "content": "<s>"}, {"id": 3, "content": "</s>"}],
                   "model": {"type": "Unigram", "unk_id": 1, "vocab": vocab + extra}}, f)
    return len(extra)


def main(wordnet, out, dims, common_only):
    global DIMS
    DIMS = dims
    embedder_dir = os.path.join(out, "embedder")
    static_dir = os.path.join(out, "static")
    os.makedirs(embedder_dir, exist_ok=True)
    os.makedirs(static_dir, exist_ok=True)
    index = {pos: read_index(wordnet, pos, common_only) for pos in POS}
    hypernyms = {}
    for pos in POS:
        for offset, hyper in read_hypernyms(wordnet, pos).items():
            hypernyms[(POS[pos], offset)] = hyper

    # Every form and the lemmas (by part of speech) it reads as.
    forms = {}
    for pos, lemmas in index.items():
        for lemma in lemmas:
            forms.setdefault(lemma, set()).add((pos, lemma))
            # Rarer words' inflections are cut into the lemma and a suffix piece.
            for form in regular_forms(lemma, pos) if lemmas[lemma][0] > 0 else []:
                if WORD.match(form) and form not in STOP:
                    forms.setdefault(form, set()).add((pos, lemma))
        for form, bases in read_exceptions(wordnet, pos).items():
            for base in bases:
                if base in lemmas and form not in STOP:
                    forms.setdefault(form, set()).add((pos, base))

    cache = {}

    def vector(pos, offset):
        key = (pos, offset)
        if key not in cache:
            cache[key] = synset_vector(pos, offset)
        return cache[key]

    def row(entries, with_hypernyms):
        total = numpy.zeros(DIMS, dtype=numpy.float32)
        for pos, lemma in sorted(entries):
            tagged, synsets = index[pos][lemma]
            part = numpy.zeros(DIMS, dtype=numpy.float32)
            for rank, offset in enumerate(synsets):
                p = POS[pos]
                v = vector(p, offset).copy()
                if with_hypernyms:
                    for hp, ho in hypernyms.get((p, offset), []):
                        v += HYPERNYM * vector(hp, ho)
                part += v / (rank + 1)
            norm = numpy.linalg.norm(part)
            if norm > 0:
                total += part / norm * (tagged + 1)
        norm = numpy.linalg.norm(total)
        return total / norm if norm > 0 else total

    common = synset_vector("n", 0) / numpy.sqrt(DIMS) * COMMON
    tokens = SPECIAL + SUFFIXES + sorted(forms)
    embed = numpy.zeros((len(tokens), DIMS), dtype=numpy.float32)
    static = numpy.zeros((len(tokens), DIMS), dtype=numpy.float32)
    first = len(SPECIAL) + len(SUFFIXES)
    for i, form in enumerate(tokens[first:], start=first):
        embed[i] = row(forms[form], True) + common
        static[i] = row(forms[form], False) + common

    with open(os.path.join(embedder_dir, "vocab.txt"), "w") as f:
        f.write("".join(t + "\n" for t in tokens))
    with open(os.path.join(embedder_dir, "prefixes.txt"), "w") as f:
        f.write("\n\n")
    with open(os.path.join(static_dir, "tokenizer.json"), "w") as f:
        json.dump({"model": {"type": "WordPiece", "unk_token": "[UNK]",
                             "vocab": {t: i for i, t in enumerate(tokens)}}}, f)

    scales = numpy.abs(static).max(axis=1) / 127
    scales[scales == 0] = 1
    quantised = numpy.round(static / scales[:, None]).astype(numpy.int8)
    with open(os.path.join(static_dir, "static.bin"), "wb") as f:
        f.write(b"TAVRYST1" + struct.pack("<II", len(tokens), DIMS))
        f.write(quantised.tobytes())
        f.write(scales.astype("<f4").tobytes())

    if common_only:
        for i, t in enumerate(tokens):
            if t in PREFIX_WORDS:
                embed[i] = 0
        added = write_unigram(os.path.join(embedder_dir, "tokenizer.json"), tokens)
        embed = numpy.concatenate([embed, numpy.zeros((added, DIMS), dtype=numpy.float32)])
    table = numpy_helper.from_array(embed.astype(numpy.float16), "e")
    ins = [helper.make_tensor_value_info(n, TensorProto.INT64, ["batch", "seq"])
           for n in ("input_ids", "attention_mask", "token_type_ids")]
    hid = helper.make_tensor_value_info("last_hidden_state", TensorProto.FLOAT,
                                        ["batch", "seq", DIMS])
    g = helper.make_graph([helper.make_node("Gather", ["e", "input_ids"], ["rows"]),
                           helper.make_node("Cast", ["rows"], ["last_hidden_state"],
                                            to=TensorProto.FLOAT)],
                          "wordnet", ins, [hid], initializer=[table])
    model = helper.make_model(g, opset_imports=[helper.make_opsetid("", 13)])
    model.ir_version = 8
    onnx.checker.check_model(model)
    onnx.save(model, os.path.join(embedder_dir, "wordnet.onnx"))


if __name__ == "__main__":
    args = argparse.ArgumentParser()
    args.add_argument("wordnet")
    args.add_argument("out")
    args.add_argument("--dims", type=int, default=DIMS)
    args.add_argument("--common", action="store_true")
    a = args.parse_args()
    main(a.wordnet, a.out, a.dims, a.common)
