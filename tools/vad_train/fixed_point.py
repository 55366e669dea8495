"""The detector's fixed-point arithmetic in numpy, operator by operator (the
same integer rules as the library's operators 29, 5, 4, 9 and 28), over a
batch of sequences. Used to check a quantised model before exporting it.

Weights are the rows of a weights file as integer arrays (see weights_io).
"""
import os
import re

import numpy as np

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))


def _table(name):
    src = open(os.path.join(ROOT, "kernels", "tables", "op_tables.cpp")).read()
    m = re.search(name + r"\[[A-Z_]+\] = \{([^}]*)\}", src)
    return np.array([int(v.strip().rstrip("uU")) for v in m.group(1).replace("\n", " ").split(",") if v.strip()], dtype=np.int64)


SIGMOID = _table("QX_SIGMOID_TABLE")
EXP_MSB = _table("QX_EXP_MSB_TABLE")
EXP_LSB = _table("QX_EXP_LSB_TABLE")
assert len(SIGMOID) == 257 and len(EXP_MSB) == 128 and len(EXP_LSB) == 128


def sat16(x):
    return np.clip(x, -32768, 32767)


def normalize(x, mean, scale):
    """Operator 29 over int16 features [..., 80] (two rows of 40 channels)."""
    m = np.tile(mean.astype(np.int64), 2)
    s = np.tile(scale.astype(np.int64), 2)
    return sat16(((x.astype(np.int64) - m) * s) >> 10)


def linear(x, w, b):
    """Operator 5: x [..., I] int16, w [O, I] int8, b [O] int8 -> unclamped y and clamped out."""
    acc = b.astype(np.int64) * 1024 + x.astype(np.int64) @ w.astype(np.int64).T
    y = (acc + 64) >> 7
    return y, sat16(y)


def sigmoid(x):
    x = np.clip(x, -8192, 8128)
    u = x & 0x3FFF
    i = u >> 6
    j = (u + 63) >> 6
    f = x & 0x3F
    return (SIGMOID[i] * (64 - f) + SIGMOID[j] * f) >> 6


def tanh(x):
    s = sigmoid(sat16(2 * x))
    return np.maximum(2 * s - 32768, -32768)


def cell(c, gates, n=80):
    """Operator 9: returns (h, c)."""
    z = sigmoid(gates[..., :n])
    g = tanh(gates[..., n:2 * n])
    o = sigmoid(gates[..., 2 * n:])
    c = sat16(((c * (32767 - z) + 0x4000) >> 15) + ((z * g + 0x80000) >> 20))
    h = (tanh(c) * o + 0x80000) >> 20
    return h, c


def softmax2(logits):
    """Operator 28 over rows of two int16 values: int32 Q31 probabilities."""
    m = logits.max(-1, keepdims=True)
    d = m - logits
    q = np.minimum(d, 16383)
    p = EXP_MSB[q >> 7] * EXP_LSB[q & 127]  # below 2^62: exact in int64
    e = np.where(p > 0x3FFFFFFFBFFFFFFF, 2147483647, (p + (1 << 30)) >> 31)
    e = np.where(d > 32767, 242, e)
    s = e.sum(-1, keepdims=True)
    inv = np.minimum((1 << 62) // s, 2147483647)
    prod = inv * e
    return np.where(prod > 0x3FFFFFFFBFFFFFFF, 2147483647, (prod + (1 << 30)) >> 31)


def run(weights, features):
    """features: int16 [B, T, 80] from the front end. Returns int32 Q31 P(voice) [B, T]."""
    B, T, _ = features.shape
    x = normalize(features, weights["mean"], weights["scale"])
    h = [np.zeros((B, 80), np.int64) for _ in range(2)]
    c = [np.zeros((B, 80), np.int64) for _ in range(2)]
    out = np.zeros((B, T), np.int64)
    for t in range(T):
        inp = x[:, t]
        for layer in range(2):
            k = str(layer + 1)
            _, g = linear(inp, weights["wx" + k], weights["bx" + k])
            y, _ = linear(h[layer], weights["wh" + k], weights["bh" + k])
            g = sat16(g + y)
            h[layer], c[layer] = cell(c[layer], g)
            inp = h[layer]
        _, logits = linear(inp, weights["wo"], weights["bo"])
        out[:, t] = softmax2(logits)[:, 1]
    return out
