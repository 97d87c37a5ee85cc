#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
# Makes a tiny model with a Piper voice's inputs and output, for the tests:
#     piper_model.py KIND MODEL.onnx
# KIND "tone": a tone of 256 samples per id, stretched by length_scale;
# "silence": the same length of silence; "speakers": the tone, louder for each
# speaker id (input "sid"); "wrong-shape": the tone as T x 1 and "rank-five" as
# 1 x 1 x 1 x 1 x T, which no Piper voice gives; "nan": samples that are no numbers.
import sys

import onnx
from onnx import TensorProto, helper

kind, path = sys.argv[1], sys.argv[2]
inputs = [
    helper.make_tensor_value_info("input", TensorProto.INT64, [1, "n"]),
    helper.make_tensor_value_info("input_lengths", TensorProto.INT64, [1]),
    helper.make_tensor_value_info("scales", TensorProto.FLOAT, [3]),
]
if kind == "speakers":
    inputs.append(helper.make_tensor_value_info("sid", TensorProto.INT64, [1]))


def constant(name, values, shape):
    return helper.make_node("Constant", [], [name], value=helper.make_tensor(name + "_v", TensorProto.FLOAT, shape, values))


nodes = [
    constant("per_id", [256.0], [1]),
    constant("zero", [0.0], []),
    constant("one", [1.0], []),
    constant("step", [0.25], [1]),
    helper.make_node("Constant", [], ["second"], value=helper.make_tensor("second_v", TensorProto.INT64, [1], [1])),
    helper.make_node("Cast", ["input_lengths"], ["lengths"], to=TensorProto.FLOAT),
    helper.make_node("Gather", ["scales", "second"], ["length_scale"], axis=0),
    helper.make_node("Mul", ["lengths", "length_scale"], ["stretched"]),
    helper.make_node("Mul", ["stretched", "per_id"], ["count"]),
    helper.make_node("Floor", ["count"], ["whole"]),
    helper.make_node("ReduceSum", ["whole"], ["limit"], keepdims=0),
    helper.make_node("Range", ["zero", "limit", "one"], ["time"]),
    helper.make_node("Mul", ["time", "step"], ["phase"]),
    helper.make_node("Sin", ["phase"], ["wave"]),
]
if kind == "speakers":
    nodes += [
        helper.make_node("Cast", ["sid"], ["speaker"], to=TensorProto.FLOAT),
        constant("base", [0.2], [1]),
        constant("more", [0.2], [1]),
        helper.make_node("Mul", ["speaker", "more"], ["extra"]),
        helper.make_node("Add", ["extra", "base"], ["amplitude"]),
    ]
else:
    amplitude = {"silence": 0.0, "nan": float("nan")}.get(kind, 0.3)
    nodes.append(constant("amplitude", [amplitude], [1]))
nodes.append(helper.make_node("Mul", ["wave", "amplitude"], ["audio"]))
shape = {"wrong-shape": [-1, 1], "rank-five": [1, 1, 1, 1, -1]}.get(kind, [1, 1, -1])
nodes += [
    helper.make_node("Constant", [], ["shape"], value=helper.make_tensor("shape_v", TensorProto.INT64, [len(shape)], shape)),
    helper.make_node("Reshape", ["audio", "shape"], ["output"]),
]
dims = {"wrong-shape": ["t", 1], "rank-five": [1, 1, 1, 1, "t"]}.get(kind, [1, 1, "t"])
outputs = [helper.make_tensor_value_info("output", TensorProto.FLOAT, dims)]
graph = helper.make_graph(nodes, "tiny-piper-" + kind, inputs, outputs)
model = helper.make_model(graph, opset_imports=[helper.make_opsetid("", 13)], producer_name="narravox-tests")
model.ir_version = 8
onnx.checker.check_model(model)
onnx.save(model, path)
