"""Writes the short test clips of tests/data/vad (espeak-ng speech, one noisy,
and a pink-noise clip). Run once; the clips are committed because CI has no
espeak-ng."""
import os
import sys
import wave

import numpy as np

from gen_data import SR, active_mask, pink, synth

OUT = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "..", "tests", "data",
                                                        "vad")


def save(name, x):
    x = np.clip(np.round(x), -32768, 32767).astype(np.int16)
    with wave.open(os.path.join(OUT, name), "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(SR)
        w.writeframes(x.tobytes())
    print(name, f"{len(x) / SR:.2f} s")


def speech(job):
    """espeak-ng speech trimmed to its labelled extent (within 40 dB of its peak)."""
    x = synth(job)
    idx = np.flatnonzero(active_mask(x))
    return x[idx[0]:idx[-1] + 1]


def main():
    os.makedirs(OUT, exist_ok=True)
    rng = np.random.default_rng(5)
    en = speech(("en-us+m3", "Remember to lock the door when you leave.", 170, 45, 2))
    save("speech_en.wav", en / np.abs(en).max() * 12000)
    de = speech(("de+f2", "Die Kinder spielen im Park, bis es dunkel wird.", 190, 60, 1))
    save("speech_de.wav", de / np.abs(de).max() * 4000)
    ko = speech(("ko+m2", "아이들은 어두워질 때까지 공원에서 놀아요.", 180, 40, 1))
    ko = ko / np.abs(ko).max() * 10000
    noise = pink(rng, len(ko))
    noise *= np.sqrt(np.mean(ko ** 2)) / np.sqrt(np.mean(noise ** 2)) / 10 ** (15 / 20)
    save("speech_ko_noisy.wav", ko + noise)
    p = pink(rng, int(1.5 * SR))
    save("pink_noise.wav", p / np.sqrt(np.mean(p ** 2)) * 300)


if __name__ == "__main__":
    main()
