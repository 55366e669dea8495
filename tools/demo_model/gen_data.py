"""Synthesises the demo model's speech with espeak-ng.

    gen_data.py OUT_DIR SPLIT COUNT SEED

SPLIT is "train" (training voices and variants, noise augmentation),
"flite" (flite's voices, a synthesiser never used in training; clean and
noisy copies; needs the flite package),
"test" (held-out voices and variants, clean and noisy copies of each
utterance) or "timing" (held-out voices; words synthesised one by one and
joined with known pauses, so every word's true start and end is known).

Writes OUT_DIR/SPLIT.audio (records: int32 sample count, int16 samples at
16 kHz) and OUT_DIR/SPLIT.tsv (index, voice, variant, condition, text
[, word spans in seconds]).
"""
import os
import struct
import subprocess
import sys
from multiprocessing import Pool

import numpy as np

import corpus

# espeak-ng English accents and voice variants, split into training and
# held-out sets. Held-out sets never reach training.
TRAIN_ACCENTS = ["en", "en-us", "en-gb-scotland", "en-gb-x-gbclan", "en-gb-x-rp", "en-029"]
HELD_ACCENTS = ["en-gb-x-gbcwmd", "en-us-nyc"]
VARIANTS = """Alex Alicia Andrea Andy Annie AnxiousAndy Denis Diogo Gene Gene2 Henrique Hugo Jacky Lee
Marco Mario Michael Mike Mr serious Nguyen RicishayMax RicishayMax2 RicishayMax3 Tweaky adam anika
announcer antonio aunty belinda benjamin boris caleb david ed edward edward2 f1 f2 f3 f4 f5 fast
grandma grandpa gustave iven iven2 iven3 iven4 john kaukovalta klatt klatt2 klatt3 klatt4 klatt5
klatt6 linda m1 m2 m3 m4 m5 m6 m7 m8 marcelo max michel miguel norbert pablo paul pedro quincy rob
robert sandro shelby steph steph2 steph3 travis victor zac""".split()
VARIANTS = [v for v in VARIANTS if v != "Mr serious"]
HELD_VARIANTS = ["f4", "m6", "klatt4", "iven3", "belinda", "john", "steph2", "Andy", "max", "michel"]
TRAIN_VARIANTS = [v for v in VARIANTS if v not in HELD_VARIANTS and v not in ("Mr", "serious")]


def synthesise(text, voice, rate, pitch, gap):
    wav = subprocess.run(["espeak-ng", "-v", voice, "-s", str(rate), "-p", str(pitch), "-g", str(gap),
                          "--stdout", text], check=True, capture_output=True).stdout
    raw = subprocess.run(["sox", "-t", "wav", "-", "-r", "16000", "-t", "raw", "-e", "signed", "-b", "16",
                          "-c", "1", "-"], input=wav, check=True, capture_output=True).stdout
    return np.frombuffer(raw, dtype=np.int16).astype(np.float32)


def noise(rnd, n, kind):
    w = rnd.standard_normal(n).astype(np.float32)
    if kind == "white":
        return w
    spec = np.fft.rfft(w)
    f = np.arange(len(spec), dtype=np.float32) + 1.0
    spec = spec / (np.sqrt(f) if kind == "pink" else f)
    out = np.fft.irfft(spec, n).astype(np.float32)
    return out / (out.std() + 1e-9)


def add_noise(rnd, x, snr_db, kind):
    active = x[np.abs(x) > 0.05 * (np.abs(x).max() + 1e-9)]
    p = float((active ** 2).mean()) if active.size else 1.0
    nz = noise(rnd, len(x), kind)
    return x + nz * np.sqrt(p / 10 ** (snr_db / 10.0))


def finish(x):
    return np.clip(np.round(x), -32768, 32767).astype(np.int16)


def trim(x):
    thr = 0.02 * (np.abs(x).max() + 1e-9)
    idx = np.nonzero(np.abs(x) > thr)[0]
    if idx.size == 0:
        return x[:0]
    return x[max(0, idx[0] - 80): idx[-1] + 80]


def make_train(job):
    i, seed, words = job
    rnd = np.random.default_rng(seed)
    voice = TRAIN_ACCENTS[rnd.integers(len(TRAIN_ACCENTS))]
    variant = TRAIN_VARIANTS[rnd.integers(len(TRAIN_VARIANTS))]
    if rnd.random() < 0.1:
        v = voice
    else:
        v = voice + "+" + variant
    x = synthesise(" ".join(words), v, int(rnd.integers(120, 216)), int(rnd.integers(15, 90)),
                   int(rnd.integers(0, 5)) if rnd.random() < 0.5 else 0)
    x = trim(x) if rnd.random() < 0.5 else x
    x = x * float(10 ** rnd.uniform(-1.3, 0.3))
    lead = np.zeros(int(rnd.integers(0, 6400)), np.float32)
    tail = np.zeros(int(rnd.integers(0, 4800)), np.float32)
    x = np.concatenate([lead, x, tail])
    cond = "clean"
    k = rnd.random()
    if k < 0.55:
        kind = ["white", "pink", "brown"][rnd.integers(3)]
        snr = float(rnd.uniform(3, 30))
        x = add_noise(rnd, x, snr, kind)
        cond = "%s%.0f" % (kind, snr)
    elif k < 0.75:
        x = x + rnd.standard_normal(len(x)).astype(np.float32) * float(rnd.uniform(0.5, 8))
        cond = "dither"
    peak = np.abs(x).max()
    if peak > 32000:
        x = x * (32000 / peak)
    return i, v, cond, finish(x), None


def make_test(job):
    i, seed, words = job
    rnd = np.random.default_rng(seed)
    voice = HELD_ACCENTS[i % len(HELD_ACCENTS)]
    variant = HELD_VARIANTS[(i // 2) % len(HELD_VARIANTS)]
    v = voice + "+" + variant
    x = synthesise(" ".join(words), v, int(rnd.integers(140, 196)), int(rnd.integers(30, 71)), 0)
    x = x * float(10 ** rnd.uniform(-0.8, 0.0))
    clean = finish(x)
    kind = ["white", "pink"][rnd.integers(2)]
    noisy = finish(add_noise(rnd, x, float(rnd.uniform(10, 20)), kind))
    return i, v, "clean", clean, noisy


def make_flite(job):
    i, seed, words = job
    rnd = np.random.default_rng(seed)
    voice = FLITE_VOICES[i % len(FLITE_VOICES)]
    wav = subprocess.run(["flite", "-voice", voice, "-t", " ".join(words), "-o", "/dev/stdout"], check=True,
                         capture_output=True).stdout
    raw = subprocess.run(["sox", "-t", "wav", "-", "-r", "16000", "-t", "raw", "-e", "signed", "-b", "16",
                          "-c", "1", "-"], input=wav, check=True, capture_output=True).stdout
    x = np.frombuffer(raw, dtype=np.int16).astype(np.float32) * float(10 ** rnd.uniform(-0.8, 0.0))
    kind = ["white", "pink"][rnd.integers(2)]
    return i, "flite-" + voice, "clean", finish(x), finish(add_noise(rnd, x, float(rnd.uniform(10, 20)), kind))


FLITE_VOICES = ["kal16", "awb", "rms", "slt"]


def make_timing(job):
    i, seed, words = job
    rnd = np.random.default_rng(seed)
    voice = HELD_ACCENTS[i % len(HELD_ACCENTS)] + "+" + HELD_VARIANTS[(i // 2) % len(HELD_VARIANTS)]
    rate, pitch = int(rnd.integers(140, 196)), int(rnd.integers(30, 71))
    parts, spans, at = [np.zeros(int(rnd.integers(1600, 6400)), np.float32)], [], 0
    at = len(parts[0])
    for w in words:
        y = trim(synthesise(w, voice, rate, pitch, 0))
        spans.append((at / 16000.0, (at + len(y)) / 16000.0))
        gap = np.zeros(int(rnd.integers(1600, 6400)), np.float32)
        parts += [y, gap]
        at += len(y) + len(gap)
    x = np.concatenate(parts) * 0.5
    return i, voice, "clean", finish(x), spans


def main():
    out_dir, split, count, seed = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
    os.makedirs(out_dir, exist_ok=True)
    texts = corpus.sentences(seed, count, max_words=8 if split == "timing" else 18)
    jobs = [(i, seed * 1000003 + i, t) for i, t in enumerate(texts)]
    fn = {"train": make_train, "test": make_test, "flite": make_flite, "timing": make_timing}[split]
    with open(os.path.join(out_dir, split + ".audio"), "wb") as audio, \
            open(os.path.join(out_dir, split + ".tsv"), "w") as tsv, Pool(5) as pool:
        n = 0
        for i, v, cond, x, extra in pool.imap(fn, jobs, chunksize=16):
            text = " ".join(texts[i])
            if split in ("test", "flite"):
                for c, y in (("clean", x), ("noisy", extra)):
                    audio.write(struct.pack("<i", len(y)) + y.tobytes())
                    tsv.write("%d\t%s\t%s\t%s\n" % (n, v, c, text))
                    n += 1
                continue
            audio.write(struct.pack("<i", len(x)) + x.tobytes())
            line = "%d\t%s\t%s\t%s" % (n, v, cond, text)
            if extra is not None:
                line += "\t" + " ".join("%.3f:%.3f" % s for s in extra)
            tsv.write(line + "\n")
            n += 1
            if n % 2000 == 0:
                print(split, n, flush=True)


if __name__ == "__main__":
    main()
