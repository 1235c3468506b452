#!/usr/bin/python3
"""Writes the image descriptor model models/model1.onnx.

A fixed-weight descriptor, no training: the same script always writes the same bytes.

Input  "images"    float [N, 3, 224, 224], ImageNet-normalised planes (R, G, B).
Output "embedding" float [N, D], unit length.

The descriptor has two parts, each scaled to unit length and then weighted:
- luminance: the low-frequency 2D DCT terms (DC left out) of the 32 x 32 average-pooled luminance,
  whitened by a power of the spatial frequency so that the lowest terms do not dominate every image, and
  rolled off towards the highest terms, which a small crop or shift changes most;
- colour layout: the two chroma differences (B - Y, R - Y) averaged over a coarse grid.
The mean luminance (DC) and the overall contrast drop out of both parts, so brightness and contrast
edits, resizing and recompression barely move the vector; a greyscale copy loses only the colour part.
"""

import argparse
import sys

import numpy as np
import onnx
from onnx import TensorProto, helper, numpy_helper

INPUT_SIZE = 224
POOL = 7
GRID = INPUT_SIZE // POOL  # 32 x 32 pooled luminance
DCT_TERMS = 12  # frequencies 0..11 on each axis
WHITEN_POWER = 1.5  # weight of term (u, v) = f ^ power * exp(-(f / ROLL_OFF) ^ 2), f = sqrt(u^2 + v^2)
ROLL_OFF = 5.5  # the highest terms move most when a copy is cropped or shifted a little
COLOUR_GRID = 4
COLOUR_WEIGHT = 0.45  # share of the colour part in the final vector (before the last scaling)
LUM_FLOOR = 1e-6  # only keeps a flat picture from dividing by zero
COLOUR_FLOOR = 0.05  # keeps the chroma noise of a nearly grey picture small

IMAGENET_MEAN = np.array([0.485, 0.456, 0.406], dtype=np.float64)
IMAGENET_STD = np.array([0.229, 0.224, 0.225], dtype=np.float64)
LUMA = np.array([0.299, 0.587, 0.114], dtype=np.float64)


def dct_matrix(n, terms):
    """Rows: the first `terms` orthonormal DCT-II basis vectors of length n."""
    k = np.arange(terms, dtype=np.float64)[:, None]
    i = np.arange(n, dtype=np.float64)[None, :]
    m = np.cos(np.pi * (2.0 * i + 1.0) * k / (2.0 * n)) * np.sqrt(2.0 / n)
    m[0, :] = np.sqrt(1.0 / n)
    return m


def luminance_weights(terms, power, roll_off):
    """[3 * GRID * GRID, F] weights from pooled normalised planes to whitened DCT terms."""
    basis = dct_matrix(GRID, terms)
    pairs = [(u, v) for u in range(terms) for v in range(terms) if (u, v) != (0, 0)]
    w = np.zeros((GRID * GRID, len(pairs)), dtype=np.float64)
    for j, (u, v) in enumerate(pairs):
        f2 = float(u * u + v * v)
        gain = f2 ** (power / 2.0) * np.exp(-f2 / (roll_off * roll_off))
        w[:, j] = np.outer(basis[u], basis[v]).reshape(-1) * gain
    # luminance in 0..1 units = sum_c LUMA[c] * (x_c * std_c + mean_c); the offsets fall on DC only
    planes = [w * (LUMA[c] * IMAGENET_STD[c]) for c in range(3)]
    return np.concatenate(planes, axis=0)


def colour_weights(grid):
    """[3 * GRID * GRID, 2 * grid * grid] weights and bias: cell means of B - Y and R - Y."""
    cell = GRID // grid
    avg = np.zeros((GRID * GRID, grid * grid), dtype=np.float64)
    for y in range(GRID):
        for x in range(GRID):
            avg[y * GRID + x, (y // cell) * grid + (x // cell)] = 1.0 / (cell * cell)
    # chroma coefficient per denormalised channel
    cb = np.array([-LUMA[0], -LUMA[1], 1.0 - LUMA[2]])
    cr = np.array([1.0 - LUMA[0], -LUMA[1], -LUMA[2]])
    weights = []
    for c in range(3):
        weights.append(np.concatenate([avg * cb[c] * IMAGENET_STD[c], avg * cr[c] * IMAGENET_STD[c]], axis=1))
    bias = np.concatenate([np.full(grid * grid, np.dot(cb, IMAGENET_MEAN)),
                           np.full(grid * grid, np.dot(cr, IMAGENET_MEAN))])
    return np.concatenate(weights, axis=0), bias


def build(terms, power, roll_off, colour_weight):
    lum_w = luminance_weights(terms, power, roll_off)
    col_w, col_b = colour_weights(COLOUR_GRID)
    lum_dim = lum_w.shape[1]
    col_dim = col_w.shape[1]

    def const(name, array):
        return numpy_helper.from_array(np.ascontiguousarray(array, dtype=np.float32), name)

    inits = [
        const("lum_w", lum_w.T),
        const("lum_b", np.zeros(lum_dim)),
        const("col_w", col_w.T),
        const("col_b", col_b),
        const("lum_gain", np.array([np.sqrt(1.0 - colour_weight ** 2)])),
        const("col_gain", np.array([colour_weight])),
    ]
    nodes = [
        helper.make_node("AveragePool", ["images"], ["pooled"], kernel_shape=[POOL, POOL], strides=[POOL, POOL]),
        helper.make_node("Flatten", ["pooled"], ["flat"], axis=1),
        helper.make_node("Gemm", ["flat", "lum_w", "lum_b"], ["lum"], transB=1),
        helper.make_node("Gemm", ["flat", "col_w", "col_b"], ["col"], transB=1),
    ]

    def scale_to_unit(x, out, dim, floor):
        """x / sqrt(|x|^2 + floor^2) per row, built from ops every ONNX runtime has: the row sums and
        the broadcast back run as fully connected layers with weights of ones."""
        inits.extend([
            const(x + "_sum_w", np.ones((1, dim))),
            const(x + "_sum_b", np.array([floor * floor])),
            const(x + "_spread_w", np.ones((dim, 1))),
            const(x + "_spread_b", np.zeros(dim)),
        ])
        nodes.extend([
            helper.make_node("Mul", [x, x], [x + "_sq"]),
            helper.make_node("Gemm", [x + "_sq", x + "_sum_w", x + "_sum_b"], [x + "_ss"], transB=1),
            helper.make_node("Sqrt", [x + "_ss"], [x + "_norm"]),
            helper.make_node("Reciprocal", [x + "_norm"], [x + "_inv"]),
            helper.make_node("Gemm", [x + "_inv", x + "_spread_w", x + "_spread_b"], [x + "_scale"], transB=1),
            helper.make_node("Mul", [x, x + "_scale"], [out]),
        ])

    scale_to_unit("lum", "lum_unit", lum_dim, LUM_FLOOR)
    scale_to_unit("col", "col_unit", col_dim, COLOUR_FLOOR)
    nodes.extend([
        helper.make_node("Mul", ["lum_unit", "lum_gain"], ["lum_part"]),
        helper.make_node("Mul", ["col_unit", "col_gain"], ["col_part"]),
        helper.make_node("Concat", ["lum_part", "col_part"], ["joined"], axis=1),
    ])
    scale_to_unit("joined", "embedding", lum_dim + col_dim, LUM_FLOOR)

    graph = helper.make_graph(
        nodes,
        "image_descriptor",
        [helper.make_tensor_value_info("images", TensorProto.FLOAT, ["N", 3, INPUT_SIZE, INPUT_SIZE])],
        [helper.make_tensor_value_info("embedding", TensorProto.FLOAT, ["N", lum_dim + col_dim])],
        inits,
    )
    model = helper.make_model(graph, producer_name="make_model", producer_version="1",
                              opset_imports=[helper.make_opsetid("", 11)])
    model.ir_version = 6
    onnx.checker.check_model(model)
    return model


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--out", required=True, help="path of the .onnx file to write")
    parser.add_argument("--terms", type=int, default=DCT_TERMS, help=argparse.SUPPRESS)
    parser.add_argument("--power", type=float, default=WHITEN_POWER, help=argparse.SUPPRESS)
    parser.add_argument("--roll-off", type=float, default=ROLL_OFF, help=argparse.SUPPRESS)
    parser.add_argument("--colour-weight", type=float, default=COLOUR_WEIGHT, help=argparse.SUPPRESS)
    args = parser.parse_args()
    model = build(args.terms, args.power, args.roll_off, args.colour_weight)
    with open(args.out, "wb") as f:
        f.write(model.SerializeToString())
    return 0


if __name__ == "__main__":
    sys.exit(main())
