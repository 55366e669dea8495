// Korean spoken-to-written rules: number words (Sino-Korean with their
// multipliers, native numerals) become digits where a counter, a percent or
// decimal word or an operator says they are numbers; "점" with digit words
// after it becomes a decimal point; operator, percent and ampersand words
// become their signs.
#include <inttypes.h>
#include <stdio.h>
#include <string.h>

#include <iterator>

#include <initializer_list>

#include "base/containers.h"
#include "base/errors.h"
#include "base/memory.h"
#include "textnorm/chars.h"
#include "textnorm/cjk/korean/korean.h"
#include "textnorm/language_helpers.h"
#include "textnorm/rule_support.h"

namespace {

constexpr auto weight = class_weight_in<CJK_CLASS_WEIGHTS>;

const char *word(const norm_token *t) { return t->original_text; }
bool is(const norm_token *t, const char *w) { return t && strcmp(word(t), w) == 0; }
// Whether text starts with prefix, compared byte by byte: most words differ
// from a table's word at their first or second byte.
bool starts(const char *text, const char *prefix) {
    for (; *prefix; text++, prefix++)
        if (*text != *prefix) return false;
    return true;
}

const char *const ZERO = "영";
const char *const POINT = "점";

bool is_percent_word(const char *w) { return strcmp(w, "퍼센트") == 0 || strcmp(w, "프로") == 0; }
bool is_ampersand_word(const char *w) { return strcmp(w, "앰퍼샌드") == 0 || strcmp(w, "앤드") == 0; }

struct sign_word {
    const char *word;
    const char *sign;
};
const sign_word OPERATORS[] = {{"더하기", "+"},        {"플러스", "+"},         {"빼기", "-"},
                               {"마이너스", "-"},      {"곱하기", "\xC3\x97"},  {"멀티플라이", "\xC3\x97"},
                               {"나누기", "/"},        {"디바이드", "/"},       {"등호", "="}};
static_assert(std::size(OPERATORS) == 9, "a row for every operator word");

const char *operator_sign(const char *w) {
    for (const sign_word &o : OPERATORS)
        if (strcmp(w, o.word) == 0) return o.sign;
    return nullptr;
}

bool is_operator_token(const norm_token *t) { return t && ko_is_operator_word(word(t)); }

// A number before an operator or percent word: a number word or the last
// digit of a decimal, which both end a written number.
bool ends_number(const norm_token *t) { return class_is(t, CLASS_CARDINAL) || class_is(t, KO_CLASS_DECIMAL_DIGITS); }
// A number after an operator word: a number word or a decimal point that
// starts one (".5").
bool starts_number(const norm_token *t) { return class_is(t, CLASS_CARDINAL) || class_is(t, KO_CLASS_DECIMAL_POINT); }

const char *const TWO_SYLLABLE_PARTICLES[] = {"에서", "으로", "보다", "처럼", "만큼", "하고",
                                              "이나", "이랑", "부터", "까지", "마저", "조차"};
const char *const ONE_SYLLABLE_PARTICLES[] = {"은", "는", "이", "가", "을", "를", "의", "에",
                                              "로", "와", "과", "나", "랑", "만", "도", "쯤"};
const char *const COPULA_ENDINGS[] = {"이다", "입니다", "입니까", "이에요", "예요",   "이야",   "야",
                                      "이죠", "이었다", "였다",   "이군요", "군요",   "이네요", "네"};
static_assert(std::size(TWO_SYLLABLE_PARTICLES) == 12 && std::size(ONE_SYLLABLE_PARTICLES) == 16 &&
                  std::size(COPULA_ENDINGS) == 14,
              "a row for every particle and copula ending");

// The first word of `list` that the text starts with; its length, or 0.
template <typename List>
size_t prefix_in(const char *text, const List &list) {
    for (const char *w : list)
        if (starts(text, w)) return strlen(w);
    return 0;
}
template <size_t N>
bool whole_in(const char *text, const char *const (&list)[N]) {
    for (const char *w : list)
        if (strcmp(text, w) == 0) return true;
    return false;
}

// A particle (two-syllable list first) that is the whole of `text`.
bool is_particle(const char *text) {
    return whole_in(text, TWO_SYLLABLE_PARTICLES) || whole_in(text, ONE_SYLLABLE_PARTICLES);
}

// Particles that change form with the sound before them: the form taken after
// a final consonant, then the one after a vowel ("로" also follows a final ㄹ).
struct particle_pair {
    const char *after_consonant;
    const char *after_vowel;
};
const particle_pair PARTICLE_FORMS[] = {{"은", "는"},     {"이", "가"},     {"을", "를"},    {"과", "와"},
                                        {"이나", "나"}, {"이랑", "랑"}, {"으로", "로"}};

// The final consonant of the syllable that ends at `end` in `word` (0: none,
// 8: ㄹ), or -1 where that is no Hangul syllable.
int32_t final_consonant_at(const char *word, const char *end) {
    const char *last = end;
    while (last > word && ((unsigned char)last[-1] & 0xC0) == 0x80) last--;
    if (last > word) last--;
    const uint32_t cp = utf8_decode(last, (int)(end - last));
    return cp < 0xAC00 || cp > 0xD7A3 ? -1 : (int32_t)((cp - 0xAC00) % 28);
}

// Whether `particle` has the form the syllable ending at `end` calls for, so
// that the number before it and the particle can be one spoken phrase: 사과
// (apple) is no 4 followed by 과, which after 사 would be 와.
bool particle_fits(const char *word, const char *end, const char *particle) {
    const int32_t final_consonant = final_consonant_at(word, end);
    if (final_consonant < 0) return true;
    for (const particle_pair &f : PARTICLE_FORMS) {
        if (strcmp(particle, f.after_consonant) == 0)
            return final_consonant != 0 && !(final_consonant == 8 && strcmp(particle, "으로") == 0);
        if (strcmp(particle, f.after_vowel) == 0)
            return final_consonant == 0 || (final_consonant == 8 && strcmp(particle, "로") == 0);
    }
    return true;
}

// The multipliers a text starts with, as said after a decimal: small ones
// (천 백 십), then at most one big one (조 억 만). Their length in bytes;
// *big: whether a big one is among them.
size_t multipliers_at(const char *text, bool *big = nullptr) {
    static const char *const SMALL[] = {"천", "백", "십"};
    static const char *const BIG[] = {"조", "억", "만"};
    static_assert(std::size(SMALL) == 3 && std::size(BIG) == 3, "the multipliers below and from ten thousand");
    const char *p = text;
    for (const char *m : SMALL)
        if (starts(p, m)) p += strlen(m);
    if (big) *big = false;
    for (const char *m : BIG)
        if (starts(p, m)) {
            p += strlen(m);
            if (big) *big = true;
            break;
        }
    return (size_t)(p - text);
}

// A word that starts with a multiplier (천 백 십 조 억 만): the test of
// multipliers_at, kept cheap for the words that are none.
bool starts_with_multiplier(const char *w) {
    const unsigned char *u = (const unsigned char *)w;
    if (u[0] == 0xEC)  // 천 십 조 억
        return (u[1] == 0xB2 && u[2] == 0x9C) || (u[1] == 0x8B && u[2] == 0xAD) || (u[1] == 0xA1 && u[2] == 0xB0) ||
               (u[1] == 0x96 && u[2] == 0xB5);
    return u[0] == 0xEB && ((u[1] == 0xB0 && u[2] == 0xB1) || (u[1] == 0xA7 && u[2] == 0x8C));  // 백 만
}

// Suffixes a noun takes with whatever ending after them (1.5억여 원,
// 3억가량이다, 2만씩, 1.5억대): more than, about, only, each, the range of.
// Rows of characters, not pointers: they need no relocation when the
// program loads.
const char NOUN_SUFFIXES[][7] = {"여", "가량", "밖에", "씩", "대"};
// The copula's forms after a vowel, its stem 이 left out (3조라는, 3조였다).
const char COPULA_AFTER_VOWEL[][4] = {"라", "였", "며"};

// An ending after a bare multiplier that a decimal's digits said (p: after
// the multipliers of w), which takes any ending, as a noun does: besides a
// whole particle or copula ending, a two-syllable particle, or a
// one-syllable one with a particle or copula ending after it (2만까지의,
// 1억에는); the copula's stem 이, or after a vowel its forms, with whatever
// follows (1.5억이라는, 3조였다); a suffix of NOUN_SUFFIXES. Not the rest of a
// word that merely starts like the multiplier (만약, 이만큼), nor a number
// going on after it (만이천).
bool noun_ending(const char *w, const char *p) {
    if (!*p || whole_in(p, COPULA_ENDINGS)) return true;
    if (is_particle(p)) return particle_fits(w, p, p);
    for (const char *two : TWO_SYLLABLE_PARTICLES)
        if (starts(p, two)) return particle_fits(w, p, two);
    for (const char *one : ONE_SYLLABLE_PARTICLES) {
        if (!starts(p, one)) continue;
        const char *after = p + strlen(one);
        if (whole_in(after, COPULA_ENDINGS) || (is_particle(after) && particle_fits(w, after, after)))
            return particle_fits(w, p, one) && !(starts(p, "이") && starts_with_multiplier(after));
        break;
    }
    if (starts(p, "이")) return !starts_with_multiplier(p + strlen("이"));
    if (final_consonant_at(w, p) == 0 && prefix_in(p, COPULA_AFTER_VOWEL)) return true;
    return prefix_in(p, NOUN_SUFFIXES) != 0;
}

// What may follow the multipliers said after a decimal (3.7억, 1.5만 명):
// an ending (noun_ending), or a counter or 원 with whatever ending after it
// (1.5만명이라고, 7.3조원이다). The multipliers stay words.
bool scale_word(const char *text) {
    const size_t length = multipliers_at(text);
    if (length == 0) return false;
    const char *p = text + length;
    return starts(p, "원") || prefix_in(p, KO_COUNTER_WORDS) || noun_ending(text, p);
}

// A word of a decimal's digits: one digit word (일, 다섯, 영), or Sino-Korean
// digits and 영 said together as one word, as 3.14 is written out (삼 점
// 일사); after Sino-Korean digits, the multipliers said with them and what
// follows those (칠억, 일사만), or a percent word (and a copula ending after
// it, as a number word takes them: 오퍼센트입니다). Its digits and what is
// written after them; false for a word that is none.
bool decimal_word(const char *text, qx_string *digits, qx_string *suffix) {
    static const char SYLLABLES[][4] = {"영", "일", "이", "삼", "사", "오", "육", "칠", "팔", "구"};
    static_assert(std::size(SYLLABLES) == 10, "a syllable for every digit");
    digits->clear();
    suffix->clear();
    const int whole = ko_digit_word_value(text);
    if (whole >= 0) {
        digits->push_back((char)('0' + whole));
        return true;
    }
    const char *p = text;
    for (bool more = true; more;) {
        more = false;
        for (size_t d = 0; d < std::size(SYLLABLES) && !more; d++)
            if (starts(p, SYLLABLES[d])) {
                digits->push_back((char)('0' + d));
                p += strlen(SYLLABLES[d]);
                more = true;
            }
    }
    if (digits->size() > 1 && !*p) return true;
    // A lone 영 takes no multiplier.
    const bool sino = digits->size() > 1 || (digits->size() == 1 && (*digits)[0] != '0');
    if (sino && scale_word(p)) {
        *suffix = p;
        return true;
    }
    for (const char *percent : {"퍼센트", "프로"}) {
        const char *at = strstr(text, percent);
        if (!at || at == text) continue;
        const char *ending = at + strlen(percent);
        if (*ending && !whole_in(ending, COPULA_ENDINGS)) continue;
        const int v = ko_digit_word_value(qx_string(text, (size_t)(at - text)).c_str());
        if (v >= 0) {
            digits->assign(1, (char)('0' + v));
        } else if (at != p || digits->size() < 2) {
            continue;
        }
        *suffix = qx_string("%") + ending;
        return true;
    }
    return false;
}

int64_t power_of_ten(int32_t p) {
    int64_t x = 1;
    for (int32_t i = 0; i < p; i++) x *= 10;
    return x;
}

qx_status_t write_text(norm_token *t, const qx_string &text) {
    if (token_set_rendered(t, text.c_str()) != QX_STATUS_SUCCESS) {
        tn_out_of_memory();
        error_push_step(STEP_RENDER_WORD);
        error_push_step(STEP_WRITE_NUMBER);
        return QX_STATUS_OUT_OF_MEMORY;
    }
    return QX_STATUS_SUCCESS;
}

qx_string number_text(int64_t v) {
    char buf[32];
    snprintf(buf, sizeof buf, "%" PRId64, v);
    return buf;
}

// Every token of the group from `first` to `last` is written as its own text.
qx_status_t copy_verbatim(norm_token *first, const norm_token *last) {
    for (norm_token *g = first; g; g = token_next_word(g)) {
        if (token_set_rendered(g, g->text) != QX_STATUS_SUCCESS) {
            tn_out_of_memory();
            error_push_step(STEP_RENDER_WORD);
            error_push_step(STEP_WRITE_NUMBER);
            return QX_STATUS_OUT_OF_MEMORY;
        }
        if (g == last) break;
    }
    return QX_STATUS_SUCCESS;
}

// The group from `first` to `g` is written as `text` in g; the other tokens
// of the group render nothing.
qx_status_t write_group(norm_token *first, norm_token *g, const qx_string &text) {
    for (norm_token *p = first; p && p != g; p = token_next_word(p)) token_clear_rendered(p);
    return write_text(g, text);
}

// A number word's reading in a group: what the token's text starts with. A
// word said without blanks may hold several parts, each ending at a big
// multiplier that descends (오만오천: 오만, 오천).
struct number_piece {
    enum { MAX_PARTS = 4 };  // 조, 억, 만 and what is below them
    bool zero;                // 영: a number of its own
    bool native;              // a native number (스물, 다섯), which no multiplier follows
    int32_t parts;
    int64_t value[MAX_PARTS];  // each part before its big multiplier
    int32_t power[MAX_PARTS];  // the big multiplier's (조 억 만), or -1
    int32_t length;            // bytes read
};

bool read_piece(const char *w, number_piece *p) {
    int64_t native = 0;
    int32_t native_length = 0;
    p->zero = starts(w, ZERO);
    p->native = !p->zero && ko_parse_native_number(w, &native, &native_length);
    p->parts = 0;
    if (!ko_parse_number_word(w, &p->value[0], &p->power[0], &p->length) || p->length == 0) return false;
    p->parts = 1;
    // After a big multiplier a Sino-Korean part with a smaller one, or none,
    // goes on with the number; a particle or ending is no part (만이: 만 and
    // the particle 이).
    while (!p->zero && !p->native && p->parts < number_piece::MAX_PARTS && p->power[p->parts - 1] >= 0) {
        const char *rest = w + p->length;
        int64_t value = 0, unused = 0;
        int32_t power = -1, length = 0, unused_length = 0;
        if (is_particle(rest) || whole_in(rest, COPULA_ENDINGS) || starts(rest, ZERO) ||
            ko_parse_native_number(rest, &unused, &unused_length) ||
            !ko_parse_number_word(rest, &value, &power, &length) || length == 0 ||
            (power >= 0 && power >= p->power[p->parts - 1]))
            break;
        p->value[p->parts] = value;
        p->power[p->parts] = power;
        p->parts++;
        p->length += length;
    }
    return true;
}

int32_t top_power(int64_t v) {
    int32_t p = 0;
    for (; v >= 10; v /= 10) p++;
    return p;
}
int32_t low_power(int64_t v) {
    int32_t p = 0;
    for (; v > 0 && v % 10 == 0; v /= 10) p++;
    return p;
}

// A number said over several words: a native tens word and the unit after
// it (스물 다섯), or Sino-Korean pieces that descend (천 이백, 이천 삼백만,
// 삼억 오천만 이천). A big multiplier (조 억 만) multiplies everything said
// since the one before it.
struct number_group {
    bool native = false;
    bool open_tens = false;  // native: a tens word with no unit yet
    int64_t total = 0;       // the part closed by big multipliers
    int64_t current = 0;     // the part said since
    int32_t last_big = 99;

    // Whether the piece continues the number read so far (its first part
    // decides; the parts after it descend).
    bool joins(const number_piece &p) const {
        if (p.zero) return false;
        if (native) return p.native && open_tens && p.value[0] >= 1 && p.value[0] <= 9;
        if (p.native) return false;
        if (p.power[0] >= 0 && p.power[0] >= last_big) return false;
        return current == 0 || p.value[0] == 0 || top_power(p.value[0]) < low_power(current);
    }
    void add(const number_piece &p, bool first) {
        if (first) {
            native = p.native;
            open_tens = p.native && p.value[0] % 10 == 0;
        } else {
            open_tens = false;
        }
        for (int32_t i = 0; i < p.parts; i++) {
            current += p.value[i];
            if (!native && p.power[i] >= 0) {
                total += (current > 0 ? current : 1) * power_of_ten(p.power[i]);
                current = 0;
                last_big = p.power[i];
            }
        }
    }
    int64_t value() const { return total + current; }
};

// A percent or decimal word or an operator: after a number, a word that
// makes it one said as digits, as a counter does.
bool sign_word(const char *w) { return is_percent_word(w) || strcmp(w, POINT) == 0 || ko_is_operator_word(w); }

// A word after a number that makes it one said as digits: one that starts
// with a counter, or a sign word.
bool says_number(const norm_token *t) { return t && (prefix_in(word(t), KO_COUNTER_WORDS) || sign_word(word(t))); }

// What the word `w` holds from `p` on, after a word it starts with:
// nothing, a copula ending or a particle that fits the sound before it.
bool nothing_or_ending(const char *w, const char *p) {
    return !*p || whole_in(p, COPULA_ENDINGS) || (is_particle(p) && particle_fits(w, p, p));
}

// A counter word alone or with a particle or copula ending (명, 명이, 시에),
// not a word that only starts like one (시대, 명단).
bool counter_word(const char *w) {
    const size_t n = prefix_in(w, KO_COUNTER_WORDS);
    return n && nothing_or_ending(w, w + n);
}

// `w` is `name` alone or with a particle or copula ending after it.
bool word_with_ending(const char *w, const char *name) {
    return starts(w, name) && nothing_or_ending(w, w + strlen(name));
}

// 세 alone or with a particle or copula ending (세에, 세입니다): after a
// Sino-Korean number, the counter of years of age rather than the native 3.
bool age_word(const char *text) { return word_with_ending(text, "세"); }

// One-syllable particles that take another particle after them (에는, 와의,
// 로도, in the form their sound calls for: 만나 is "meet"); not 가 or 나,
// whose pairs are words (가는: going, 나는: I).
const char PARTICLES_BEFORE_PARTICLES[][4] = {"에", "와", "과", "로", "만"};

// An ending said as a word of its own after a number: a particle or copula
// ending (와, 에서, 입니다), a particle with another or a copula ending after
// it (에는, 까지의), or the copula's stem with one of its forms (이라는, 이며).
bool ending_said_apart(const char *w) {
    // prefix_in finds the row a word starts with; no row of these lists
    // starts another row of its list, so a word that is a row is found so.
    if (const size_t n = prefix_in(w, COPULA_ENDINGS)) {
        if (!w[n]) return true;
    }
    size_t n = prefix_in(w, TWO_SYLLABLE_PARTICLES);
    const bool two = n > 0;
    if (!two) n = prefix_in(w, ONE_SYLLABLE_PARTICLES);
    if (n > 0) {
        const char *rest = w + n;
        if (!*rest) return true;
        if ((two || prefix_in(w, PARTICLES_BEFORE_PARTICLES)) &&
            ((is_particle(rest) && particle_fits(w, rest, rest)) || whole_in(rest, COPULA_ENDINGS)))
            return true;
    }
    return starts(w, "이") && prefix_in(w + strlen("이"), COPULA_AFTER_VOWEL);
}

// What the copula says after its stem 이, or after a vowel without it (이고,
// 고): and, if, while, but, because, so, that says, if it were, even if,
// or, whether, that was, you know.
const char *const COPULA_TAILS[] = {"고", "고요", "며", "면", "면서", "지만", "지요", "죠", "니까", "므로", "라",
                                    "라고", "라는", "라서", "라도", "래요", "거나", "든지", "던", "잖아",
                                    "잖아요", "네요"};
// What it says after its stem only: so, because, if (이어서, 이기, 이라면;
// 어서 alone is "come on", 기 "energy", 라면 "ramen").
const char *const COPULA_STEM_TAILS[] = {"어서", "기", "기에", "라면"};
// What follows its past, 었 after its stem or 였 after a vowel (이었고,
// 였던).
const char *const COPULA_PAST_TAILS[] = {"다", "고", "는데", "지만", "던", "으며", "으면", "어요", "습니다", "을"};
// Its forms that glue a consonant to the stem: that is, whether, would be,
// being (인 경우, 인데요, 일까, 임을).
const char *const COPULA_GLUED[] = {"인", "인데", "인데요", "인데도", "인지", "인가",
                                    "인가요", "일까", "일까요", "일지", "임", "임을"};

// Whether `w` is a form of the copula: its stem 이 with an ending of
// COPULA_TAILS or COPULA_STEM_TAILS, its past (이었, or 였 after a vowel)
// with one of COPULA_PAST_TAILS, or a word of COPULA_GLUED; said apart
// (`apart`), also a tail without the stem (고: after a vowel) and the forms
// of one syllable (인, 임), which glued to a word make others (타고:
// riding, 주인: owner).
bool copula_form(const char *w, bool apart) {
    if (whole_in(w, COPULA_GLUED)) return apart || strlen(w) > strlen("인");
    const bool stem = starts(w, "이");
    const char *p = stem ? w + strlen("이") : w;
    if (starts(p, stem ? "었" : "였")) return whole_in(p + strlen("었"), COPULA_PAST_TAILS);
    return (stem || apart) && (whole_in(p, COPULA_TAILS) || (stem && whole_in(p, COPULA_STEM_TAILS)));
}

// Whether the first particle of `p`, an ending glued after the word `w`,
// has the form the sound before it calls for (번에는; not 번가, a street).
bool first_particle_fits(const char *w, const char *p) {
    for (const char *two : TWO_SYLLABLE_PARTICLES)
        if (starts(p, two)) return particle_fits(w, p, two);
    for (const char *one : ONE_SYLLABLE_PARTICLES)
        if (starts(p, one)) return particle_fits(w, p, one);
    return true;
}

// Counters, units and currencies a decimal takes besides those of
// KO_COUNTER_WORDS and the tables of the written-to-spoken rules: times,
// years, months, area, weight, inches, points, yen, 대 (machines, or the
// "to" of a ratio), times the speed.
const char DECIMAL_COUNTERS[][10] = {"배",   "년",     "개월", "평", "톤",  "킬로",
                                     "인치", "포인트", "엔",   "대", "배속"};
// Counters of speech that no table holds: times, points, rounds, weeks,
// goals, glasses, cases, places, strokes or hits, innings, trees, barrels,
// and the weights 근 and 돈.
const char SPOKEN_COUNTERS[][10] = {"번", "점", "회", "주", "골", "잔", "건",
                                    "곳", "타", "이닝", "그루", "배럴", "근", "돈"};
// Units, currencies and percent words as said, which no table holds: short
// forms (센티, 키로), units, the dollar (불), the yen, per mille, percent.
const char SPOKEN_MEASURES[][13] = {"센티", "밀리", "미리", "키로", "칼로리", "캐럿", "헥타르", "암페어", "와트",
                                    "광년", "에이커", "노트", "기압", "불", "엔화", "퍼밀", "프로"};
// Words said after an amount of any kind: about, or more, or less, below,
// above, within, nearly, the level of (삼 점 일사 정도: about 3.14).
const char AMOUNT_WORDS[][10] = {"정도", "이상", "이하", "미만", "초과", "가량", "쯤",
                                 "내외", "남짓", "안팎", "이내", "가까이", "수준"};
// What a counted amount takes glued after it, with whatever after that:
// worth, each, worth of (개짜리, 배씩, 원어치).
const char AFTER_AMOUNT[][7] = {"짜리", "씩", "어치"};
// Counters with an ending that are words of their own: to ride, to give,
// sour, riding, giving, mainly, share price, caution, meeting, proposal.
const char *const WORDS_LIKE_AMOUNTS[] = {"타다", "주다", "시다", "타는", "주는",
                                          "주로", "주가", "주의", "회의", "건의"};

// Whether what the word `w` holds from `p` on, after a word that counts or
// measures, keeps that word: nothing; an ending as ending_said_apart takes
// one, its first particle fitting the sound before it (번에는, 센티까지의),
// or the copula as copula_form takes one glued on (개이고, 센티인데요);
// a word of AFTER_AMOUNT with whatever after it; the copula's 다 after a
// vowel (도다, 개다). Not in a word of WORDS_LIKE_AMOUNTS.
bool amount_ending(const char *w, const char *p) {
    return (nothing_or_ending(w, p) || (ending_said_apart(p) && first_particle_fits(w, p)) || copula_form(p, false) ||
            prefix_in(p, AFTER_AMOUNT) || (strcmp(p, "다") == 0 && final_consonant_at(w, p) == 0)) &&
           !whole_in(w, WORDS_LIKE_AMOUNTS);
}

// Whether `w`, which starts with a word of a table that counts or measures
// ending at `end`, is that word: one of two syllables or more with anything
// glued after it (달러짜리, 볼트다), one of one syllable as amount_ending
// takes it (원이, 원짜리, 도다; not 원래).
bool measure_word(const char *w, const char *end) {
    return end - w > (ptrdiff_t)strlen("원") || amount_ending(w, end);
}

// A word that counts or measures what the number before it says: a word
// said after an amount (정도, 이상), alone or with an ending; a counter of
// KO_COUNTER_WORDS or SPOKEN_COUNTERS, or a word of SPOKEN_MEASURES, as
// amount_ending takes them; or a word of DECIMAL_COUNTERS, a unit's word
// (킬로미터; 도 of 섭씨 도) or a currency's (원, 달러; 미국 of 미국 달러,
// said before its last word) as measure_word takes them.
bool counts_or_measures(const char *w) {
    if (const size_t n = prefix_in(w, KO_COUNTER_WORDS)) {
        if (amount_ending(w, w + n)) return true;
    }
    for (const char *c : SPOKEN_COUNTERS)
        if (starts(w, c) && amount_ending(w, w + strlen(c))) return true;
    for (const char *m : SPOKEN_MEASURES)
        if (starts(w, m) && amount_ending(w, w + strlen(m))) return true;
    for (const char *c : DECIMAL_COUNTERS)
        if (starts(w, c) && measure_word(w, w + strlen(c))) return true;
    for (const char *a : AMOUNT_WORDS)
        if (word_with_ending(w, a)) return true;
    if (!ko_may_start_measure_word(w)) return false;
    for (const ko_unit_row &u : KO_UNITS) {
        const char *name = ko_unit_word_after_number(u);
        if (starts(w, name) && measure_word(w, w + strlen(name))) return true;
    }
    for (const ko_currency &c : KO_CURRENCIES) {
        const char *n = c.word, *p = w;
        for (; *n && *n != ' ' && *n == *p; n++, p++) {
        }
        if (*n == ' ' ? !*p : !*n && measure_word(w, p)) return true;
    }
    return false;
}

// The word after t, past the blanks (token_next_word looks for blanks by
// their mark, which the words after t lack while t is classified).
const norm_token *word_after(const norm_token *t) {
    const norm_token *n = t->next;
    while (n && token_is_blank(n)) n = n->next;
    return n;
}

// Whether `next`, a word said after a number, is the copula's form beside
// those ending_said_apart takes: as copula_form takes one said apart, or
// 다 alone where no word follows it (else it is rather "all": 다 먹었다).
bool copula_said_apart(const norm_token *next) {
    const char *w = word(next);
    if (strcmp(w, "다") != 0) return copula_form(w, true);
    const norm_token *after = word_after(next);
    return !after || ko_syllable_set::index(word(after)) < 0;
}

// Common words spelled with digit syllables alone, whose reading as a
// decimal's digits is unlikely: one by one, oil, moving house, cucumber,
// grilled food.
const char *const WORDS_OF_DIGITS[] = {"일일이", "오일", "이사", "오이", "구이"};

// Whether t, before 점, is a lone 이, which may be "this" (이 점: this
// point): not one that ends a number said before it (십 이, 백 이: 12, 102).
bool lone_this(const norm_token *t) {
    if (!is(t, "이")) return false;
    const norm_token *b = token_prev_word(t);
    number_piece before, two;
    if (!class_is(b, CLASS_CARDINAL) || !read_piece(word(b), &before) || word(b)[before.length] != '\0' || before.zero)
        return true;
    number_group group;
    group.add(before, true);
    return !read_piece(word(t), &two) || !group.joins(two);
}

// Whether a number may end before the word `next` (NULL: nothing follows,
// the end of the text): a mark or no Hangul word, a number word (with a
// counter or an ending), a word that counts or measures, a percent word
// (퍼센트 with anything glued after it: 퍼센트포인트), an operator or
// multiplier word, or an ending or a form of the copula said apart. Not a
// verb, an adverb or a noun that counts nothing (일일이 확인하겠습니다: one
// by one).
bool number_may_end_before(const norm_token *next) {
    const char *w = next ? word(next) : "";
    if (ko_syllable_set::index(w) < 0) return true;
    // A number word may say its tens and units natively after Sino-Korean
    // hundreds (백스물한 명); a counter on it is one of KO_COUNTER_WORDS or
    // 원 (스물두시; 이번에 is "this time"). A big multiplier said first with
    // one digit after it is rather a word (조사: survey, 만일: if).
    number_piece p;
    if (read_piece(w, &p) &&
        !(p.parts == 2 && p.value[0] == 0 && p.power[0] >= 0 && p.power[1] < 0 && p.value[1] < 10)) {
        const char *rest = w + p.length;
        int64_t value = 0;
        int32_t length = 0;
        if (!p.native && ko_parse_native_number(rest, &value, &length)) rest += length;
        if (nothing_or_ending(w, rest) || counter_word(rest) || word_with_ending(rest, "원")) return true;
    }
    return starts(w, "퍼센트") || ko_is_operator_word(w) || scale_word(w) || ending_said_apart(w) ||
           copula_said_apart(next) || counts_or_measures(w);
}

// Whether the age word `age`, ending t, counts years: not when a counter
// or a sign word follows (이십 세 명, 세 가지; in 백 세 시대 it is an age;
// on the number's word, 세 before any word that starts with a counter is
// the native 3 of a count: 육천삼백세 가지이상), nor when 세로 is followed by
// a number word of its own, then "height" (가로 이십 세로 삼십). Before
// another number a lone 세 after a number is an age too (이십오 세 이십칠
// 세: ages said in a row). With another particle it is an age (이십오
// 세부터 삼십 세까지): the native 3 would be 셋.
bool age_counts(const norm_token *t, const char *age) {
    const norm_token *after = token_next_word(t);
    number_piece p;
    const bool apart = age == word(t);  // 세 is a word of its own, not the end of the number's word
    const bool counter = after && (apart ? counter_word(word(after)) : says_number(after));
    return !counter && !(after && sign_word(word(after))) &&
           !(strcmp(age, "세로") == 0 && class_is(after, CLASS_CARDINAL) && read_piece(word(after), &p) &&
             word(after)[p.length] == '\0');
}

// The age that the group from `first` to `last` says before 세, or 0 for
// none: a Sino-Korean number from ten to 9999 said as one word (a lone digit
// word such as 이 is rather "this" in 이 세상, 이 세 사람, and words said
// apart may be two numbers); after 만 said alone first, which means full
// years (만 십팔 세), the word after it. *from: the word of the age.
int64_t age_said(norm_token *first, norm_token *last, const number_group &n, norm_token **from) {
    const int64_t v = n.value();
    *from = first;
    if (n.native) return 0;
    if (first == last) return v >= 10 && v < 10000 ? v : 0;
    if (v <= 10000 || !is(first, "만") || token_next_word(first) != last) return 0;
    *from = last;
    return v - 10000;
}

// The walk of one number group starting at `c`; *end is the token where it
// ended (the walk goes on after it).
qx_status_t convert_group(norm_token *c, norm_token *target, norm_token **end) {
    norm_token *first = c;
    number_group group, before_last;
    norm_token *g = c;
    number_piece piece;
    if (!read_piece(word(g), &piece)) {
        *end = g;
        return copy_verbatim(g, g);
    }
    // The group's extent: words that end in the number and continue it.
    for (;;) {
        before_last = group;
        group.add(piece, g == first);
        if (word(g)[piece.length] != '\0' || g == target) break;
        norm_token *n = token_next_word(g);
        number_piece next;
        if (!class_is(n, CLASS_CARDINAL) || !read_piece(word(n), &next) || !group.joins(next)) break;
        g = n;
        piece = next;
    }
    const norm_token *before = token_prev_word(first);
    // The group as an age: the words from `from` to `last` written as the
    // years and `unit` after them (what follows the number in last), a 만
    // said before them (full years) as said.
    norm_token *from = first;
    auto age = [&](norm_token *last, int64_t years, const qx_string &unit) {
        qx_status_t st = write_group(from, last, number_text(years) + unit);
        if (st == QX_STATUS_SUCCESS && from != first) st = copy_verbatim(first, first);
        return st;
    };
    // A group that ends in a whole number word: an age when the age word 세
    // follows; else written when a counter, percent or decimal word follows
    // or an operator stands beside it; a native number always.
    auto whole = [&](norm_token *last, const number_group &n) {
        *end = last;
        norm_token *after = token_next_word(last);
        if (class_is(after, CLASS_CARDINAL) && age_word(word(after)) && age_counts(after, word(after))) {
            if (const int64_t years = age_said(first, last, n, &from)) {
                *end = after;
                const qx_status_t st = age(last, years, "");
                return st == QX_STATUS_SUCCESS ? copy_verbatim(after, after) : st;
            }
        }
        const bool written = n.native || says_number(after) || is_operator_token(before);
        return written ? write_group(first, last, number_text(n.value())) : copy_verbatim(first, last);
    };
    const char *w = word(g);
    if (w[piece.length] == '\0') return whole(g, group);
    // The number is followed by more text in g.
    *end = g;
    const norm_token *after = token_next_word(g);
    const char *rest = w + piece.length;
    const qx_string digits = number_text(group.value());
    if (const size_t n = prefix_in(rest, KO_COUNTER_WORDS)) {
        if (rest[n] == '\0' || is_particle(rest + n)) return write_group(first, g, digits + rest);
    } else if (age_word(rest) && age_counts(g, rest)) {
        if (const int64_t years = age_said(first, g, group, &from)) return age(g, years, rest);
    } else {
        for (const char *p : {"퍼센트", "프로"}) {
            if (!starts(rest, p)) continue;
            const char *ending = rest + strlen(p);
            if (*ending == '\0' || whole_in(ending, COPULA_ENDINGS)) return write_group(first, g, digits + "%" + ending);
        }
        if (is_particle(rest)) {
            if ((is_operator_token(after) || is_operator_token(before)) && particle_fits(w, rest, rest))
                return write_group(first, g, digits + rest);
        } else if (whole_in(rest, COPULA_ENDINGS)) {
            const norm_token *before2 = token_prev_word(before);
            if (class_is(before, CLASS_CARDINAL) && is_operator_token(before2))
                return write_group(first, g, digits + rest);
        }
    }
    // The suffix reads as no number: the words before g are a group of their
    // own, and g is copied as it stands.
    if (g == first) return copy_verbatim(g, g);
    norm_token *last = token_prev_word(g);
    qx_status_t st = whole(last, before_last);
    if (st == QX_STATUS_SUCCESS) st = copy_verbatim(g, g);
    *end = g;
    return st;
}

// A Sino-Korean number word (삼, 십이, 영), not a native one (두, 스물).
bool sino_number(const norm_token *t) {
    int64_t value = 0;
    int32_t length = 0;
    return class_is(t, CLASS_CARDINAL) && !ko_parse_native_number(word(t), &value, &length);
}

// A decimal digit word that more digit words may follow: one digit said
// alone (3.7억 ends the decimal, and 오 after it is a number of its own; so
// does 일사, the digits said together).
bool decimal_goes_on(const norm_token *t) {
    if (!class_is(t, KO_CLASS_DECIMAL_DIGITS)) return false;
    qx_string digits, suffix;
    return decimal_word(word(t), &digits, &suffix) && suffix.empty() && digits.size() == 1;
}

// Whether t, a word that starts with a multiplier, goes on the multipliers
// said with the decimal's digit word `digit` and in the words between them;
// *big: whether a big multiplier (조 억 만) is among all of them.
bool scale_after(const norm_token *t, const norm_token *digit, bool *big) {
    // The multipliers said since that digit, t's word last: each word
    // before t holds multipliers only, and t adds one (천 만, 이백 만: 천만,
    // 백만; 만 천 is two numbers).
    const char *words[2];
    int count = 0;
    for (const norm_token *w = token_prev_word(t); w != digit; w = token_prev_word(w)) {
        const size_t n = strlen(word(w));
        if (n == 0 || count == 2 || multipliers_at(word(w)) != n) return false;
        words[count++] = word(w);
    }
    qx_string digits, suffix;
    if (!decimal_word(word(digit), &digits, &suffix) || multipliers_at(suffix.c_str()) != suffix.size())
        return false;
    char said[128];
    size_t length = 0, before = 0;
    auto add = [&](const char *text) {
        const size_t n = strlen(text);
        if (length + n >= sizeof said) return false;
        memcpy(said + length, text, n);
        length += n;
        return true;
    };
    bool fits = add(suffix.c_str());
    while (fits && count > 0) fits = add(words[--count]);
    before = length;
    if (!fits || !add(word(t))) return false;
    said[length] = '\0';
    return multipliers_at(said, big) > before && scale_word(said);
}

// 사이 right after the point of a Sino-Korean number is the word "between"
// (팔십 점에서 구십 점 사이), unless the word after it, t, is a percent word
// or a multiplier that goes on a decimal: then it is the decimal's digits 4
// and 2 said together (오십 점 사이 퍼센트: 50.42%), and it and the point
// are made so.
void between_as_digits(norm_token *t) {
    norm_token *q = token_prev_word(t);
    if (!is(q, "사이")) return;
    norm_token *p = token_prev_word(q);
    bool big = false;
    if (!is(p, POINT) || !sino_number(token_prev_word(p)) ||
        !(is_percent_word(word(t)) || (starts_with_multiplier(word(t)) && scale_after(t, q, &big))))
        return;
    q->token_class = KO_CLASS_DECIMAL_DIGITS;
    p->token_class = KO_CLASS_DECIMAL_POINT;
}

}  // namespace

bool ko_scale_after_decimal(const norm_token *t) {
    if (!t || !starts_with_multiplier(word(t))) return false;
    // The decimal's last digit: at most three words back (the words between
    // are looked at in scale_after).
    const norm_token *p = token_prev_word(t);
    for (int back = 0; p && !class_is(p, KO_CLASS_DECIMAL_DIGITS); p = token_prev_word(p))
        if (++back == 3) return false;
    bool big = false;
    return p && scale_after(t, p, &big);
}

bool ko_scale_goes_on(const norm_token *t) {
    return starts_with_multiplier(word(t)) && ko_scale_after_decimal(t) && multipliers_at(word(t)) == strlen(word(t));
}

// Counter words, in matching order.
constexpr const char *KO_COUNTER_WORDS[KO_COUNTER_COUNT] = {"명", "마리", "개",   "권", "병",   "장",
                                                            "켤레", "벌", "채", "살", "가지", "시"};
static_assert(KO_COUNTER_WORDS[KO_COUNTER_COUNT - 1] != nullptr, "a row for every counter word");

namespace {

// The native tens 10 to 90 and units.
constexpr const char *NATIVE_TENS[] = {"열", "스물", "서른", "마흔", "쉰", "예순", "일흔", "여든", "아흔"};
static_assert(std::size(NATIVE_TENS) == 9, "a word for every tens digit");
constexpr struct {
    const char *word;
    int value;
} NATIVE_UNITS[] = {{"한", 1},   {"두", 2},   {"세", 3},   {"네", 4},   {"다섯", 5}, {"여섯", 6}, {"일곱", 7},
                    {"여덟", 8}, {"아홉", 9}, {"하나", 1}, {"둘", 2},   {"셋", 3},   {"넷", 4}};
static_assert(std::size(NATIVE_UNITS) == 13, "a row for every native unit word");

// The first syllables of the native number words (the tens, 스무 and the
// units).
constexpr ko_syllable_set native_number_starts() {
    ko_syllable_set set{};
    for (const char *w : NATIVE_TENS) set.add_first_of(w);
    set.add_first_of("스무");
    for (const auto &u : NATIVE_UNITS) set.add_first_of(u.word);
    return set;
}
constexpr ko_syllable_set NATIVE_NUMBER_STARTS = native_number_starts();

}  // namespace

bool ko_parse_native_number(const char *text, int64_t *value, int32_t *length) {
    *value = 0;
    *length = 0;
    if (!NATIVE_NUMBER_STARTS.holds_first_of(text)) return false;
    const char *p = text;
    bool found = false;
    for (int i = 0; i < (int)std::size(NATIVE_TENS) && !found; i++)
        if (starts(p, NATIVE_TENS[i])) {
            *value = 10 * (i + 1);
            p += strlen(NATIVE_TENS[i]);
            found = true;
        }
    if (!found && starts(p, "스무")) {
        *value = 20;
        p += strlen("스무");
        found = true;
    }
    for (const auto &u : NATIVE_UNITS)
        if (starts(p, u.word)) {
            *value += u.value;
            p += strlen(u.word);
            found = true;
            break;
        }
    *length = (int32_t)(p - text);
    return found;
}

int ko_digit_word_value(const char *text) {
    static const struct {
        const char *word;
        int value;
    } DIGITS[] = {{"일", 1},   {"이", 2},   {"삼", 3},   {"사", 4},   {"오", 5},   {"육", 6},
                  {"칠", 7},   {"팔", 8},   {"구", 9},   {"한", 1},   {"두", 2},   {"세", 3},
                  {"네", 4},   {"다섯", 5}, {"여섯", 6}, {"일곱", 7}, {"여덟", 8}, {"아홉", 9},
                  {"둘", 2},   {"셋", 3},   {"넷", 4},   {"영", 0}};
    static_assert(std::size(DIGITS) == 22, "a row for every digit word");
    for (const auto &d : DIGITS)
        if (strcmp(text, d.word) == 0) return d.value;
    return -1;
}

bool ko_is_operator_word(const char *text) { return operator_sign(text) != nullptr; }

qx_status_t ko_classify_punctuation(language_analyser *a, norm_token *t, token_list *) {
    return classify_light_punctuation(a, t, weight(t));
}

qx_status_t ko_classify_cardinal(language_analyser *, norm_token *t, token_list *) {
    // A multiplier right after the digits of a decimal, or after the
    // multipliers said there, stays a word (일 점 오 만 명: 1.5만 명).
    if (!(weight(t) < 2.0f)) return QX_STATUS_SUCCESS;
    if (starts_with_multiplier(word(t))) {
        between_as_digits(t);
        if (ko_scale_after_decimal(t)) return QX_STATUS_SUCCESS;
        // A big multiplier said apart after a digit glued to small ones,
        // which followed a decimal's digit, makes that word a digit of the
        // decimal (일 점 이 오천 만 원: 1.25천만 원, as 오천만 said as one
        // word).
        norm_token *q = token_prev_word(t);
        if (class_is(q, CLASS_CARDINAL) && decimal_goes_on(token_prev_word(q))) {
            qx_string digits, suffix;
            bool big = false;
            if (decimal_word(word(q), &digits, &suffix) && digits.size() == 1 && !suffix.empty() &&
                scale_after(t, q, &big) && big) {
                q->token_class = KO_CLASS_DECIMAL_DIGITS;
                return QX_STATUS_SUCCESS;
            }
        }
    }
    int64_t value = 0;
    int32_t power = -1, length = 0;
    if (ko_parse_number_word(word(t), &value, &power, &length)) t->token_class = CLASS_CARDINAL;
    return QX_STATUS_SUCCESS;
}

qx_status_t ko_classify_symbol(language_analyser *, norm_token *t, token_list *) {
    if (!(weight(t) < 2.0f)) return QX_STATUS_SUCCESS;
    const char *w = word(t);
    if (ends_number(token_prev_word(t)) && (ko_is_operator_word(w) || is_percent_word(w))) {
        if (is_percent_word(w)) between_as_digits(t);
        t->token_class = KO_CLASS_SYMBOL;
    } else if (is_ampersand_word(w)) {
        t->token_class = KO_CLASS_SYMBOL;
    }
    return QX_STATUS_SUCCESS;
}

qx_status_t ko_classify_decimal(language_analyser *, norm_token *t, token_list *) {
    if (!(weight(t) < 5.0f)) return QX_STATUS_SUCCESS;
    norm_token *p = token_prev_word(t);
    if (!p || !(decimal_goes_on(p) || is(p, POINT))) return QX_STATUS_SUCCESS;
    qx_string digits, suffix;
    if (!decimal_word(t->text, &digits, &suffix)) return QX_STATUS_SUCCESS;
    // Digits said together are the decimal's digits right after the point
    // of a Sino-Korean number, as 3.14 is written out (삼 점 일사); else
    // they are rather a word (두 점 사이: between two points). They end the
    // number whatever follows them (학점 삼 점 팔오 받았어요). After a lone
    // 이 (lone_this), a common word spelled with them (WORDS_OF_DIGITS) is
    // their digits only where a number may end after it (이 점 오일 퍼센트),
    // and stays the word said before any other word (이 점 일일이
    // 확인하겠습니다: this point, one by one). 4 and 2 alone, 사이, stay
    // "between" there too (팔십 점에서 구십 점 사이) unless the next word
    // says otherwise (between_as_digits).
    const norm_token *number = token_prev_word(p);
    if (digits.size() > 1 &&
        (!(is(p, POINT) && sino_number(number)) ||
         (suffix.empty() && (digits == "42" || (whole_in(t->text, WORDS_OF_DIGITS) && lone_this(number) &&
                                                !number_may_end_before(word_after(t)))))))
        return QX_STATUS_SUCCESS;
    // Multipliers glued to a digit go with the decimal on its first digit
    // (삼 점 칠억), and after another digit when a big one (조 억 만) is
    // among them, which ends the decimal (삼 점 일 사만: 3.14만); small
    // ones alone start the next number there (육 점 육 이십 명: 6.6 and 20
    // people).
    bool big = false;
    if (!is(p, POINT) && multipliers_at(suffix.c_str(), &big) > 0 && !big) return QX_STATUS_SUCCESS;
    t->token_class = KO_CLASS_DECIMAL_DIGITS;
    if (is(p, POINT)) p->token_class = KO_CLASS_DECIMAL_POINT;
    return QX_STATUS_SUCCESS;
}

qx_status_t ko_convert_symbol(norm_token *t) {
    if (t->token_class != KO_CLASS_SYMBOL) return QX_STATUS_SUCCESS;
    const char *w = word(t);
    auto set = [&](const char *text) {
        return token_set_rendered(t, text) == QX_STATUS_SUCCESS ? QX_STATUS_SUCCESS : tn_out_of_memory();
    };
    if (is_ampersand_word(w)) return set("&");
    norm_token *p = token_prev_word(t);
    if (!ends_number(p)) return QX_STATUS_SUCCESS;
    if (is_percent_word(w)) {
        glue_to_next(p);
        return set("%");
    }
    if (const char *sign = operator_sign(w)) return set(starts_number(token_next_word(t)) ? sign : t->text);
    return QX_STATUS_SUCCESS;
}

qx_status_t ko_convert_decimal(norm_token *t) {
    norm_token *p = token_prev_word(t);
    if (t->token_class == KO_CLASS_DECIMAL_POINT) {
        if (class_is(p, CLASS_CARDINAL)) glue_to_next(p);
        return token_set_rendered(t, ".") == QX_STATUS_SUCCESS ? QX_STATUS_SUCCESS : tn_out_of_memory();
    }
    if (t->token_class != KO_CLASS_DECIMAL_DIGITS) return QX_STATUS_SUCCESS;
    qx_string digits, suffix;
    if (!decimal_word(word(t), &digits, &suffix)) return QX_STATUS_SUCCESS;
    if (p) glue_to_next(p);
    // The multipliers said after the digits are glued to them and to each
    // other (1.2백만 명).
    for (norm_token *m = t, *n = token_next_word(t); ko_scale_after_decimal(n); m = n, n = token_next_word(n))
        glue_to_next(m);
    if (!suffix.empty()) return write_text(t, digits + suffix);
    if (token_set_rendered(t, digits.c_str()) == QX_STATUS_SUCCESS) return QX_STATUS_SUCCESS;
    tn_out_of_memory();
    error_push_step(STEP_WRITE_NUMBER);
    return QX_STATUS_OUT_OF_MEMORY;
}

qx_status_t ko_convert_cardinal(norm_token *t) {
    if (t->token_class != CLASS_CARDINAL) return QX_STATUS_SUCCESS;
    norm_token *next = token_next_word(t);
    if (class_is(next, CLASS_CARDINAL) && !is(next, ZERO) && !is(t, ZERO)) return QX_STATUS_SUCCESS;
    norm_token *start = t;
    while (!is(start, ZERO)) {
        norm_token *p = token_prev_word(start);
        if (!class_is(p, CLASS_CARDINAL) || is(p, ZERO)) break;
        start = p;
    }
    for (norm_token *c = start; c;) {
        norm_token *end = c;
        qx_status_t st = QX_STATUS_SUCCESS;
        if (is(c, ZERO)) st = write_text(c, "0");
        else st = convert_group(c, t, &end);
        if (st != QX_STATUS_SUCCESS) return st;
        if (end == t) break;
        c = token_next_word(end);
    }
    return QX_STATUS_SUCCESS;
}

bool ko_parse_number_word(const char *text, int64_t *value, int32_t *power, int32_t *length) {
    *value = 0;
    *length = 0;
    *power = -1;
    if (strncmp(text, "영", 3) == 0) {
        *length = 3;
        return true;
    }
    {
        int64_t v = 0;
        int32_t n = 0;
        if (ko_parse_native_number(text, &v, &n)) {
            *value = v;
            *length = n;
            return true;
        }
    }
    // The digits 1 to 9 and the multipliers of 10^1 to 10^3.
    static const char *const DIGITS[] = {"일", "이", "삼", "사", "오", "육", "칠", "팔", "구"};
    static const char *const MULTIPLIERS[] = {"십", "백", "천"};
    static_assert(std::size(DIGITS) == 9 && std::size(MULTIPLIERS) == 3, "a word for every digit and multiplier");
    const char *p = text;
    int last_power = 99;
    bool read = false, after_digit = false;
    for (;;) {
        bool step = false;
        // Two digit words in a row are no number (사이, 이사): the second ends it.
        for (int d = 0; d < (int)std::size(DIGITS) && !step && !after_digit; d++)
            if (strncmp(p, DIGITS[d], 3) == 0) {
                *value += d + 1;
                p += 3;
                step = after_digit = true;
            }
        for (int m = 0; m < (int)std::size(MULTIPLIERS) && !step; m++)
            if (strncmp(p, MULTIPLIERS[m], 3) == 0) {
                const int pw = m + 1;
                if (pw >= last_power) break;
                int64_t x = 1;
                for (int k = 0; k < pw; k++) x *= 10;
                const int64_t rem = *value % x;
                *value = *value - rem + x * (rem ? rem : 1);
                last_power = pw;
                p += 3;
                step = true;
                after_digit = false;
            }
        if (!step) break;
        read = true;
    }
    static const struct {
        const char *word;
        int32_t power;
    } BIG[] = {{"조", 12}, {"억", 8}, {"만", 4}};
    for (const auto &big : BIG)
        if (strncmp(p, big.word, 3) == 0) {
            *power = big.power;
            p += 3;
            read = true;
            break;
        }
    *length = (int32_t)(p - text);
    return read;
}

