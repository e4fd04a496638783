#!/usr/bin/env python3
"""Fixes the sample-rate input of Silero VAD v5 at 16000, leaving the two inputs the program binds
(samples with context, state): python3 silero_vad.py IN.onnx OUT.onnx"""
import sys

import numpy
import onnx
from onnx import numpy_helper


def main(src, dst):
    model = onnx.load(src)
    graph = model.graph
    kept = [i for i in graph.input if i.name != "sr"]
    if len(kept) != 2:
        sys.exit("silero_vad.py: the model has no sr input beside two others")
    del graph.input[:]
    graph.input.extend(kept)
    graph.initializer.append(numpy_helper.from_array(numpy.array(16000, dtype=numpy.int64), "sr"))
    onnx.checker.check_model(model)
    onnx.save(model, dst)


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
