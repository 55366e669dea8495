"""Trains the voice-activity network and writes its weights file.

The model has exactly the detector's structure: the int16 per-channel
normalisation (fixed from the training features before training), two
recurrent layers of 80 units with a coupled input/forget gate (gate order z,
candidate g, output o), and a two-way output. Weights live in the units of
the fixed-point operators: an int8 weight w acts as w / 128 on Q10 values and
an int8 bias b adds b / 128, so the float weights are kept in [-1, 127/128].
Training runs in float first, then with the quantisation in the loop (int8
weights, Q10 states); the quantised model is checked with the numpy
fixed-point simulation before it is written.
"""
import argparse
import os
import time

import numpy as np
import torch

import fixed_point
import weights_io

# One thread: the network is tiny and its per-frame loop pays only overhead for more.
torch.set_num_threads(1)
WMAX = 127.0 / 128.0


def norm_params(features):
    """Per-channel mean and Q10 scale so normalised values have unit spread
    (Q10 1024); digital-silence values (-32768) are left out."""
    mean = np.zeros(40, np.int16)
    scale = np.zeros(40, np.int16)
    for c in range(40):
        v = features[:, [c, 40 + c]].reshape(-1).astype(np.float64)
        v = v[v > -32768]
        mean[c] = int(round(v.mean()))
        scale[c] = int(np.clip(round(1048576.0 / v.std()), 1, 32767))
    return mean, scale


class Detector(torch.nn.Module):
    def __init__(self):
        super().__init__()
        g = torch.Generator().manual_seed(7)

        def p(*shape, s=0.1):
            return torch.nn.Parameter((torch.rand(*shape, generator=g) * 2 - 1) * s)

        self.wx = torch.nn.ParameterList([p(240, 80), p(240, 80)])
        self.bx = torch.nn.ParameterList([p(240, s=0.0), p(240, s=0.0)])
        self.wh = torch.nn.ParameterList([p(240, 80), p(240, 80)])
        self.bh = torch.nn.ParameterList([p(240, s=0.0), p(240, s=0.0)])
        self.wo = p(2, 80, s=0.3)
        self.bo = p(2, s=0.0)
        with torch.no_grad():
            for b in self.bh:  # z gate starts mostly closed: long memory
                b[:80] = -1.0

    def clamp_(self):
        with torch.no_grad():
            for prm in self.parameters():
                prm.clamp_(-1.0, WMAX)

    @staticmethod
    def q(w, step, quant):
        if not quant:
            return w
        return w + (torch.round(w / step) * step - w).detach()

    def forward(self, x, quant=False):
        """x: normalised features as floats [B, T, 80]; returns logits [B, T, 2]."""
        B, T, _ = x.shape
        s8 = 1.0 / 128
        for layer in range(2):
            wx, bx = self.q(self.wx[layer], s8, quant), self.q(self.bx[layer], s8, quant)
            wh, bh = self.q(self.wh[layer], s8, quant), self.q(self.bh[layer], s8, quant)
            # unbind: one gradient for all steps (indexing per step would cost O(T^2)).
            gx = torch.clamp(x @ wx.T + bx, -32.0, 32.0).unbind(1)
            h = x.new_zeros(B, 80)
            c = x.new_zeros(B, 80)
            outs = []
            for t in range(T):
                a = torch.clamp(gx[t] + h @ wh.T + bh, -32.0, 32.0)
                z = torch.sigmoid(torch.clamp(a[:, :80], -8.0, 7.9375))
                g = torch.tanh(torch.clamp(a[:, 80:160], -4.0, 3.97))
                o = torch.sigmoid(torch.clamp(a[:, 160:], -8.0, 7.9375))
                c = torch.clamp((1 - z) * c + z * g, -32.0, 32.0)
                h = o * torch.tanh(torch.clamp(c, -4.0, 3.97))
                if quant:
                    c = self.q(c, 1.0 / 1024, True)
                    h = self.q(h, 1.0 / 1024, True)
                outs.append(h)
            x = torch.stack(outs, 1)
        wo, bo = self.q(self.wo, s8, quant), self.q(self.bo, s8, quant)
        return torch.clamp(x @ wo.T + bo, -32.0, 32.0)

    def export(self, mean, scale):
        def i8(t):
            return np.clip(np.round(t.detach().numpy() * 128), -128, 127).astype(np.int8)

        return {"mean": mean, "scale": scale,
                "wx1": i8(self.wx[0]), "bx1": i8(self.bx[0]), "wh1": i8(self.wh[0]), "bh1": i8(self.bh[0]),
                "wx2": i8(self.wx[1]), "bx2": i8(self.bx[1]), "wh2": i8(self.wh[1]), "bh2": i8(self.bh[1]),
                "wo": i8(self.wo), "bo": i8(self.bo)}


def by_sequence(data, arr):
    seq = data["seq"]
    n = seq.max() + 1
    T = len(seq) // n
    return arr.reshape(n, T, *arr.shape[1:])


def metrics(p, data):
    lab = data["labels"].astype(bool)
    kind = data["kind"]
    speech = p[lab] > 0.5
    fa = p[~lab] > 0.5
    quiet = (~lab) & ((kind == 0) | (kind == 1))
    return {"recall": speech.mean(), "false_alarm": fa.mean(), "quiet_below_0.3": (p[quiet] < 0.3).mean()}


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--data", required=True)
    ap.add_argument("--out", required=True, help="weights file to write")
    ap.add_argument("--float-steps", type=int, default=1500)
    ap.add_argument("--quant-steps", type=int, default=500)
    ap.add_argument("--crop", type=int, default=300)
    ap.add_argument("--batch", type=int, default=32)
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--nonspeech-weight", type=float, default=1.5,
                    help="loss weight of non-speech frames: false alarms keep the recogniser busy")
    args = ap.parse_args()
    torch.manual_seed(args.seed)
    rng = np.random.default_rng(args.seed)

    train = dict(np.load(os.path.join(args.data, "train.npz")))
    held = dict(np.load(os.path.join(args.data, "heldout.npz")))
    mean, scale = norm_params(train["features"])
    xtr = fixed_point.normalize(train["features"], mean, scale).astype(np.float32) / 1024
    ytr = train["labels"].astype(np.int64)
    class_w = torch.tensor([args.nonspeech_weight, 1.0])
    xho = torch.from_numpy(by_sequence(held, fixed_point.normalize(held["features"], mean, scale)
                                       .astype(np.float32) / 1024))

    model = Detector()
    opt = torch.optim.Adam(model.parameters(), lr=3e-3)
    n = len(ytr)

    def batch():
        starts = rng.integers(0, n - args.crop, args.batch)
        idx = starts[:, None] + np.arange(args.crop)[None, :]
        return torch.from_numpy(xtr[idx]), torch.from_numpy(ytr[idx])

    def evaluate(quant):
        with torch.no_grad():
            logits = model(xho, quant)
            p = torch.softmax(logits, -1)[..., 1].reshape(-1).numpy()
        return metrics(p, held)

    for phase, steps, quant, lr in (("float", args.float_steps, False, 3e-3),
                                    ("quant", args.quant_steps, True, 5e-4)):
        t0 = time.time()
        for step in range(1, steps + 1):
            # Learning rate decays tenfold over the phase.
            for grp in opt.param_groups:
                grp["lr"] = lr * (0.1 ** (step / steps))
            x, y = batch()
            logits = model(x, quant)
            loss = torch.nn.functional.cross_entropy(logits.reshape(-1, 2), y.reshape(-1), weight=class_w)
            opt.zero_grad()
            loss.backward()
            torch.nn.utils.clip_grad_norm_(model.parameters(), 1.0)
            opt.step()
            model.clamp_()
            if step % 100 == 0:
                print(f"{phase} step {step} ({time.time() - t0:.0f} s) loss {loss.item():.4f} "
                      f"held-out {evaluate(quant)}", flush=True)
        print(f"{phase} done: held-out {evaluate(quant)}", flush=True)

    weights = model.export(mean, scale)
    q31 = fixed_point.run(weights, by_sequence(held, held["features"]))
    p = (q31.reshape(-1) / 2.0 ** 31).astype(np.float32)
    print("fixed-point simulation, held-out:", metrics(p, held), flush=True)
    weights_io.write(args.out, weights)
    np.save(args.out + ".sim.npy", p)
    print("wrote", args.out)


if __name__ == "__main__":
    main()
