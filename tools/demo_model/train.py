"""Trains the demo acoustic network with CTC on front-end features.

    train.py WORK_DIR MINUTES

Reads WORK_DIR/data/{train,test}.{feats,tsv}; writes WORK_DIR/model.weights
(the float weights for demo_model_export) and WORK_DIR/normalizer.npy.

The network is the engine's forward pass, step for step: feature
normalisation, input linear map and layer norm, L macaron layers (scaled
gated feed-forward, attention with rotary positions over a chunked key/value
cache whose rows are stored as 8-bit codes, second feed-forward, layer norm),
output map and softmax. The chunk/cache pattern of streaming is reproduced
with an attention mask: every frame of a chunk sees the chunk's own frames
and the cached frames before it, at most CACHE frames in all.
"""
import math
import os
import struct
import sys
import time

import numpy as np
import torch
import torch.nn as nn
import torch.nn.functional as F

# Network shape (all widths multiples of 16 for the quantised blocks).
D = 160        # model width
H = 384        # feed-forward inner width
HEADS = 4
HD = 40        # head width
W = HEADS * HD
LAYERS = 5
CHUNK = 16     # network rows per chunk
CACHE = 64     # key/value cache frames
ROTARY_BASE = 10000.0
RESIDUAL = 0.5
QUANTISED_CACHE = os.environ.get("DEMO_QUANT_CACHE", "0") == "1"
DROPOUT = float(os.environ.get("DEMO_DROPOUT", "0"))  # on every residual branch, training only
FEATURES = 80  # two front-end rows of 40 per network row

SYMBOLS = list("abcdefghijklmnopqrstuvwxyz") + ["|"]  # output i + 1 is SYMBOLS[i]; output 0 is the blank
SEPARATOR = len(SYMBOLS)  # output index of "|"


def targets_of(text):
    out = []
    for w in text.split():
        out += [ord(c) - ord("a") + 1 for c in w] + [SEPARATOR]
    return out


def read_feats(path):
    data = open(path, "rb").read()
    out, at = [], 0
    while at < len(data):
        (rows,) = struct.unpack_from("<i", data, at)
        at += 4
        out.append(np.frombuffer(data, dtype=np.int16, count=rows * FEATURES, offset=at).reshape(rows, FEATURES))
        at += rows * FEATURES * 2
    return out


def read_tsv(path):
    return [line.rstrip("\n").split("\t") for line in open(path)]


def fake_quant_rows(x):
    """8-bit (scale, min) row codes of the key/value cache, straight-through."""
    mn = x.amin(dim=-1, keepdim=True)
    mx = x.amax(dim=-1, keepdim=True)
    scale = (mx - mn) / 255.0
    q = torch.clamp(torch.round((x - mn) / torch.where(scale > 0, scale, torch.ones_like(scale))), 0, 255)
    xq = q * scale + mn
    return x + (xq - x).detach()


class FeedForward(nn.Module):
    def __init__(self):
        super().__init__()
        self.norm = nn.LayerNorm(D)
        self.first = nn.Linear(D, 2 * H)
        self.second = nn.Linear(H, D)

    def forward(self, x):
        u, v = self.first(self.norm(x)).chunk(2, dim=-1)
        return self.second(F.silu(u) * v)


class Attention(nn.Module):
    def __init__(self):
        super().__init__()
        self.norm = nn.LayerNorm(D)
        self.qkv = nn.Linear(D, 3 * W)
        self.output = nn.Linear(W, D)

    def forward(self, x, mask, cos, sin):
        B, T, _ = x.shape
        q, k, v = self.qkv(self.norm(x)).split(W, dim=-1)

        def rotate(t):
            t = t.reshape(B, T, HEADS, HD)
            a, b = t[..., : HD // 2], t[..., HD // 2:]
            return torch.cat([cos * a - sin * b, a * sin + b * cos], dim=-1)

        q = rotate(q)
        k = rotate(k)
        v = v.reshape(B, T, HEADS, HD)
        if QUANTISED_CACHE:
            k = fake_quant_rows(k.reshape(B, T, W)).view(B, T, HEADS, HD)
            v = fake_quant_rows(v.reshape(B, T, W)).view(B, T, HEADS, HD)
        # Chunk c's queries see frames [(c + 1) * CHUNK - CACHE, (c + 1) * CHUNK):
        # windows of CACHE key rows taken every CHUNK rows after CACHE - CHUNK
        # rows of front padding (masked).
        C = T // CHUNK
        pad = CACHE - CHUNK
        kw = F.pad(k, (0, 0, 0, 0, pad, 0)).unfold(1, CACHE, CHUNK)  # B, C, HEADS, HD, CACHE
        vw = F.pad(v, (0, 0, 0, 0, pad, 0)).unfold(1, CACHE, CHUNK)
        qc = q.reshape(B, C, CHUNK, HEADS, HD)
        s = torch.einsum("bcqhd,bchdk->bchqk", qc, kw) * (1.0 / math.sqrt(HD))
        s = s.masked_fill(~mask, float("-inf"))
        p = torch.softmax(s, dim=-1)
        o = torch.einsum("bchqk,bchdk->bcqhd", p, vw).reshape(B, T, W)
        return self.output(o)


class Layer(nn.Module):
    def __init__(self):
        super().__init__()
        self.ff1 = FeedForward()
        self.attn = Attention()
        self.ff2 = FeedForward()
        self.final = nn.LayerNorm(D)

    def forward(self, x, mask, cos, sin):
        drop = lambda t: F.dropout(t, DROPOUT, self.training)
        x = x + RESIDUAL * drop(self.ff1(x))
        x = x + drop(self.attn(x, mask, cos, sin))
        x = x + RESIDUAL * drop(self.ff2(x))
        return self.final(x)


class Net(nn.Module):
    def __init__(self, mean, scale):
        super().__init__()
        self.register_buffer("mean", torch.tensor(np.tile(mean, 2), dtype=torch.float32))
        self.register_buffer("scale", torch.tensor(np.tile(scale, 2), dtype=torch.float32))
        self.input = nn.Linear(FEATURES, D)
        self.input_norm = nn.LayerNorm(D)
        self.layers = nn.ModuleList([Layer() for _ in range(LAYERS)])
        self.output = nn.Linear(D, len(SYMBOLS) + 1)

    def forward(self, feats, masks=None):
        B, T, _ = feats.shape
        x = (feats - self.mean) / self.scale
        if masks is not None:
            x = x * masks
        x = self.input_norm(self.input(x))
        mask, cos, sin = attention_pattern(T)
        for layer in self.layers:
            x = layer(x, mask, cos, sin)
        return F.log_softmax(self.output(x), dim=-1)


_patterns = {}


def attention_pattern(T):
    if T not in _patterns:
        # Key slot k of chunk c is frame c * CHUNK - (CACHE - CHUNK) + k; slots
        # before frame 0 are masked.
        c = torch.arange(T // CHUNK)[:, None]
        slot = torch.arange(CACHE)[None, :]
        mask = (c * CHUNK - (CACHE - CHUNK) + slot >= 0)[None, :, None, None, :]
        step = np.float32(-math.log(ROTARY_BASE) / (HD // 2))
        inv = torch.exp(torch.arange(HD // 2, dtype=torch.float32) * float(step))
        theta = torch.arange(T, dtype=torch.float32)[:, None] * inv[None, :]
        _patterns[T] = (mask, torch.cos(theta)[None, :, None, :], torch.sin(theta)[None, :, None, :])
    return _patterns[T]


def batches(lengths, max_frames, rnd):
    order = np.argsort(np.array(lengths) + rnd.integers(0, 8, len(lengths)))
    out, cur, longest = [], [], 0
    for i in order:
        longest2 = max(longest, lengths[i])
        if cur and longest2 * (len(cur) + 1) > max_frames:
            out.append(cur)
            cur, longest2 = [], lengths[i]
        cur.append(i)
        longest = longest2
    if cur:
        out.append(cur)
    rnd.shuffle(out)
    return out


def collate(feats, texts, idx):
    T = max(len(feats[i]) for i in idx)
    x = np.zeros((len(idx), T, FEATURES), np.float32)
    for b, i in enumerate(idx):
        x[b, : len(feats[i])] = feats[i] / 1024.0
    tg = [targets_of(texts[i]) for i in idx]
    return (torch.from_numpy(x), torch.tensor([len(feats[i]) for i in idx]),
            torch.tensor([t for s in tg for t in s]), torch.tensor([len(s) for s in tg]))


def spec_masks(xl, T, rnd):
    """Masking augmentation: per utterance two bands of up to 5 mel channels
    (in both front-end rows of a network row) and two runs of up to 8
    network rows, at most a tenth of the utterance, set to the mean."""
    m = np.ones((len(xl), T, FEATURES), np.float32)
    for b, n in enumerate(xl.tolist()):
        for _ in range(2):
            w = int(rnd.integers(0, 6))
            f = int(rnd.integers(0, 40 - w + 1))
            m[b, :, f: f + w] = 0.0
            m[b, :, 40 + f: 40 + f + w] = 0.0
            w = int(rnd.integers(0, min(8, n // 10) + 1))
            t = int(rnd.integers(0, max(1, n - w + 1)))
            m[b, t: t + w, :] = 0.0
    return torch.from_numpy(m)


def greedy(logp, n):
    best = logp[:n].argmax(-1).tolist()
    out, prev = [], 0
    for b in best:
        if b != prev and b != 0:
            out.append(SYMBOLS[b - 1])
        prev = b
    return "".join(out).replace("|", " ").strip()


def word_errors(ref, hyp):
    a, b = ref.split(), hyp.split()
    d = list(range(len(b) + 1))
    for i in range(1, len(a) + 1):
        prev, d[0] = d[0], i
        for j in range(1, len(b) + 1):
            cur = d[j]
            d[j] = min(d[j] + 1, d[j - 1] + 1, prev + (a[i - 1] != b[j - 1]))
            prev = cur
    return d[len(b)], len(a)


def evaluate(net, feats, texts, limit=200):
    net.eval()
    errs = words = 0
    with torch.no_grad():
        for i in range(0, min(limit, len(feats)), 16):
            idx = list(range(i, min(i + 16, len(feats), limit)))
            x, xl, _, _ = collate(feats, texts, idx)
            logp = net(x)
            for b, k in enumerate(idx):
                e, n = word_errors(texts[k], greedy(logp[b], xl[b]))
                errs, words = errs + e, words + n
    net.train()
    return 100.0 * errs / max(1, words)


def save_weights(net, path):
    """Named float tensors: int32 count, then per tensor int32 name length,
    name, int32 rank, int32 dims, float32 values."""
    sd = {k: v.detach().numpy().astype(np.float32) for k, v in net.state_dict().items()}
    with open(path, "wb") as f:
        f.write(struct.pack("<i", len(sd)))
        for k, v in sd.items():
            name = k.encode()
            f.write(struct.pack("<i", len(name)) + name + struct.pack("<i", v.ndim))
            f.write(struct.pack("<%di" % v.ndim, *v.shape))
            f.write(np.ascontiguousarray(v).tobytes())


def load_weights(net, path):
    data = open(path, "rb").read()
    (count,), at, sd = struct.unpack_from("<i", data, 0), 4, {}
    for _ in range(count):
        (n,) = struct.unpack_from("<i", data, at)
        name = data[at + 4: at + 4 + n].decode()
        at += 4 + n
        (rank,) = struct.unpack_from("<i", data, at)
        dims = struct.unpack_from("<%di" % rank, data, at + 4)
        at += 4 + 4 * rank
        size = int(np.prod(dims))
        sd[name] = torch.tensor(np.frombuffer(data, np.float32, size, at).reshape(dims))
        at += 4 * size
    net.load_state_dict(sd)


def main():
    """Environment: DEMO_THREADS (default 5); DEMO_INIT, a weights file to
    continue from; DEMO_LR, the peak learning rate (default 2e-3); DEMO_OUT,
    the output name under WORK_DIR (default model.weights); DEMO_SPLITS, the
    training splits under WORK_DIR/data (default "train"); DEMO_SPECAUG=1,
    masking augmentation; DEMO_DROPOUT, residual dropout (default 0)."""
    work, minutes = sys.argv[1], float(sys.argv[2])
    out_name = os.environ.get("DEMO_OUT", "model.weights")
    torch.set_num_threads(int(os.environ.get("DEMO_THREADS", "5")))
    torch.manual_seed(1)
    rnd = np.random.default_rng(1)
    data = os.path.join(work, "data")
    feats, texts = [], []
    for split in os.environ.get("DEMO_SPLITS", "train").split(","):
        feats += read_feats(os.path.join(data, split + ".feats"))
        texts += [r[3] for r in read_tsv(os.path.join(data, split + ".tsv"))]
        assert len(feats) == len(texts)
    spec_augment = os.environ.get("DEMO_SPECAUG", "0") == "1"
    test_feats = read_feats(os.path.join(data, "test.feats"))
    test_rows = read_tsv(os.path.join(data, "test.tsv"))
    test_texts = [r[3] for r in test_rows]
    # Normaliser: per-band mean and spread over the training frames; the
    # -32 values of digital silence are left out of the statistics.
    sample = np.concatenate([f[::7] for f in feats[:4000]]).reshape(-1, 40).astype(np.float32) / 1024.0
    sample = np.where(sample < -31.0, np.nan, sample)
    mean = np.nanmean(sample, axis=0).astype(np.float32)
    scale = (np.nanstd(sample, axis=0) * 2.0).astype(np.float32)
    net = Net(mean, scale)
    if os.environ.get("DEMO_INIT"):
        load_weights(net, os.environ["DEMO_INIT"])  # keeps the normaliser it was trained with
        mean, scale = net.mean[:40].numpy(), net.scale[:40].numpy()
    np.save(os.path.join(work, "normalizer.npy"), np.stack([mean, scale]))
    print("parameters", sum(p.numel() for p in net.parameters()), flush=True)
    opt = torch.optim.AdamW(net.parameters(), lr=2e-3, betas=(0.9, 0.98), weight_decay=0.01)
    ctc = nn.CTCLoss(blank=0, zero_infinity=True)
    lengths = [len(f) for f in feats]
    budget = minutes * 60.0
    start = time.time()
    step, epoch, done = 0, 0, False
    peak_lr, warm = float(os.environ.get("DEMO_LR", "2e-3")), 200
    while not done:
        epoch += 1
        for idx in batches(lengths, 5000, rnd):
            frac = (time.time() - start) / budget
            if frac >= 1.0:
                done = True
                break
            lr = peak_lr * min(1.0, (step + 1) / warm) * (0.02 + 0.98 * 0.5 * (1 + math.cos(math.pi * frac)))
            for g in opt.param_groups:
                g["lr"] = lr
            x, xl, y, yl = collate(feats, texts, idx)
            logp = net(x, spec_masks(xl, x.shape[1], rnd) if spec_augment else None)
            loss = ctc(logp.transpose(0, 1), y, xl, yl)
            opt.zero_grad()
            loss.backward()
            nn.utils.clip_grad_norm_(net.parameters(), 5.0)
            opt.step()
            step += 1
            if step % 50 == 0:
                print("epoch %d step %d  %.1f min  lr %.5f  loss %.3f" %
                      (epoch, step, (time.time() - start) / 60, lr, loss.item()), flush=True)
            if step % 500 == 0:
                print("  held-out greedy WER %.2f%%" % evaluate(net, test_feats, test_texts), flush=True)
                save_weights(net, os.path.join(work, out_name))
    save_weights(net, os.path.join(work, out_name))
    print("final held-out greedy WER %.2f%% (all %d)" % (evaluate(net, test_feats, test_texts, 10 ** 9),
                                                        len(test_feats)), flush=True)


if __name__ == "__main__":
    main()
