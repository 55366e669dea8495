// Reading a whole model file in its fixed section order.
#include "engine/model/model_file.h"

#include <stdio.h>
#include <string.h>

#include "engine/decoder/graph.h"
#include "engine/model/model_section.h"
#include "base/errors.h"

namespace {

// Carries the language record and the graph destination together through the single out pointer
// that a parse_file operation receives.
struct graph_target {
    const language_info *language;
    decoding_graph **graph;
};

qx_status_t graph_parse_file(void *, const section_header *header, FILE *file, void *out) {
    graph_target *t = (graph_target *)out;
    return graph_read_file(header, file, t->language, t->graph);
}

// Pushed after the failing section's own records; "UNKNOWN" stands in when qx_status_to_string
// gives NULL for a value outside the enum.
qx_status_t section_failed(qx_status_t status) {
    const char *name = qx_status_to_string(status);
    error_push(&ERR_LOAD_PARAMS, name ? name : "UNKNOWN");
    return status;
}

// Every token the graph reads is a network output (output 0 is the blank).
qx_status_t check_graph_tokens(const model_file *m) {
    // Valid tokens are 0 to outputs - 1: with 500 outputs a graph reading token 500 fails and the
    // text says "tokens 0 to 499".
    const int32_t outputs = m->acoustic.output->tensor->dim0;
    const int32_t token = graph_max_token(m->graph);
    if (token < outputs) return QX_STATUS_SUCCESS;
    char text[160];
    snprintf(text, sizeof text, "the decoding graph reads token %d, the network has %d outputs (tokens 0 to %d)",
             token, outputs, outputs - 1);
    error_push(&ERR_MODEL_INVALID, text);
    return QX_STATUS_INVALID_ARGUMENT;
}

}  // namespace

// The three pointers are freed only when set and then cleared, so this also serves the fail path
// of a read that stopped partway.
void model_file_release(device_context *ctx, model_file *model) {
    if (model->graph) graph_free(model->graph);
    model->graph = nullptr;
    langinf_free(model->language);
    model->language = nullptr;
    if (model->confidence) ctx_free_raw(ctx, model->confidence);
    model->confidence = nullptr;
    vellith_model_release(ctx, &model->acoustic);
}

qx_status_t model_file_read(device_context *ctx, FILE *file, model_file *out) {
    // Cleared first so that model_file_release on any failure sees null for every section not yet
    // read.
    memset(out, 0, sizeof *out);
    qx_status_t st = model_section_read(&VELLITH_SECTION, ctx, file, &out->acoustic);
    if (st != QX_STATUS_SUCCESS) {
        section_failed(st);
        goto fail;
    }
    {
        const long values_at = ftell(file);
        // Five int16 values, 10 bytes; when the file is not known to end before them, the generic
        // read record is pushed instead of the cut record.
        if (fread(out->decoder_values, 2, 5, file) != 5) {
            if (values_at < 0 ||
                !model_file_cut_at(file, "the block of five decoder values", (int64_t)values_at + 10))
                error_push(&ERR_FILE_READ);
            st = QX_STATUS_IO_ERROR;
            goto fail;
        }
    }
    // LANGINF is parsed from an in-memory payload and uses no device context.
    st = model_section_read(&LANGINF_SECTION, nullptr, file, &out->language);
    if (st != QX_STATUS_SUCCESS) {
        section_failed(st);
        goto fail;
    }
    if (strncmp(out->language->code, out->acoustic.language_code, 3) != 0) {
        // Zero-filled 4-byte copies give the error text terminated strings even if a code's three
        // bytes hold no zero.
        char a[4] = {0}, b[4] = {0};
        memcpy(a, out->acoustic.language_code, 3);
        memcpy(b, out->language->code, 3);
        error_push(&ERR_LANG_MISMATCH, a, b);
        st = QX_STATUS_INVALID_ARGUMENT;
        goto fail;
    }
    {
        // The graph keeps a pointer to the language record.
        section_descriptor graph = VLGRAPH_SECTION;
        // A copy of the VLGRAPH descriptor with the adapter as its file reader, so
        // model_section_read passes the already-read language record along; this is why LANGINF
        // must come before VLGRAPH.
        graph.parse_file = graph_parse_file;
        graph.parse_buffer = nullptr;
        graph_target target = {out->language, &out->graph};
        st = model_section_read(&graph, ctx, file, &target);
        if (st != QX_STATUS_SUCCESS) {
            section_failed(st);
            goto fail;
        }
    }
    // Checked once both the network and the graph are loaded, before VLWORDS is read.
    if ((st = check_graph_tokens(out)) != QX_STATUS_SUCCESS) goto fail;
    st = model_section_read(&VLWORDS_SECTION, ctx, file, &out->confidence);
    if (st != QX_STATUS_SUCCESS) {
        section_failed(st);
        goto fail;
    }
    return QX_STATUS_SUCCESS;
fail:
    model_file_release(ctx, out);
    return st;
}
