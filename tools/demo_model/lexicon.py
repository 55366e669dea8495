"""Writes the demo model's symbols, lexicon and back-off bigram model.

    lexicon.py WORK_DIR SENTENCES SEED

Writes WORK_DIR/graph.txt for demo_model_export: the symbol list, every
word of the vocabulary spelled by its letters and the word separator, and a
pruned bigram model (absolute discounting, back-off to smoothed unigrams)
estimated on SENTENCES generated sentences. Costs are eighths of a base-10
logarithm, as the decoding graph stores them.
"""
import math
import os
import sys
from collections import Counter, defaultdict

import corpus
from train import SEPARATOR, SYMBOLS, targets_of

DISCOUNT = 0.7
MIN_COUNT = 5
MIN_GAIN = 0.3  # keep a bigram only when it moves log10 p by more than this


def eighths(logp):
    return max(0, min(127, int(round(-logp * 8))))


def main():
    work, count, seed = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    sents = corpus.sentences(seed, count)
    vocab = corpus.VOCABULARY
    uni = Counter(w for s in sents for w in s)
    total = sum(uni.values())
    p_uni = {w: (uni[w] + 1) / (total + len(vocab)) for w in vocab}
    big = defaultdict(Counter)
    for s in sents:
        for a, b in zip(s, s[1:]):
            big[a][b] += 1
    lines = ["symbols " + " ".join(SYMBOLS)]
    for w in vocab:
        lines.append("word %s %s" % (w, " ".join(str(t) for t in targets_of(w))))
    kept_total = 0
    for w in vocab:
        lines.append("ngram %d 0 %s" % (eighths(math.log10(p_uni[w])), w))
    for a in vocab:
        c = big.get(a)
        if not c:
            continue
        n = sum(c.values())
        kept = {}
        for b, k in c.items():
            if k < MIN_COUNT:
                continue
            p = (k - DISCOUNT) / n
            kept[b] = p
        if not kept:
            continue
        alpha = 1.0 - sum(kept.values())
        rest = 1.0 - sum(p_uni[b] for b in kept)
        bo = alpha / rest
        kept = {b: p for b, p in kept.items() if abs(math.log10(p) - math.log10(bo * p_uni[b])) > MIN_GAIN}
        if not kept:
            continue
        alpha = 1.0 - sum(kept.values())
        rest = 1.0 - sum(p_uni[b] for b in kept)
        bo = alpha / rest
        idx = [i for i, l in enumerate(lines) if l.endswith(" " + a) and l.startswith("ngram") and
               len(l.split()) == 4]
        lines[idx[0]] = "ngram %s %d %s" % (lines[idx[0]].split()[1], eighths(math.log10(bo)), a)
        for b, p in sorted(kept.items()):
            lines.append("ngram %d 0 %s %s" % (eighths(math.log10(p)), a, b))
            kept_total += 1
    with open(os.path.join(work, "graph.txt"), "w") as f:
        f.write("\n".join(lines) + "\n")
    print("%d words, %d bigrams, separator output %d" % (len(vocab), kept_total, SEPARATOR))


if __name__ == "__main__":
    main()
