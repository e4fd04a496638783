#!/usr/bin/python3
"""Writes the text reader's model files for the tests and the demo, with Debian's python3-onnx.

  python3 ocr_models.py DET.onnx REC.onnx KEYS.txt OUT

  OUT/det.onnx       the detector as given
  OUT/rec.onnx       the recogniser with the key list (one entry a line) as its "character"
                     metadata, so the files alone say which characters can be read
  OUT/tiny_det.onnx  map[0, 0] = the mean of the three planes ([1, 3, h, w] -> [1, 1, h, w])
  OUT/tiny_rec.onnx  x [n, 3, 48, w] reshaped to [n, 48 w, 3], with the list "a\\nb"
  OUT/flat_rec.onnx  the same input flattened to [n, 144 w]: a 2-D output, with the list
  OUT/one_rec.onnx   the same input reshaped to [1, 144 n w, 1]: one strip whatever n, with the list
  OUT/bare_rec.onnx  tiny_rec without any metadata
"""
import os
import shutil
import sys

import numpy
import onnx
from onnx import TensorProto, helper, numpy_helper

OPSET = [helper.make_opsetid("", 13)]


def save(model, path):
    model.ir_version = 8
    onnx.checker.check_model(model)
    onnx.save(model, path)


def recogniser(name, shape, chars):
    x = helper.make_tensor_value_info("x", TensorProto.FLOAT, ["n", 3, 48, "w"])
    y = helper.make_tensor_value_info("y", TensorProto.FLOAT, ["a", "b", "c"])
    dims = numpy_helper.from_array(numpy.array(shape, dtype=numpy.int64), "shape")
    g = helper.make_graph([helper.make_node("Reshape", ["x", "shape"], ["y"])], name, [x], [y],
                          initializer=[dims])
    m = helper.make_model(g, opset_imports=OPSET)
    if chars is not None:
        helper.set_model_props(m, {"character": chars})
    return m


def flat_recogniser(chars):
    x = helper.make_tensor_value_info("x", TensorProto.FLOAT, ["n", 3, 48, "w"])
    y = helper.make_tensor_value_info("y", TensorProto.FLOAT, ["n", "k"])
    g = helper.make_graph([helper.make_node("Flatten", ["x"], ["y"], axis=1)], "flat", [x], [y])
    m = helper.make_model(g, opset_imports=OPSET)
    helper.set_model_props(m, {"character": chars})
    return m


def tiny_detector():
    x = helper.make_tensor_value_info("x", TensorProto.FLOAT, [1, 3, "h", "w"])
    y = helper.make_tensor_value_info("y", TensorProto.FLOAT, [1, 1, "h", "w"])
    node = helper.make_node("ReduceMean", ["x"], ["y"], axes=[1], keepdims=1)
    g = helper.make_graph([node], "tiny_det", [x], [y])
    return helper.make_model(g, opset_imports=OPSET)


def main(det, rec, keys, out):
    os.makedirs(out, exist_ok=True)
    shutil.copyfile(det, os.path.join(out, "det.onnx"))
    with open(keys, encoding="utf-8") as f:
        chars = f.read().rstrip("\n")
    if not chars:
        sys.exit("ocr_models.py: the key list is empty")
    model = onnx.load(rec)
    helper.set_model_props(model, {"character": chars})
    onnx.save(model, os.path.join(out, "rec.onnx"))

    save(tiny_detector(), os.path.join(out, "tiny_det.onnx"))
    save(recogniser("tiny_rec", [0, -1, 3], "a\nb"), os.path.join(out, "tiny_rec.onnx"))
    save(flat_recogniser("a\nb"), os.path.join(out, "flat_rec.onnx"))
    save(recogniser("one_rec", [1, -1, 1], "a\nb"), os.path.join(out, "one_rec.onnx"))
    save(recogniser("bare_rec", [0, -1, 3], None), os.path.join(out, "bare_rec.onnx"))


if __name__ == "__main__":
    if len(sys.argv) != 5:
        sys.exit("usage: ocr_models.py DET.onnx REC.onnx KEYS.txt OUT")
    main(*sys.argv[1:])
