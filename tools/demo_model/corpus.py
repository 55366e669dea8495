"""Text domain of the demo model: English number phrases and common words.

Every sentence is a list of lower-case words made only of the letters a-z;
the same generator feeds the synthesiser, the lexicon and the n-gram model.
"""
import random

ONES = ["zero", "one", "two", "three", "four", "five", "six", "seven", "eight", "nine", "ten",
        "eleven", "twelve", "thirteen", "fourteen", "fifteen", "sixteen", "seventeen", "eighteen",
        "nineteen"]
TENS = ["", "", "twenty", "thirty", "forty", "fifty", "sixty", "seventy", "eighty", "ninety"]
NUMBER_WORDS = ONES + TENS[2:] + ["hundred", "thousand", "million", "point", "percent", "plus", "minus",
                                  "times", "over", "equals", "number", "ampersand", "and", "oh"]

COMMON = """
a about after again all also always am an any are around as ask at away back be because been before
best better big black blue book both box but by call came can car card change check city close cold
come could count cup day did different do does dog done door down each early east easy eat end
enough even every far fast few find fine first found four friend from full game gave get give go
going good great green group had half hand happy hard has have he help her here high him his hold
home hot hour house how i if in inside into is it its just keep kind large last late left less let
light like line list little live long look lot low made make man many may me mean more morning most
move much must my name near need never new next nice night no north not now of off office often old
on once only open or order other out over page paper part pay people phone place plan play please
point price put question quick quite rain ready real red right road room run said same saw say
school second see send set she short should show side small so some soon south start stay still stop
street sure table take talk tell than thank that the them then there these they thing think this
those three time today together told took top total town train tree try turn under until up us use
very wait walk want warm was watch water way we week well went were west what when where which while
white who why will window with word work world would year yes yesterday yet you young your
""".split()

# Homophones of number words or of each other ("to", "too", "for", "know",
# "their", ...) are left out: no acoustic model can tell them apart, and
# random word sequences give the language model no context to do it either.
VOCABULARY = sorted(set(NUMBER_WORDS) | set(COMMON))


def below_thousand(n, rnd, use_and):
    words = []
    h, r = divmod(n, 100)
    if h:
        words += [ONES[h], "hundred"]
        if r and use_and:
            words.append("and")
    if r >= 20:
        words.append(TENS[r // 10])
        if r % 10:
            words.append(ONES[r % 10])
    elif r or not words:
        words.append(ONES[r])
    return words


def cardinal(n, rnd):
    """Spoken form of 0 <= n < 10**9 ("and" after hundred at random)."""
    if n == 0:
        return ["zero"]
    use_and = rnd.random() < 0.4
    words = []
    m, rest = divmod(n, 1000000)
    t, u = divmod(rest, 1000)
    if m:
        words += below_thousand(m, rnd, use_and) + ["million"]
    if t:
        words += below_thousand(t, rnd, use_and) + ["thousand"]
    if u:
        if words and u < 100 and use_and:
            words.append("and")
        words += below_thousand(u, rnd, use_and)
    return words


def random_number(rnd):
    k = rnd.random()
    if k < 0.25:
        n = rnd.randrange(0, 20)
    elif k < 0.5:
        n = rnd.randrange(20, 100)
    elif k < 0.7:
        n = rnd.randrange(100, 1000)
    elif k < 0.88:
        n = rnd.randrange(1000, 1000000)
        if rnd.random() < 0.5:
            n -= n % 100
    else:
        n = rnd.randrange(1000000, 1000000000)
        if rnd.random() < 0.6:
            n -= n % 100000
    return cardinal(n, rnd)


def decimal(rnd):
    whole = cardinal(rnd.randrange(0, 1000) if rnd.random() < 0.8 else rnd.randrange(0, 20), rnd)
    digits = [ONES[rnd.randrange(10)] for _ in range(rnd.choice([1, 1, 2, 2, 3]))]
    if rnd.random() < 0.1:
        digits[0] = "oh"
    return whole + ["point"] + digits


def quantity(rnd):
    k = rnd.random()
    q = decimal(rnd) if k < 0.3 else random_number(rnd)
    if rnd.random() < 0.3:
        q = q + ["percent"]
    return q


def common_words(rnd, lo, hi):
    return [rnd.choice(COMMON) for _ in range(rnd.randint(lo, hi))]


def sentence(rnd):
    k = rnd.random()
    if k < 0.2:
        return quantity(rnd)
    if k < 0.35:
        a, b = quantity(rnd), quantity(rnd)
        s = a + [rnd.choice(["plus", "minus", "times", "over"])] + b
        if rnd.random() < 0.6:
            s += ["equals"] + quantity(rnd)
        return s
    if k < 0.45:
        s = ["number"] + random_number(rnd)
        if rnd.random() < 0.5:
            s = common_words(rnd, 1, 3) + s
        return s
    if k < 0.5:
        return common_words(rnd, 1, 3) + ["ampersand"] + common_words(rnd, 1, 3)
    if k < 0.75:
        return common_words(rnd, 0, 4) + quantity(rnd) + common_words(rnd, 0, 4)
    return common_words(rnd, 2, 8)


def sentences(seed, count, max_words=18):
    rnd = random.Random(seed)
    out = []
    while len(out) < count:
        s = sentence(rnd)
        if 0 < len(s) <= max_words:
            out.append(s)
    return out
