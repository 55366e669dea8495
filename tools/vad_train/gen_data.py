"""Generates the voice-activity training and held-out data.

Speech comes from espeak-ng in the eight languages of the system (many
voices, variants, rates and pitches, resampled to 16 kHz); non-speech is
digital silence, low-level noise, white/pink/brown noise, hum, clicks and
tones. Sequences mix speech with backgrounds at several signal-to-noise
ratios. Frame labels (512-sample frames) come from the clean speech.

Features are the library's own front end (vad_tool features), so training
sees exactly what the detector computes.

Writes OUT/{train,heldout}.npz (features, labels, per-frame background kind
and SNR) and keeps the held-out WAV files under OUT/heldout_wav for the
evaluation through the compiled detector.
"""
import argparse
import concurrent.futures
import os
import subprocess
import wave

import numpy as np

from texts import TEXTS, VOICES, VARIANTS

SR = 16000
FRAME = 512
LANGS = sorted(TEXTS)

# Background kinds (per frame, for the metrics).
KINDS = ["digital-silence", "low-noise", "white", "pink", "brown", "hum",
         "tone", "beeps", "clicks"]
K = {name: i for i, name in enumerate(KINDS)}


def synth(job):
    voice, text, speed, pitch, gap = job
    espeak = subprocess.run(["espeak-ng", "-v", voice, "-s", str(speed), "-p", str(pitch), "-g", str(gap),
                             "--stdout", text], capture_output=True, check=True)
    # -D: no dither, so the data are the same on every run.
    sox = subprocess.run(["sox", "-D", "-t", "wav", "-", "-t", "raw", "-r", str(SR), "-e", "signed", "-b", "16",
                          "-c", "1", "-"], input=espeak.stdout, capture_output=True, check=True)
    x = np.frombuffer(sox.stdout, dtype=np.int16).astype(np.float32)
    # Trim leading and trailing digital silence; the sequences place their own gaps.
    nz = np.flatnonzero(np.abs(x) > 0)
    return x[nz[0]:nz[-1] + 1] if len(nz) else x[:0]


def make_utterances(rng, count, heldout, workers):
    jobs = []
    for _ in range(count):
        lang = LANGS[rng.integers(len(LANGS))]
        pool = TEXTS[lang][-2:] if heldout else TEXTS[lang][:-2]
        n = 1 + int(rng.integers(2))
        text = " ".join(pool[rng.integers(len(pool))] for _ in range(n))
        base = VOICES[lang][rng.integers(len(VOICES[lang]))]
        variant = VARIANTS[rng.integers(len(VARIANTS))]
        voice = base + ("+" + variant if variant else "")
        jobs.append((voice, text, int(rng.integers(110, 260)), int(rng.integers(5, 95)), int(rng.integers(0, 8))))
    with concurrent.futures.ThreadPoolExecutor(workers) as ex:
        utts = list(ex.map(synth, jobs))
    return [u for u in utts if len(u) > SR // 5]


def active_mask(x):
    """Samples inside speech: 256-sample moving power within 40 dB of the peak."""
    p = np.convolve(x.astype(np.float64) ** 2, np.ones(256) / 256, mode="same")
    return p > p.max() * 1e-4


def pink(rng, n):
    w = rng.standard_normal(n)
    f = np.fft.rfft(w)
    k = np.arange(len(f))
    k[0] = 1
    return np.fft.irfft(f / np.sqrt(k), n)


def brown(rng, n):
    y = np.cumsum(rng.standard_normal(n))
    # Leaky: remove the slow drift so the level stays bounded.
    c = np.concatenate(([0.0], np.cumsum(y)))
    half = 2000
    lo = np.clip(np.arange(len(y)) - half, 0, len(y))
    hi = np.clip(np.arange(len(y)) + half + 1, 0, len(y))
    return y - (c[hi] - c[lo]) / (hi - lo)


def noise(rng, kind, n):
    """A unit-RMS background of the kind (digital silence is all zeros)."""
    t = np.arange(n) / SR
    if kind == "digital-silence":
        return np.zeros(n)
    if kind == "white" or kind == "low-noise" and rng.random() < 0.5:
        y = rng.standard_normal(n)
    elif kind == "pink" or kind == "low-noise":
        y = pink(rng, n)
    elif kind == "brown":
        y = brown(rng, n)
    elif kind == "hum":
        f0 = 50.0 if rng.random() < 0.5 else 60.0
        y = sum(rng.random() / h * np.sin(2 * np.pi * f0 * h * t + rng.random() * 6.283) for h in range(1, 12))
        y = y + 0.02 * rng.standard_normal(n)
    elif kind in ("tone", "beeps"):
        f = np.exp(rng.uniform(np.log(100), np.log(5000)))
        y = np.sin(2 * np.pi * f * t + rng.random() * 6.283)
        if rng.random() < 0.3:
            y += 0.5 * np.sin(2 * np.pi * 2 * f * t)
        if kind == "beeps":
            gate = np.zeros(n)
            at = 0
            while at < n:
                on = int(rng.uniform(0.05, 1.0) * SR)
                off = int(rng.uniform(0.1, 1.5) * SR)
                gate[at:at + on] = 1
                at += on + off
            ramp = np.convolve(gate, np.ones(80) / 80, mode="same")
            y = y * ramp
    elif kind == "clicks":
        y = np.zeros(n)
        rate = rng.uniform(0.5, 12)
        for at in np.sort(rng.integers(0, n, int(rate * n / SR) + 1)):
            length = int(rng.uniform(0.001, 0.01) * SR)
            burst = rng.standard_normal(length) * np.exp(-np.arange(length) / (length / 4))
            end = min(n, at + length)
            y[at:end] += burst[:end - at] * rng.uniform(0.1, 1.0)
    else:
        raise ValueError(kind)
    rms = np.sqrt(np.mean(y ** 2))
    return y / rms if rms > 0 else y


def level_for(rng, kind):
    """RMS in int16 units for a non-speech background of the kind."""
    if kind == "low-noise":
        return 10 ** rng.uniform(np.log10(0.4), np.log10(30))
    if kind == "clicks":
        return 10 ** rng.uniform(1.5, 3.3)
    return 10 ** rng.uniform(1.0, 3.6)  # about -70 to -19 dBFS


def speech_sequence(rng, utts, seconds):
    n = int(seconds * SR)
    s = np.zeros(n)
    mask = np.zeros(n, dtype=bool)
    at = int(rng.uniform(0.3, 3.0) * SR)
    while True:
        u = utts[rng.integers(len(utts))]
        if at + len(u) > n:
            break
        peak_db = rng.uniform(-32, -1)
        g = 32767 * 10 ** (peak_db / 20) / max(1.0, np.abs(u).max())
        s[at:at + len(u)] = u * g
        mask[at:at + len(u)] = active_mask(u)
        at += len(u) + int(rng.uniform(0.2, 3.5) * SR)
    return s, mask


def frame_labels(mask):
    frames = len(mask) // FRAME
    lab = mask[:frames * FRAME].reshape(frames, FRAME).mean(1) >= 0.25
    # Close short gaps (stop closures, word gaps): up to 4 frames between speech.
    idx = np.flatnonzero(lab)
    for a, b in zip(idx[:-1], idx[1:]):
        if 1 < b - a <= 5:
            lab[a:b] = True
    return lab


def build(rng, utts, count, seconds, wav_dir, tool):
    os.makedirs(wav_dir, exist_ok=True)
    out = {"features": [], "labels": [], "kind": [], "snr": [], "seq": []}
    noise_kinds = ["white", "pink", "brown", "hum", "tone", "beeps", "clicks"]
    for i in range(count):
        n = int(seconds * SR)
        frames = n // FRAME
        kind_f = np.zeros(frames, dtype=np.int8)
        snr_f = np.full(frames, np.inf, dtype=np.float32)
        if rng.random() < 0.65:
            s, mask = speech_sequence(rng, utts, seconds)
            r = rng.random()
            kind = "digital-silence" if r < 0.2 else "low-noise" if r < 0.35 else \
                noise_kinds[rng.integers(len(noise_kinds))]
            bg = noise(rng, kind, n)
            if kind == "low-noise":
                bg *= level_for(rng, kind)
                snr = np.inf
            elif kind != "digital-silence":
                speech_rms = np.sqrt(np.mean(s[mask] ** 2)) if mask.any() else 1000.0
                snr = float(rng.choice([0, 5, 10, 15, 20, 30]))
                bg *= speech_rms / 10 ** (snr / 20)
            else:
                snr = np.inf
            x = s + bg
            lab = frame_labels(mask)
            kind_f[:] = K[kind]
            snr_f[:] = snr
        else:
            # Non-speech only: segments of several backgrounds one after another.
            x = np.zeros(n)
            at = 0
            while at < n:
                length = min(n - at, int(rng.uniform(1.0, 6.0) * SR))
                r = rng.random()
                kind = "digital-silence" if r < 0.2 else "low-noise" if r < 0.4 else \
                    noise_kinds[rng.integers(len(noise_kinds))]
                x[at:at + length] = noise(rng, kind, length) * level_for(rng, kind)
                kind_f[at // FRAME:(at + length) // FRAME + 1] = K[kind]
                at += length
            lab = np.zeros(frames, dtype=bool)
        x = np.clip(np.round(x), -32768, 32767).astype(np.int16)
        path = os.path.join(wav_dir, f"seq{i:04d}.wav")
        with wave.open(path, "wb") as w:
            w.setnchannels(1)
            w.setsampwidth(2)
            w.setframerate(SR)
            w.writeframes(x.tobytes())
        feat_path = path[:-4] + ".i16"
        subprocess.run([tool, "features", path, feat_path], check=True)
        feats = np.fromfile(feat_path, dtype=np.int16).reshape(-1, 80)
        os.remove(feat_path)
        assert len(feats) == frames
        out["features"].append(feats)
        out["labels"].append(lab[:frames].astype(np.uint8))
        out["kind"].append(kind_f)
        out["snr"].append(snr_f)
        out["seq"].append(np.full(frames, i, dtype=np.int32))
    return {k: np.concatenate(v) for k, v in out.items()}


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--tool", required=True, help="vad_tool executable")
    ap.add_argument("--out", required=True)
    ap.add_argument("--train-seqs", type=int, default=360)
    ap.add_argument("--heldout-seqs", type=int, default=60)
    ap.add_argument("--workers", type=int, default=3)
    args = ap.parse_args()
    os.makedirs(args.out, exist_ok=True)
    for split, seed, n_utts, n_seqs, seconds in (("train", 1, 1200, args.train_seqs, 20.0),
                                                ("heldout", 2, 200, args.heldout_seqs, 30.0)):
        rng = np.random.default_rng(seed)
        utts = make_utterances(rng, n_utts, split == "heldout", args.workers)
        print(f"{split}: {len(utts)} utterances, {sum(map(len, utts)) / SR / 60:.1f} min", flush=True)
        wav_dir = os.path.join(args.out, f"{split}_wav")
        data = build(rng, utts, n_seqs, seconds, wav_dir, args.tool)
        np.savez(os.path.join(args.out, f"{split}.npz"), **data)
        print(f"{split}: {len(data['labels'])} frames, speech {data['labels'].mean():.3f}", flush=True)
        if split == "train":
            for f in os.listdir(wav_dir):
                os.remove(os.path.join(wav_dir, f))


if __name__ == "__main__":
    main()
