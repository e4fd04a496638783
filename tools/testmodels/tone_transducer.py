#!/usr/bin/python3
"""Writes a tiny token-and-duration transducer that reads tones, with Debian's python3-onnx:
python3 tone_transducer.py OUT_DIR

  encoder.onnx  audio_signal [1, 64, T] (normalised log-mel features) and length [1] to
                outputs [1, 8, ceil(T / 2)]: the mean of each group of 8 mel bins (8 bands),
                every second frame; encoded_lengths = ceil(length / 2)
  decoder.onnx  the prediction network: its output is a one-hot [1, 1, V] of the last token;
                target length and both states [1, 1, 4] pass through
  joiner.onnx   [1, 1, 1, V + 5]: band k's token scores the band's value minus 10 times its
                place in the one-hot, the blank a fixed threshold, other tokens -100; five
                duration scores that always choose 1
  tokens.txt    <unk>, the eight band tokens "▁do" … "▁octave", <blk>
  tones.txt     the centre frequency of each band in Hz, one a line

A tone at band k's centre makes that band stand out after normalisation, so its token is emitted
once (the one-hot holds it back while the tone lasts) and the next tone's token follows.
"""
import math
import os
import sys

import numpy
import onnx
from onnx import TensorProto, helper, numpy_helper

OPSET = [helper.make_opsetid("", 13)]
FEAT, BANDS, HIDDEN, DURATIONS = 64, 8, 4, 5
WORDS = ["do", "re", "mi", "fa", "sol", "la", "ti", "octave"]
V = len(WORDS) + 2  # <unk>, the words, <blk>
BLANK = V - 1
THRESHOLD = 1.4


def save(model, path, meta=None):
    model.ir_version = 8
    if meta:
        helper.set_model_props(model, meta)
    onnx.checker.check_model(model)
    onnx.save(model, path)


def const(name, array):
    return numpy_helper.from_array(numpy.asarray(array), name)


def encoder(path):
    x = helper.make_tensor_value_info("audio_signal", TensorProto.FLOAT, [1, FEAT, "T"])
    n = helper.make_tensor_value_info("length", TensorProto.INT64, [1])
    y = helper.make_tensor_value_info("outputs", TensorProto.FLOAT, [1, BANDS, "U"])
    m = helper.make_tensor_value_info("encoded_lengths", TensorProto.INT64, [1])
    nodes = [
        helper.make_node("Reshape", ["audio_signal", "groups"], ["grouped"]),
        helper.make_node("ReduceMean", ["grouped"], ["bands"], axes=[2], keepdims=0),
        helper.make_node("Slice", ["bands", "starts", "ends", "axes", "steps"], ["outputs"]),
        helper.make_node("Add", ["length", "one"], ["length1"]),
        helper.make_node("Div", ["length1", "two"], ["encoded_lengths"]),
    ]
    init = [const("groups", numpy.array([1, BANDS, FEAT // BANDS, -1], numpy.int64)),
            const("starts", numpy.array([0], numpy.int64)),
            const("ends", numpy.array([2**62], numpy.int64)),
            const("axes", numpy.array([2], numpy.int64)),
            const("steps", numpy.array([2], numpy.int64)),
            const("one", numpy.array([1], numpy.int64)),
            const("two", numpy.array([2], numpy.int64))]
    g = helper.make_graph(nodes, "encoder", [x, n], [y, m], initializer=init)
    save(helper.make_model(g, opset_imports=OPSET), path,
         {"feat_dim": str(FEAT), "pred_rnn_layers": "1", "pred_hidden": str(HIDDEN),
          "vocab_size": str(V - 1), "normalize_type": "per_feature"})


def decoder(path):
    ins = [helper.make_tensor_value_info("targets", TensorProto.INT32, [1, 1]),
           helper.make_tensor_value_info("target_length", TensorProto.INT32, [1]),
           helper.make_tensor_value_info("states.1", TensorProto.FLOAT, [1, 1, HIDDEN]),
           helper.make_tensor_value_info("onnx::Slice_3", TensorProto.FLOAT, [1, 1, HIDDEN])]
    outs = [helper.make_tensor_value_info("outputs", TensorProto.FLOAT, [1, 1, V]),
            helper.make_tensor_value_info("prednet_lengths", TensorProto.INT32, [1]),
            helper.make_tensor_value_info("states", TensorProto.FLOAT, [1, 1, HIDDEN]),
            helper.make_tensor_value_info("162", TensorProto.FLOAT, [1, 1, HIDDEN])]
    nodes = [helper.make_node("Equal", ["targets", "ids"], ["is_last"]),
             helper.make_node("Cast", ["is_last"], ["flat"], to=TensorProto.FLOAT),
             helper.make_node("Reshape", ["flat", "shape3"], ["outputs"]),
             helper.make_node("Identity", ["target_length"], ["prednet_lengths"]),
             helper.make_node("Identity", ["states.1"], ["states"]),
             helper.make_node("Identity", ["onnx::Slice_3"], ["162"])]
    init = [const("ids", numpy.arange(V, dtype=numpy.int32)),
            const("shape3", numpy.array([1, 1, V], numpy.int64))]
    g = helper.make_graph(nodes, "decoder", ins, outs, initializer=init)
    save(helper.make_model(g, opset_imports=OPSET), path)


def joiner(path):
    ins = [helper.make_tensor_value_info("encoder_outputs", TensorProto.FLOAT, [1, BANDS, 1]),
           helper.make_tensor_value_info("decoder_outputs", TensorProto.FLOAT, [1, 1, V])]
    out = helper.make_tensor_value_info("outputs", TensorProto.FLOAT, [1, 1, 1, V + DURATIONS])
    w = numpy.zeros((BANDS, V), numpy.float32)
    bias = numpy.full(V, -100, numpy.float32)
    for k in range(BANDS):
        w[k, k + 1] = 1
        bias[k + 1] = 0
    bias[BLANK] = THRESHOLD
    # The start of an utterance predicts from the blank, which must stay free to win.
    hold = numpy.zeros(V, numpy.float32)
    hold[1:BANDS + 1] = 10
    durations = numpy.zeros((1, DURATIONS), numpy.float32)
    durations[0, 1] = 1
    nodes = [helper.make_node("Reshape", ["encoder_outputs", "row_b"], ["frame"]),
             helper.make_node("MatMul", ["frame", "w"], ["scored"]),
             helper.make_node("Add", ["scored", "bias"], ["biased"]),
             helper.make_node("Reshape", ["decoder_outputs", "row_v"], ["last"]),
             helper.make_node("Mul", ["last", "hold"], ["held"]),
             helper.make_node("Sub", ["biased", "held"], ["tokens"]),
             helper.make_node("Concat", ["tokens", "durations"], ["flat"], axis=1),
             helper.make_node("Reshape", ["flat", "shape4"], ["outputs"])]
    init = [const("row_b", numpy.array([1, BANDS], numpy.int64)),
            const("row_v", numpy.array([1, V], numpy.int64)),
            const("shape4", numpy.array([1, 1, 1, V + DURATIONS], numpy.int64)),
            const("w", w), const("bias", bias), const("hold", hold),
            const("durations", durations)]
    g = helper.make_graph(nodes, "joiner", ins, [out], initializer=init)
    save(helper.make_model(g, opset_imports=OPSET), path)


# Slaney's mel scale, as the features place their triangles: FEAT bins from 0 to 7600 Hz.
def mel(f):
    return 3 * f / 200 if f <= 1000 else 15 + 27 * math.log(f / 1000) / math.log(6.4)


def hz(m):
    return 200 * m / 3 if m <= 15 else 1000 * math.exp(math.log(6.4) * (m - 15) / 27)


def band_centres():
    step = mel(7600) / (FEAT + 1)
    per = FEAT // BANDS
    # Band k covers the triangles centred on mel (k·per + 1 … k·per + per) · step.
    return [hz((k * per + (per + 1) / 2) * step) for k in range(BANDS)]


def main(out):
    os.makedirs(out, exist_ok=True)
    encoder(os.path.join(out, "encoder.onnx"))
    decoder(os.path.join(out, "decoder.onnx"))
    joiner(os.path.join(out, "joiner.onnx"))
    with open(os.path.join(out, "tokens.txt"), "w", encoding="utf-8") as f:
        f.write("<unk> 0\n")
        for i, w in enumerate(WORDS):
            f.write("\u2581%s %d\n" % (w, i + 1))
        f.write("<blk> %d\n" % BLANK)
    with open(os.path.join(out, "tones.txt"), "w") as f:
        for c in band_centres():
            f.write("%.1f\n" % c)


if __name__ == "__main__":
    main(sys.argv[1])
