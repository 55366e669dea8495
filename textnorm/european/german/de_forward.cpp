// German written-to-spoken rules: plain words, custom pronunciations,
// punctuation and the number
// classes (cardinals, negative numbers, ranges, decimals). The other classes
// leave the token as it is.
#include <string.h>

#include <string>

#include "engine/errors.h"
#include "engine/memory.h"
#include "textnorm/chars.h"
#include "textnorm/european/german/german.h"
#include "textnorm/european/german/german_forward.h"
#include "textnorm/language_helpers.h"

namespace {

float tag_weight(const norm_token *t) { return class_weight(DE_TAG_WEIGHTS, DE_CLASS_COUNT, t->token_class); }

qx_status_t leave(language_analyser *, norm_token *, token_list *) { return QX_STATUS_SUCCESS; }
qx_status_t leave_text(norm_token *) { return QX_STATUS_SUCCESS; }

// Number words of a digit string into the token's rendered text, after
// `lead` ("MINUS " for a negative).
qx_status_t render_number(norm_token *t, const char *digits, int64_t mode, const char *lead) {
    char *words = nullptr;
    qx_status_t st = number_to_words_run(de_number_to_words, digits, mode, &words);
    if (st != QX_STATUS_SUCCESS) {
        error_push_step("6d37ff8");
        return st;
    }
    std::string s = std::string(lead) + (words ? words : "");
    mem_free(words);
    if (token_set_rendered(t, s.c_str()) != QX_STATUS_SUCCESS) return tn_out_of_memory();
    return QX_STATUS_SUCCESS;
}

const int64_t DIGIT_MODE = (int64_t)1 << 32;

}  // namespace

extern "C" {

qx_status_t de_tag_ordinal(language_analyser *a, norm_token *t, token_list *list) { return leave(a, t, list); }
qx_status_t de_tag_symbol(language_analyser *a, norm_token *t, token_list *list) { return leave(a, t, list); }
qx_status_t de_tag_unit(language_analyser *a, norm_token *t, token_list *list) { return leave(a, t, list); }
qx_status_t de_tag_alphanumeric(language_analyser *a, norm_token *t, token_list *list) { return leave(a, t, list); }
qx_status_t de_tag_time(language_analyser *a, norm_token *t, token_list *list) { return leave(a, t, list); }
qx_status_t de_tag_fraction(language_analyser *a, norm_token *t, token_list *list) { return leave(a, t, list); }
qx_status_t de_tag_url(language_analyser *a, norm_token *t, token_list *list) { return leave(a, t, list); }
qx_status_t de_tag_money(language_analyser *a, norm_token *t, token_list *list) { return leave(a, t, list); }
qx_status_t de_tag_abbreviation(language_analyser *a, norm_token *t, token_list *list) { return leave(a, t, list); }
qx_status_t de_tag_telephone(language_analyser *a, norm_token *t, token_list *list) { return leave(a, t, list); }
qx_status_t de_tag_date(language_analyser *a, norm_token *t, token_list *list) { return leave(a, t, list); }
qx_status_t de_tag_period_letter(language_analyser *a, norm_token *t, token_list *list) { return leave(a, t, list); }

qx_status_t de_verbalise_ordinal(norm_token *t) { return leave_text(t); }
qx_status_t de_verbalise_symbol(norm_token *t) { return leave_text(t); }
qx_status_t de_verbalise_unit(norm_token *t) { return leave_text(t); }
qx_status_t de_verbalise_alphanumeric(norm_token *t) { return leave_text(t); }
qx_status_t de_verbalise_time(norm_token *t) { return leave_text(t); }
qx_status_t de_verbalise_fraction(norm_token *t) { return leave_text(t); }
qx_status_t de_verbalise_url(norm_token *t) { return leave_text(t); }
qx_status_t de_verbalise_money(norm_token *t) { return leave_text(t); }
qx_status_t de_verbalise_abbreviation(norm_token *t) { return leave_text(t); }
qx_status_t de_verbalise_telephone(norm_token *t) { return leave_text(t); }
qx_status_t de_verbalise_date(norm_token *t) { return leave_text(t); }
qx_status_t de_verbalise_period_letter(norm_token *t) { return leave_text(t); }

bool de_domain_is_spelled(int32_t) { return false; }

qx_status_t de_tag_word(language_analyser *a, norm_token *t, token_list *) {
    if (!(tag_weight(t) < 1.0f)) return QX_STATUS_SUCCESS;
    qx_status_t st = tag_letter_word(a->info, t);
    if (st != QX_STATUS_SUCCESS) error_push_step("6a818c3");
    return st;
}

qx_status_t de_tag_custom_pronunciation(language_analyser *, norm_token *t, token_list *) {
    if (tag_weight(t) < 100.0f && t->pronunciation) t->token_class = 2;
    return QX_STATUS_SUCCESS;
}

qx_status_t de_tag_punctuation(language_analyser *a, norm_token *t, token_list *) {
    const float w = tag_weight(t);
    if (w < 0.5f) {
        int punct = 0;
        qx_status_t st = is_punctuation(a->language, t->text, &punct);
        if (st != QX_STATUS_SUCCESS) {
            error_push_step("3cc8da0");
            return st;
        }
        if (punct) t->token_class = 3;
    } else if (w < 2.0f && strcmp(t->text, "'") == 0) {
        t->token_class = 44;
    }
    return QX_STATUS_SUCCESS;
}

qx_status_t de_verbalise_word(norm_token *t) {
    if (t->token_class != 1) return QX_STATUS_SUCCESS;
    char *up = mem_strdup(t->text);
    if (!up) {
        tn_out_of_memory();
        error_push_step("b3bd837");
        return QX_STATUS_OUT_OF_MEMORY;
    }
    qx_status_t st = utf8_upper_in_place(up);
    if (st != QX_STATUS_SUCCESS) {
        mem_free(up);
        error_push_step("25590ac");
        error_push_step("b3bd837");
        return st;
    }
    mem_free(t->rendered);
    t->rendered = up;
    return QX_STATUS_SUCCESS;
}

qx_status_t de_verbalise_custom_pronunciation(norm_token *t) {
    if (t->token_class != 2 || !t->pronunciation) return QX_STATUS_SUCCESS;
    const std::string s = std::string("{") + t->pronunciation + "}";
    return token_set_rendered(t, s.c_str()) == QX_STATUS_SUCCESS ? QX_STATUS_SUCCESS : tn_out_of_memory();
}

qx_status_t de_verbalise_punctuation(norm_token *t) {
    if (t->token_class == 3) return token_render_verbatim(t);
    if (t->token_class == 44) return token_set_rendered(t, "\"") == QX_STATUS_SUCCESS ? QX_STATUS_SUCCESS : tn_out_of_memory();
    return QX_STATUS_SUCCESS;
}

qx_status_t de_tag_cardinal(language_analyser *, norm_token *t, token_list *list) {
    if (!(tag_weight(t) < 1.0f)) return QX_STATUS_SUCCESS;
    if (!is_all_digits(t->text)) return QX_STATUS_SUCCESS;
    t->token_class = 4;
    int at_end = 0;
    qx_status_t st = token_at_boundary(LANG_DE, &de_class_roles, 0x1000001ULL, t, ",", &at_end);
    if (st != QX_STATUS_SUCCESS) {
        error_push_step("16a901e");
        return st;
    }
    if (strlen(t->text) == 3 && at_end) {
        st = de_join_number_groups(t, list);
        if (st != QX_STATUS_SUCCESS) {
            error_push_step("5c3a6ab");
            return st;
        }
    }
    return QX_STATUS_SUCCESS;
}

qx_status_t de_tag_negative(language_analyser *, norm_token *t, token_list *) {
    if (!(tag_weight(t) < 1.0f)) return QX_STATUS_SUCCESS;
    if (t->text[0] == '-' && t->text[1] && is_all_digits(t->text + 1)) t->token_class = 5;
    return QX_STATUS_SUCCESS;
}

qx_status_t de_tag_range(language_analyser *, norm_token *t, token_list *list) {
    if (!(tag_weight(t) < 1.0f)) return QX_STATUS_SUCCESS;
    int found = 0;
    int32_t at = 0;
    is_digits_sep_digits(t->text, '-', &found, &at);
    if (!found || at <= 0) return QX_STATUS_SUCCESS;
    qx_status_t st = token_split_at(at, t, list);
    if (st == QX_STATUS_SUCCESS && t->next) st = token_split_first_byte(t->next, list);
    if (st != QX_STATUS_SUCCESS || !t->next || !t->next->next) {
        if (st != QX_STATUS_SUCCESS) error_push_step("b6de893");
        return st;
    }
    norm_token *dash = t->next, *second = dash->next;
    if (is_all_digits(t->text)) t->token_class = 4;
    if (is_all_digits(second->text)) second->token_class = 4;
    dash->token_class = 6;
    return QX_STATUS_SUCCESS;
}

qx_status_t de_tag_decimal(language_analyser *, norm_token *t, token_list *) {
    if (!(tag_weight(t) < 4.0f)) return QX_STATUS_SUCCESS;
    norm_token *comma = t->prev;
    if (!comma || strcmp(comma->text, ",") != 0 || comma->space_after) return QX_STATUS_SUCCESS;
    const norm_token *before = comma->prev;
    if (before && (before->space_after ||
                   !(before->token_class == 4 || before->token_class == 5 || before->token_class == 45)))
        return QX_STATUS_SUCCESS;
    if (!t->text[0] || !is_all_digits(t->text)) return QX_STATUS_SUCCESS;
    t->token_class = 16;
    comma->token_class = 15;
    return QX_STATUS_SUCCESS;
}

qx_status_t de_verbalise_cardinal(norm_token *t) {
    if (t->token_class != 4) return QX_STATUS_SUCCESS;
    const norm_token *p = t->prev;
    if (p && p->token_class == 23 && !p->rendered) return QX_STATUS_SUCCESS;
    qx_status_t st = render_number(t, t->text, 0, "");
    if (st != QX_STATUS_SUCCESS) error_push_step("9111dd3");
    return st;
}

qx_status_t de_verbalise_negative(norm_token *t) {
    if (t->token_class != 5) return QX_STATUS_SUCCESS;
    qx_status_t st = render_number(t, t->text + 1, 0, "MINUS ");
    if (st != QX_STATUS_SUCCESS) error_push_step("9111dd3");
    return st;
}

qx_status_t de_verbalise_range(norm_token *t) {
    return t->token_class == 6 ? token_set_rendered(t, "BIS") : QX_STATUS_SUCCESS;
}

qx_status_t de_verbalise_decimal(norm_token *t) {
    if (t->token_class == 15) return token_set_rendered(t, "KOMMA");
    if (t->token_class != 16) return QX_STATUS_SUCCESS;
    qx_status_t st = render_number(t, t->text, DIGIT_MODE, "");
    if (st != QX_STATUS_SUCCESS) error_push_step("9111dd3");
    return st;
}

}  // extern "C"
