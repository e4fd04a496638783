#!/usr/bin/python3
"""Writes the small ONNX models the ortsession tests open, with Debian's python3-onnx (IR 8).

  metadata.onnx  Identity of x (float, [-1, 3]) with two custom metadata entries
  plain.onnx     y = x + x (float, [batch, 4]), no metadata
  matrix.onnx    y = x · W (x float [2, 3], W a fixed 3 × 2 table), a 2-D output
  table.onnx     rows = Gather(T, ids), T a 100 MB table of 25,000 × 1,000 floats with
                 T[r][k] = r / 2 + k (exact in single precision)
  embedder.onnx  last_hidden_state = Gather(E, input_ids), E[v][k] = 10 v + k (16 × 4), beside
                 attention_mask and token_type_ids, which it does not read
  extra.onnx     the same table, but its inputs are input_ids and pixel_mask
  reranker.onnx  last_hidden_state[b, t] = (the masked mean of the sequence's input ids, its
                 position id), from input_ids, attention_mask, token_type_ids, position_ids

The tests compute the expected outputs from the same tables.
"""
import os
import sys

import numpy
import onnx
from onnx import TensorProto, helper, numpy_helper

OPSET = [helper.make_opsetid("", 13)]


def save(model, path):
    model.ir_version = 8
    onnx.checker.check_model(model)
    onnx.save(model, path)


def main(out):
    os.makedirs(out, exist_ok=True)
    x = helper.make_tensor_value_info("x", TensorProto.FLOAT, [None, 3])
    y = helper.make_tensor_value_info("y", TensorProto.FLOAT, [None, 3])
    g = helper.make_graph([helper.make_node("Identity", ["x"], ["y"])], "metadata", [x], [y])
    m = helper.make_model(g, opset_imports=OPSET)
    helper.set_model_props(m, {"charset": "abc", "feature_size": "80"})
    save(m, os.path.join(out, "metadata.onnx"))

    x = helper.make_tensor_value_info("x", TensorProto.FLOAT, ["batch", 4])
    y = helper.make_tensor_value_info("y", TensorProto.FLOAT, ["batch", 4])
    g = helper.make_graph([helper.make_node("Add", ["x", "x"], ["y"])], "plain", [x], [y])
    save(helper.make_model(g, opset_imports=OPSET), os.path.join(out, "plain.onnx"))

    x = helper.make_tensor_value_info("x", TensorProto.FLOAT, [2, 3])
    y = helper.make_tensor_value_info("y", TensorProto.FLOAT, [2, 2])
    w = helper.make_tensor("w", TensorProto.FLOAT, [3, 2], [1, 2, 3, 4, 5, 6])
    g = helper.make_graph([helper.make_node("MatMul", ["x", "w"], ["y"])], "matrix", [x], [y],
                          initializer=[w])
    save(helper.make_model(g, opset_imports=OPSET), os.path.join(out, "matrix.onnx"))

    rows, dims = 25000, 1000
    table = (numpy.arange(rows, dtype=numpy.float32)[:, None] / 2 +
             numpy.arange(dims, dtype=numpy.float32)[None, :])
    ids = helper.make_tensor_value_info("ids", TensorProto.INT64, [None])
    out_rows = helper.make_tensor_value_info("rows", TensorProto.FLOAT, [None, dims])
    t = numpy_helper.from_array(table, "t")
    g = helper.make_graph([helper.make_node("Gather", ["t", "ids"], ["rows"])], "table", [ids],
                          [out_rows], initializer=[t])
    save(helper.make_model(g, opset_imports=OPSET), os.path.join(out, "table.onnx"))

    emb = numpy_helper.from_array(
        (numpy.arange(16, dtype=numpy.float32)[:, None] * 10 +
         numpy.arange(4, dtype=numpy.float32)[None, :]), "e")
    for name, extra in (("embedder", ["attention_mask", "token_type_ids"]), ("extra", ["pixel_mask"])):
        ins = [helper.make_tensor_value_info("input_ids", TensorProto.INT64, ["batch", "seq"])]
        ins += [helper.make_tensor_value_info(n, TensorProto.INT64, ["batch", "seq"]) for n in extra]
        hid = helper.make_tensor_value_info("last_hidden_state", TensorProto.FLOAT,
                                            ["batch", "seq", 4])
        g = helper.make_graph([helper.make_node("Gather", ["e", "input_ids"], ["last_hidden_state"])],
                              name, ins, [hid], initializer=[emb])
        save(helper.make_model(g, opset_imports=OPSET), os.path.join(out, name + ".onnx"))

    seq = ["batch", "seq"]
    ins = [helper.make_tensor_value_info(n, TensorProto.INT64, seq)
           for n in ("input_ids", "attention_mask", "token_type_ids", "position_ids")]
    hid = helper.make_tensor_value_info("last_hidden_state", TensorProto.FLOAT, ["batch", "seq", 2])
    one = numpy_helper.from_array(numpy.array([1], dtype=numpy.int64), "one")
    two = numpy_helper.from_array(numpy.array([2], dtype=numpy.int64), "two")
    f = TensorProto.FLOAT
    nodes = [
        helper.make_node("Cast", ["input_ids"], ["ids_f"], to=f),
        helper.make_node("Cast", ["attention_mask"], ["mask_f"], to=f),
        helper.make_node("Cast", ["position_ids"], ["pos_f"], to=f),
        helper.make_node("Mul", ["ids_f", "mask_f"], ["masked"]),
        helper.make_node("ReduceSum", ["masked", "one"], ["id_sum"], keepdims=1),
        helper.make_node("ReduceSum", ["mask_f", "one"], ["count"], keepdims=1),
        helper.make_node("Div", ["id_sum", "count"], ["mean"]),
        helper.make_node("Mul", ["mask_f", "zero_f"], ["zeros"]),
        helper.make_node("Add", ["zeros", "mean"], ["mean_row"]),
        helper.make_node("Unsqueeze", ["mean_row", "two"], ["mean_col"]),
        helper.make_node("Unsqueeze", ["pos_f", "two"], ["pos_col"]),
        helper.make_node("Concat", ["mean_col", "pos_col"], ["last_hidden_state"], axis=2),
    ]
    zero_f = numpy_helper.from_array(numpy.array([0], dtype=numpy.float32), "zero_f")
    g = helper.make_graph(nodes, "reranker", ins, [hid], initializer=[one, two, zero_f])
    save(helper.make_model(g, opset_imports=OPSET), os.path.join(out, "reranker.onnx"))

    # Two inputs and one output of each element kind, a uint8 one among them.
    a = helper.make_tensor_value_info("a", TensorProto.FLOAT, [None])
    b = helper.make_tensor_value_info("b", TensorProto.INT32, [None])
    outs = [helper.make_tensor_value_info("f", TensorProto.FLOAT, [None]),
            helper.make_tensor_value_info("i", TensorProto.INT32, [None]),
            helper.make_tensor_value_info("u", TensorProto.UINT8, [None]),
            helper.make_tensor_value_info("l", TensorProto.INT64, [None])]
    nodes = [helper.make_node("Add", ["a", "a"], ["f"]),
             helper.make_node("Add", ["b", "b"], ["i"]),
             helper.make_node("Cast", ["a"], ["u"], to=TensorProto.UINT8),
             helper.make_node("Cast", ["b"], ["l"], to=TensorProto.INT64)]
    g = helper.make_graph(nodes, "kinds", [a, b], outs)
    m = helper.make_model(g, opset_imports=OPSET)
    helper.set_model_props(m, {"feat_dim": "80"})
    save(m, os.path.join(out, "kinds.onnx"))


if __name__ == "__main__":
    main(sys.argv[1])
