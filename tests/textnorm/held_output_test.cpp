// Long held stretches in every language and direction: a full history gives
// up its oldest tokens only where no reading or merged number spans the cut,
// and a word that cannot join what follows goes out a few words after it is
// fed, so the streamed output reads as the same words fed all at once.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/errors.h"
#include "tests/textnorm/normalizer_harness.h"

namespace {

using tn_harness::all_at_once;
using tn_harness::Normalizer;
using tn_harness::Result;
using tn_harness::Word;
using tn_harness::words_of;

// Pieces of an utterance: `copies` times `words` (blank-separated).
struct Piece {
    const char *words;
    int copies;
};

struct Row {
    const char *language;
    bool forward;
    std::vector<Piece> pieces;
};

std::string line_of(const std::vector<Piece> &pieces) {
    std::string line;
    for (const Piece &p : pieces)
        for (int i = 0; i < p.copies; i++) line += std::string(line.empty() ? "" : " ") + p.words;
    return line;
}

std::string describe(const Row &row) {
    std::string s = std::string(row.language) + (row.forward ? " written" : " spoken") + ":";
    for (const Piece &p : row.pieces) s += " " + std::to_string(p.copies) + " x '" + p.words + "'";
    return s;
}

std::string joined_words(const Result &r) {
    std::string s;
    for (const Word &w : r.words) s += (s.empty() ? "" : " ") + w.text;
    return s;
}

// The forward rules of some languages read a lexicon; an empty one here.
const gender_lexicon EMPTY_LEXICON = {};

// One word per engine step, as the engine feeds decoded words, then a flush.
// *lag: the most fed words that arrived after a word before the output word
// covering it came out (words still held at the flush count up to the end).
Result streamed(Normalizer &n, const std::vector<Word> &words, int *lag) {
    Result r;
    size_t covered = 0;  // input words covered by the output so far
    *lag = 0;
    for (size_t i = 0; i < words.size(); i++) {
        if (n.step({words[i]}, false, &r) != QX_STATUS_SUCCESS) return r;
        const size_t end = r.words.empty() ? 0 : (size_t)r.words.back().end;  // words_of: word k ends at k + 1.5
        for (; covered < end; covered++) *lag = std::max(*lag, (int)(i - covered));
    }
    *lag = std::max(*lag, (int)(words.size() - covered));
    n.step({}, true, &r);
    return r;
}

// Long utterances whose history fills up while a reading or a merged number
// is held: the joined output words are the transcript, and the output is what
// the same words give all at once.
TEST(HeldOutput, AFullHistoryIsNotCutInsideAReading) {
    const std::vector<Row> rows = {
        {"es", true, {{"25", 101}, {"1.000.000", 1}, {"25", 50}}},
        {"es", true, {{"25", 101}, {"12/05/2020", 1}, {"25", 50}}},
        {"fr", true, {{"12/05/2020", 150}}},
        {"en", false, {{"five", 100}, {"twenty five", 1}, {"five", 50}}},
        {"en", false, {{"one hundred one dogs and", 50}}},
        {"ko", true, {{"CATORCE", 30}, {"MA", 1}}},
        {"ja", true, {{"3.5 kg", 120}}},
    };
    for (const Row &row : rows) {
        Normalizer n(row.language);
        ASSERT_EQ(n.status(), QX_STATUS_SUCCESS);
        if (row.forward) n.forward((void *)&EMPTY_LEXICON);
        error_stack_begin_call();
        const std::vector<Word> words = words_of(line_of(row.pieces));
        int lag = 0;
        const Result r = streamed(n, words, &lag);
        ASSERT_EQ(r.status, QX_STATUS_SUCCESS) << describe(row);
        EXPECT_EQ(joined_words(r), r.text) << describe(row);
        const Result whole = all_at_once(n, words);
        ASSERT_EQ(whole.status, QX_STATUS_SUCCESS) << describe(row);
        EXPECT_EQ(r.text, whole.text) << describe(row);
        EXPECT_EQ(r.words, whole.words) << describe(row);
    }
}

// A run no place of which reads the same cut as whole (the digits after a
// decimal word), held until it fills the history and beyond: held until it
// ends, it goes out as one number, one word spanning all its words, as all at
// once.
TEST(HeldOutput, ARunWithNoPlaceToCutIsOneNumber) {
    struct Decimal {
        const char *language, *start, *digit;
        int digits;
        const char *after;  // "": the utterance ends with the digits
        const char *written, *written_digit;
    };
    const std::vector<Decimal> rows = {
        {"en", "one point", "five", 150, "dogs", "1.", "5"},
        {"de", "eins komma", "f\xC3\xBCnf", 150, "hunde", "1,", "5"},
        {"ko", "\xEC\x9D\xBC \xEC\xA0\x90", "\xEC\x98\xA4", 150, "", "1.", "5"},
        {"de", "DREI KOMMA", "EINS", 300, "ENDE", "3,", "1"},
        {"fr", "TROIS VIRGULE", "UN", 300, "FIN", "3,", "1"},
        {"es", "TRES COMA", "UNO", 300, "FIN", "3,", "1"},
        {"it", "TRE VIRGOLA", "UNO", 300, "FINE", "3,", "1"},
        {"pt", "TRÊS VÍRGULA", "UM", 300, "FIM", "3,", "1"},
        {"en", "THREE POINT", "ONE", 300, "END", "3.", "1"},
        {"ko", "삼 점", "일", 300, "끝", "3.", "1"},
    };
    for (const Decimal &row : rows) {
        const bool after = row.after[0] != 0;
        Row described = {row.language, false, {{row.start, 1}, {row.digit, row.digits}}};
        if (after) described.pieces.push_back({row.after, 1});
        Normalizer n(row.language);
        ASSERT_EQ(n.status(), QX_STATUS_SUCCESS);
        error_stack_begin_call();
        const std::vector<Word> words = words_of(line_of(described.pieces));
        int lag = 0;
        const Result r = streamed(n, words, &lag);
        ASSERT_EQ(r.status, QX_STATUS_SUCCESS) << describe(described);
        std::string written = row.written;
        for (int i = 0; i < row.digits; i++) written += row.written_digit;
        if (after) written += std::string(" ") + row.after;
        EXPECT_EQ(r.text, written) << describe(described);
        EXPECT_EQ(joined_words(r), r.text) << describe(described);
        ASSERT_EQ(r.words.size(), after ? 2u : 1u) << describe(described);
        EXPECT_EQ(r.words[0].start, 1.0f) << describe(described);
        EXPECT_EQ(r.words[0].end, words[(size_t)row.digits + 1].end) << describe(described);
        const Result whole = all_at_once(n, words);
        EXPECT_EQ(r.words, whole.words) << describe(described);
    }
}

// Output keeps up with speech: on long lines of number phrases, one word per
// engine step, no word waits for more than a dozen words after it before an
// output word covers it (sixteen for Japanese numerals, whose text waits for
// its run of one script to end; eight in ordinary Japanese sentences), and
// the output is what the same words give all at once. A word is read once
// the blank before the next one ends it (a later piece could still change
// it): what it settles goes out in the next word's step.
TEST(HeldOutput, OutputKeepsUpWithSpeech) {
    struct Line {
        const char *language;
        std::vector<const char *> phrases;  // repeated to 200 words
        int most_held;
    };
    const std::vector<Line> lines = {
        {"en",
         {"NUMBER ONE HUNDRED", "TWENTY THREE POINT FIVE PERCENT", "Twenty three point five percent", "TWO PLUS",
          "FIVE ZERO", "TWO THOUSAND THREE HUNDRED", "ONE MILLION TWO HUNDRED THOUSAND", "THE POINT IS",
          "ONE THOUSAND TWO THOUSAND", "I HAVE TWENTY ONE CATS", "ONE PLUS TWO EQUALS THREE"},
         12},
        {"de",
         {"ZWEIUNDZWANZIG", "ZWEI MILLIONEN DREIHUNDERTTAUSEND", "DREI KOMMA EINS VIER", "FÜNF PROZENT",
          "ZWEI TAUSEND", "ZWEITAUSEND", "NULL", "ZWEI NULL", "EINE MILLION ZWEI MILLIONEN",
          "DREI MILLIARDEN VIER MILLIONEN FÜNF", "ICH HABE DREI HUNDE", "ZWEI MAL DREI GLEICH SECHS"},
         12},
        {"fr",
         {"VINGT ET UN", "QUATRE VINGT DIX NEUF MILLE NEUF CENT QUATRE VINGT SEPT", "CENT QUATRE VINGTS",
          "CINQ POUR CENT", "NUMÉRO SEPT", "MILLE DEUX CENT", "J'AI DEUX CHIENS", "TROIS MILLIONS DEUX MILLE",
          "DEUX VIRGULE CINQ", "DEUX MULTIPLIÉ PAR TROIS"},
         // QUATRE ... SEPT CENT QUATRE VINGTS is read once the word after
         // VINGTS ends it.
         13},
        {"es",
         {"DOS MIL TRESCIENTOS TREINTA Y DOS", "UNA COMA CINCO", "CINCO POR CIENTO", "NÚMERO CINCO",
          "UN MILLÓN DOSCIENTOS MIL", "MIL MILLONES", "dos y tres", "VEINTE TRES", "un perro",
          "UNO MÁS DOS ES IGUAL A TRES"},
         12},
        {"it",
         {"TRE MILIARDI E CINQUECENTO MILIONI", "DUE BILIONI", "TRE VIRGOLA UNO QUATTRO", "CINQUE PER CENTO",
          "CENTOTTANTA", "VENTI TRE", "MILLE E UNO", "ZERO ZERO", "DUE PER TRE", "HO TRE CANI"},
         // After ...MILIONI, DUE BILIONI TRE VIRGOLA UNO QUATTRO CINQUE PER
         // CENTO is one reading of nine words (2000000000003,145%), read
         // once the word after CENTO ends it.
         14},
        {"pt",
         {"VINTE E UM", "UM BILHÃO", "VINTE VÍRGULA DOIS CINCO", "CENTO E VINTE E TRÊS", "DUZENTAS E DUAS",
          "DOIS MIL E VINTE", "CINCO POR CENTO", "TRÊS MULTIPLICADO POR QUATRO", "OITO DIVIDIDO POR DOIS"},
         12},
        {"ko", {"삼 점 일 사", "영 점 오", "바나나 삼 점", "오십 퍼센트", "삼십 프로", "스물 다섯 명", "천 이백 명",
                "이 더하기 삼", "사과 세 개"},
         12},
        {"ja", {"三 百 五 十", "五 十 パーセント", "二 たす 三", "三 点 五 パーセント", "千 百 十 一",
                "一 億 二 千 万", "三 点 一 四", "猫 が 三 匹", "二 千 二 十 四 年 五 月"},
         16},
        {"ja", {"今日 は 天気 が 良い ので 、 公園 に 散歩 に 行き まし た 。", "桜 の 花 が きれい に 咲い て い て 、",
                "たくさん の 人 が 写真 を 撮っ て い まし た 。", "帰り に 駅 の 近く の 店 で コーヒー を 飲み まし た 。",
                "明日 も 晴れる と いい です ね 。"},
         8},
        // A date after the end of a sentence: the word before the mark is
        // not held while the date's numerals run on.
        {"ja", {"二千 二十 四 年 五 月 三 日 に 、 家族 で 京都 へ 旅行 し まし た 。",
                "古い お寺 を たくさん 見 て 、 おいしい 料理 を 食べ まし た 。",
                "天気 も 良く て 、 とても 楽しい 一 日 でし た 。"},
         8},
    };
    for (const Line &line : lines) {
        const bool spacing = std::string(line.language) != "ja";
        std::string text;
        for (size_t i = 0; words_of(text).size() < 200; i++)
            text += (text.empty() ? "" : " ") + std::string(line.phrases[i % line.phrases.size()]);
        std::vector<Word> words = words_of(text);
        words.resize(200);
        Normalizer n(line.language, spacing);
        ASSERT_EQ(n.status(), QX_STATUS_SUCCESS);
        error_stack_begin_call();
        int lag = 0;
        const Result r = streamed(n, words, &lag);
        ASSERT_EQ(r.status, QX_STATUS_SUCCESS) << line.language;
        EXPECT_LE(lag, line.most_held) << line.language << ": " << text;
        if (!spacing) continue;  // all at once puts blanks between the words
        const Result whole = all_at_once(n, words);
        EXPECT_EQ(r.text, whole.text) << line.language;
        EXPECT_EQ(r.words, whole.words) << line.language;
    }
}

// A word that cannot join what follows (a complete number before an ordinary
// word, a written number before another that no rule merges with it) comes
// out within a few fed words, however long the utterance, and the output is
// the same as all at once.
TEST(HeldOutput, AWordThatCannotJoinWhatFollowsIsNotHeld) {
    const int MAX_LAG = 8;
    std::vector<Row> rows = {
        {"en", false, {{"five dogs", 60}}},
        {"en", false, {{"number five", 60}}},
        {"en", false, {{"five dogs and", 40}}},
        {"de", false, {{"f\xC3\xBCnf hunde", 60}}},
        {"fr", false, {{"cinq chiens", 60}}},
        {"es", false, {{"cinco perros", 60}}},
        {"it", false, {{"cinque cani", 60}}},
        {"pt", false, {{"cinco c\xC3\xA3" "es", 60}}},
        {"fr", true, {{"3,5 kg", 60}}},
        {"es", true, {{"3,5 kg", 60}}},
        {"es", true, {{"1.000.000", 120}}},
        {"fr", true, {{"12/05/2020", 120}}},
        {"es", true, {{"12/05/2020", 120}}},
    };
    for (const char *code : tn_harness::every_language()) rows.push_back({code, true, {{"25", 120}}});
    for (const Row &row : rows) {
        Normalizer n(row.language);
        ASSERT_EQ(n.status(), QX_STATUS_SUCCESS);
        if (row.forward) n.forward((void *)&EMPTY_LEXICON);
        error_stack_begin_call();
        const std::vector<Word> words = words_of(line_of(row.pieces));
        int lag = 0;
        const Result r = streamed(n, words, &lag);
        ASSERT_EQ(r.status, QX_STATUS_SUCCESS) << describe(row);
        EXPECT_LE(lag, MAX_LAG) << describe(row);
        const Result whole = all_at_once(n, words);
        EXPECT_EQ(r.text, whole.text) << describe(row);
        EXPECT_EQ(r.words, whole.words) << describe(row);
    }
}

// A word arriving in pieces, the last of them in later steps, decides
// nothing before it is whole: a piece that is a number word alone (MIL of
// MILHÕES, MILL of MILLION) does not end the number before it, no text goes
// out twice, and the text and words are those of the same words fed whole.
// The rows are pieces over engine steps: '|' ends a step, a blank starts a
// word and '+' cuts one within a step; a step that starts without a blank
// goes on with the word before it.
TEST(HeldOutput, AWordArrivingInPiecesReadsAsWhole) {
    struct Fed {
        const char *language;
        const char *pieces;
    };
    const std::vector<Fed> rows = {
        // A piece that is a number word alone and grows into a scale word,
        // after a number the rules are still reading.
        {"pt", "MIL E NOVECENTOS E UM M|I|LHÕES"},
        {"pt", "MIL E NOVECENTOS E UM M|I|L|HÕES"},
        {"pt", "MIL E NOVECENTOS E UM M|I|L|H|ÕES"},
        {"pt", "MIL E NOVECENTOS E UM M+I|L+HÕES DE EUROS"},
        {"pt", "TRINTA CENTO E| MIL E CEM MIL|HÃO MIL QUINZE"},
        {"pt", "TRINTA CENTO E| MIL E CEM MIL|H+ÃO| MIL QUINZE"},
        {"pt", "DOIS MIL E QUINHENTOS E VINTE MIL|HÕES DE EUROS"},
        {"pt", "VINTE E UM MIL E QUINHENTOS E UM MIL|H|Õ|ES E DOIS"},
        {"pt", "CEM MIL E DUZENTOS E TRÊS MI|L|HÕES"},
        {"es", "DOS MIL QUINIENTOS OCHENTA Y UN MIL|LONES"},
        {"es", "MIL NOVECIENTOS UN MIL|L+O|NES DE EUROS"},
        {"es", "TREINTA CIENTO Y| MIL Y CIEN MIL|LONES MIL QUINCE"},
        {"es", "DOS MIL QUINIENTOS OCHENTA Y UN MIL|L|O|N|ES"},
        {"en", "ONE THOUSAND NINE HUNDRED AND ONE MILL|ION DOLLARS"},
        {"en", "TWO HUNDRED AND SIX|TY THOUSAND AND TEN|S"},
        {"en", "NINE HUNDRED NINETY NINE THOUSAND SEVEN HUNDRED MILL|I|ON"},
        {"de", "ZWEI MILLIARDEN DREIHUNDERT EINE MILLION|EN ZWEI"},
        {"de", "NEUNHUNDERT DREI|ZEHN TAUSEND|HUNDERT"},
        {"fr", "DEUX MILLE NEUF CENT UN MILL|I|ONS"},
        {"fr", "TROIS CENT VINGT SEPT CENT|S MILLE|S"},
        {"it", "DUE MILA NOVECENTO E UNO MI|LA|NOVE"},
        {"it", "TRE MILIARDI E CINQUECENTO MI|LIO|NI DUE"},
        {"ko", "이 오 십 백 영 스|물 억 일 십 만 만 억 일 만 삼 점 사람들이"},
        {"ko", "천 이백 삼|십 만 오천"},
        {"ja", "二 千 三 百 二|十 万 五"},
    };
    for (const Fed &row : rows) {
        // The pieces of each step, and the same words whole, each one piece.
        std::vector<std::vector<Word>> steps(1);
        std::vector<Word> whole_words;
        std::string piece;
        bool blank = false, continues = false;
        auto end_piece = [&] {
            if (piece.empty()) return;
            const float at = (float)whole_words.size();
            steps.back().push_back({(blank ? " " : "") + piece, at + 1, at + 1.5f, 1});
            if (continues) whole_words.back().text += piece;
            else whole_words.push_back({(blank ? " " : "") + piece, at + 1, at + 1.5f, 1});
            piece.clear();
            blank = false;
            continues = true;
        };
        for (const char *c = row.pieces; *c; c++) {
            if (*c == '|' || *c == ' ' || *c == '+') end_piece();
            if (*c == '|') {
                steps.push_back({});
            } else if (*c == ' ') {
                blank = true;
                continues = false;
            } else if (*c != '+') {
                piece += *c;
            }
        }
        end_piece();
        const std::string what = std::string(row.language) + ": " + row.pieces;
        Normalizer n(row.language, std::string(row.language) != "ja");
        ASSERT_EQ(n.status(), QX_STATUS_SUCCESS);
        error_stack_begin_call();
        const Result whole = n.feed(whole_words, {whole_words.size()}, [](size_t) {}, true);
        ASSERT_EQ(whole.status, QX_STATUS_SUCCESS) << what;
        Result r;
        for (size_t i = 0; i < steps.size(); i++)
            ASSERT_EQ(n.step(steps[i], i + 1 == steps.size(), &r, true), QX_STATUS_SUCCESS) << what;
        EXPECT_EQ(r.text, whole.text) << what;
        EXPECT_EQ(joined_words(r), joined_words(whole)) << what;
    }
}

}  // namespace
