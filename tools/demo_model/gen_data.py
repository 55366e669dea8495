"""Synthesises the demo model's speech with espeak-ng.

    gen_data.py OUT_DIR SPLIT COUNT SEED

SPLIT is "train" (espeak-ng training voices and variants, noise
augmentation), "mixed" (training voices of all three synthesisers with
speed, vocal-tract and reverberation perturbation and noise), "test"
(held-out espeak-ng voices and variants), "flite" or "festival" (the
synthesiser's held-out voice), each with clean and noisy copies of every
utterance, or "timing" (held-out voices; words synthesised one by one and
joined with known pauses, so every word's true start and end is known).
flite and festival need their Debian packages (setup.sh).

Writes OUT_DIR/SPLIT.audio (records: int32 sample count, int16 samples at
16 kHz) and OUT_DIR/SPLIT.tsv (index, voice, variant, condition, text
[, word spans in seconds]).
"""
import os
import struct
import subprocess
import sys
import tempfile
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


# flite and festival voices; the held-out ones never reach training.
FLITE_TRAIN = ["kal", "kal16", "rms", "slt"]
FLITE_HELD = ["awb"]
FESTIVAL_TRAIN = ["kal_diphone", "cmu_us_slt_arctic_hts"]
FESTIVAL_HELD = ["ked_diphone"]


def to_16k(wav, effects=()):
    """Any WAV to 16 kHz mono float samples, through sox with optional effects."""
    raw = subprocess.run(["sox", "-t", "wav", "-", "-r", "16000", "-t", "raw", "-e", "signed", "-b", "16",
                          "-c", "1", "-"] + list(effects), input=wav, check=True, capture_output=True).stdout
    return np.frombuffer(raw, dtype=np.int16).astype(np.float32)


def synthesise(text, voice, rate, pitch, gap, effects=()):
    wav = subprocess.run(["espeak-ng", "-v", voice, "-s", str(rate), "-p", str(pitch), "-g", str(gap),
                          "--stdout", text], check=True, capture_output=True).stdout
    return to_16k(wav, effects)


def flite_wav(text, voice):
    return subprocess.run(["flite", "-voice", voice, "-t", text, "-o", "/dev/stdout"], check=True,
                          capture_output=True).stdout


def festival_wav(text, voice):
    # text2wave leaves the WAV sizes at zero on a pipe: write a file.
    with tempfile.NamedTemporaryFile(suffix=".wav") as f:
        subprocess.run(["text2wave", "-eval", "(voice_%s)" % voice, "-o", f.name], input=text.encode(),
                       check=True, capture_output=True)
        return f.read()


def perturbation(rnd):
    """sox effects: vocal-tract and pitch shift (duration kept), speaking
    rate, room reverberation; each at random."""
    fx = []
    if rnd.random() < 0.6:
        fx += ["pitch", "%d" % rnd.integers(-300, 301)]
    if rnd.random() < 0.5:
        fx += ["tempo", "-s", "%.3f" % rnd.uniform(0.85, 1.15)]
    if rnd.random() < 0.3:
        fx += ["reverb", "%d" % rnd.integers(10, 70), "%d" % rnd.integers(20, 80), "%d" % rnd.integers(20, 100)]
    return fx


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


def espeak_train_voice(rnd):
    voice = TRAIN_ACCENTS[rnd.integers(len(TRAIN_ACCENTS))]
    variant = TRAIN_VARIANTS[rnd.integers(len(TRAIN_VARIANTS))]
    return voice if rnd.random() < 0.1 else voice + "+" + variant


def make_train(job, mixed=False):
    i, seed, words = job
    rnd = np.random.default_rng(seed)
    text = " ".join(words)
    fx = perturbation(rnd) if mixed else []
    k = rnd.random() if mixed else 0.0
    if k < 0.4:
        v = espeak_train_voice(rnd)
        x = synthesise(text, v, int(rnd.integers(120, 216)), int(rnd.integers(15, 90)),
                       int(rnd.integers(0, 5)) if rnd.random() < 0.5 else 0, fx)
    elif k < 0.7:
        v = FLITE_TRAIN[rnd.integers(len(FLITE_TRAIN))]
        x = to_16k(flite_wav(text, v), fx)
        v = "flite-" + v
    else:
        v = FESTIVAL_TRAIN[rnd.integers(len(FESTIVAL_TRAIN))]
        x = to_16k(festival_wav(text, v), fx)
        v = "festival-" + v
    if fx:
        v += " " + " ".join(fx)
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


def make_mixed(job):
    return make_train(job, mixed=True)


def make_other(job, name, voices, wav_of):
    i, seed, words = job
    rnd = np.random.default_rng(seed)
    voice = voices[i % len(voices)]
    x = to_16k(wav_of(" ".join(words), voice)) * float(10 ** rnd.uniform(-0.8, 0.0))
    kind = ["white", "pink"][rnd.integers(2)]
    return i, name + "-" + voice, "clean", finish(x), finish(add_noise(rnd, x, float(rnd.uniform(10, 20)), kind))


def make_flite(job):
    return make_other(job, "flite", FLITE_HELD, flite_wav)


def make_festival(job):
    return make_other(job, "festival", FESTIVAL_HELD, festival_wav)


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
    fn = {"train": make_train, "mixed": make_mixed, "test": make_test, "flite": make_flite,
          "festival": make_festival, "timing": make_timing}[split]
    with open(os.path.join(out_dir, split + ".audio"), "wb") as audio, \
            open(os.path.join(out_dir, split + ".tsv"), "w") as tsv, Pool(int(os.environ.get("DEMO_JOBS", "5"))) as pool:
        n = 0
        for i, v, cond, x, extra in pool.imap(fn, jobs, chunksize=16):
            text = " ".join(texts[i])
            if split in ("test", "flite", "festival"):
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
