#!/usr/bin/python3
"""Writes the small ONNX models the embedder tests load: one accepted model with a symbolic embedding
size, and models that the embedder must refuse. Usage: make_test_models.py OUT_FOLDER"""

import os
import sys

import numpy as np
import onnx
from onnx import TensorProto, helper, numpy_helper


def save(folder, name, nodes, inp, out, inits=(), ir_version=6):
    graph = helper.make_graph(nodes, name, [inp], [out], list(inits))
    model = helper.make_model(graph, opset_imports=[helper.make_opsetid("", 11)])
    model.ir_version = ir_version
    if ir_version < 4:
        # Older models list their weights among the graph inputs as well.
        for init in inits:
            model.graph.input.append(helper.make_tensor_value_info(init.name, TensorProto.FLOAT, list(init.dims)))
    onnx.checker.check_model(model)
    with open(os.path.join(folder, name + ".onnx"), "wb") as f:
        f.write(model.SerializeToString())


def main():
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    image = helper.make_tensor_value_info("images", TensorProto.FLOAT, ["N", 3, 224, 224])
    scale = numpy_helper.from_array(np.array([2.0], dtype=np.float32), "scale")
    pool = helper.make_node("GlobalAveragePool", ["images"], ["pooled"])
    flat = helper.make_node("Flatten", ["pooled"], ["flat"], axis=1)

    # Channel means times 2, declared as [N, D] with a symbolic D; weights also listed as an input.
    save(folder, "symbolic_dim",
         [pool, flat, helper.make_node("Mul", ["flat", "scale"], ["embedding"])],
         image, helper.make_tensor_value_info("embedding", TensorProto.FLOAT, ["N", "D"]), [scale], ir_version=3)

    # Height and width left open: the pipeline's tensors would not fit.
    save(folder, "dynamic_size",
         [helper.make_node("GlobalAveragePool", ["images"], ["pooled"]), flat],
         helper.make_tensor_value_info("images", TensorProto.FLOAT, ["N", 3, "H", "W"]),
         helper.make_tensor_value_info("flat", TensorProto.FLOAT, ["N", 3]))

    # Rank 3 input.
    save(folder, "wrong_rank",
         [helper.make_node("Flatten", ["images"], ["flat"], axis=1)],
         helper.make_tensor_value_info("images", TensorProto.FLOAT, ["N", 3, 224]),
         helper.make_tensor_value_info("flat", TensorProto.FLOAT, ["N", 672]))

    # Rows that do not follow the batch: [N, 3, 224, 224] reshaped to [?, 7].
    shape = numpy_helper.from_array(np.array([-1, 7], dtype=np.int64), "shape")
    save(folder, "dynamic_output",
         [helper.make_node("Reshape", ["images", "shape"], ["rows"])],
         image, helper.make_tensor_value_info("rows", TensorProto.FLOAT, ["M", 7]), [shape])
    return 0


if __name__ == "__main__":
    sys.exit(main())
