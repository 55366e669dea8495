"""Evaluates voice-activity weights through the library's own detector
(vad_tool probs) on the held-out generated data and prints the frame
metrics: speech-frame recall at P > 0.5, non-speech false alarms at P > 0.5,
and the fraction of digital-silence and low-noise frames with P < 0.3.

Without --weights the compiled-in weights run.
"""
import argparse
import glob
import os
import subprocess
import tempfile

import numpy as np

KINDS = ["digital-silence", "low-noise", "white", "pink", "brown", "hum", "tone", "beeps", "clicks"]


def after_speech(lab, frames):
    """Non-speech frames within `frames` frames after the end of speech."""
    near = np.zeros(len(lab), bool)
    ends = np.flatnonzero(lab[:-1] & ~lab[1:]) + 1
    for e in ends:
        near[e:e + frames] = True
    return near & ~lab


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--tool", required=True)
    ap.add_argument("--data", required=True)
    ap.add_argument("--weights")
    ap.add_argument("--threads", default="1")
    ap.add_argument("--compare", help="P(voice) of the fixed-point simulation (.npy) to compare with")
    args = ap.parse_args()

    held = np.load(os.path.join(args.data, "heldout.npz"))
    wavs = sorted(glob.glob(os.path.join(args.data, "heldout_wav", "seq*.wav")))
    with tempfile.TemporaryDirectory() as tmp:
        cmd = [args.tool, "probs", "--threads", args.threads]
        if args.weights:
            cmd += ["--weights", args.weights]
        subprocess.run(cmd + wavs + [tmp], check=True)
        p = np.concatenate([np.fromfile(os.path.join(tmp, os.path.basename(w)[:-4] + ".f32"), np.float32)
                            for w in wavs])
    lab = held["labels"].astype(bool)
    kind = held["kind"]
    snr = held["snr"]
    assert len(p) == len(lab)
    if args.compare:
        sim = np.load(args.compare)
        print(f"library vs fixed-point simulation: max |dP| = {np.abs(sim - p).max():.3g}, "
              f"identical frames {np.mean(sim == p):.4f}")

    hang = after_speech(lab, 10)
    quiet = ~lab & ((kind == 0) | (kind == 1))
    print(f"held-out frames: {len(p)} ({lab.sum()} speech, {(~lab).sum()} non-speech)")
    print(f"speech-frame recall (P > 0.5):            {np.mean(p[lab] > 0.5):.4f}")
    print(f"non-speech false alarms (P > 0.5):        {np.mean(p[~lab] > 0.5):.4f}")
    print(f"  excluding 10 frames after speech:       {np.mean(p[~lab & ~hang] > 0.5):.4f}")
    print(f"silence/low-noise frames with P < 0.3:    {np.mean(p[quiet] < 0.3):.4f}")
    print(f"  excluding 10 frames after speech:       {np.mean(p[quiet & ~hang] < 0.3):.4f}")
    print("per background: recall (speech) / false alarms (non-speech)")
    for k, name in enumerate(KINDS):
        s, ns = lab & (kind == k), ~lab & (kind == k)
        if s.any() or ns.any():
            print(f"  {name:16s} {np.mean(p[s] > 0.5) if s.any() else float('nan'):.4f} / "
                  f"{np.mean(p[ns] > 0.5) if ns.any() else float('nan'):.4f}   ({s.sum()} / {ns.sum()} frames)")
    print("recall per SNR (noisy backgrounds)")
    for v in sorted(set(snr[lab & np.isfinite(snr)].tolist())):
        s = lab & (snr == v)
        print(f"  {v:4.0f} dB  {np.mean(p[s] > 0.5):.4f}  ({s.sum()} frames)")


if __name__ == "__main__":
    main()
