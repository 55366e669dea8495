// The epsilon-cycle check: strongly connected components of the word-end and
// back-off arcs (Tarjan, iteratively), then a search for a negative cycle
// (Bellman-Ford) inside each component that has a cost-lowering arc.
#include "engine/decoder/graph_checks.h"

#include <stdarg.h>
#include <stdio.h>

#include "base/errors.h"
#include "base/memory.h"

namespace {

constexpr qx_status_t OK = QX_STATUS_SUCCESS;
constexpr qx_status_t NOMEM = QX_STATUS_OUT_OF_MEMORY;

// The next word-end or back-off arc from arc a on (a itself included), -1 at
// the end of the list.
int32_t next_epsilon(const decoding_graph *g, int32_t a) {
    while (a >= 0 && g->arc_label[a] != 0) a = g->arc_next[a];
    return a;
}

// The work arrays of the check, a value per state each.
struct cycle_search {
    const decoding_graph *g;
    int64_t sign;  // of the graph weight scale: a weight lowers a cost when sign * weight < 0
    int32_t *index;
    int32_t *low;
    int32_t *comp;   // component number per state
    int32_t *stack;  // Tarjan's stack, then the states grouped by component
    int32_t *call_state;
    int32_t *call_arc;
    int64_t *dist;
    int32_t *pred_state;
    int32_t *pred_weight;
    int32_t components;

    bool make(size_t n) {
        index = (int32_t *)mem_alloc(n * sizeof(int32_t));
        low = (int32_t *)mem_alloc(n * sizeof(int32_t));
        comp = (int32_t *)mem_alloc(n * sizeof(int32_t));
        stack = (int32_t *)mem_alloc(n * sizeof(int32_t));
        call_state = (int32_t *)mem_alloc(n * sizeof(int32_t));
        call_arc = (int32_t *)mem_alloc(n * sizeof(int32_t));
        dist = (int64_t *)mem_alloc(n * sizeof(int64_t));
        pred_state = (int32_t *)mem_alloc(n * sizeof(int32_t));
        pred_weight = (int32_t *)mem_alloc(n * sizeof(int32_t));
        return index && low && comp && stack && call_state && call_arc && dist && pred_state && pred_weight;
    }
    void release() {
        mem_free(index);
        mem_free(low);
        mem_free(comp);
        mem_free(stack);
        mem_free(call_state);
        mem_free(call_arc);
        mem_free(dist);
        mem_free(pred_state);
        mem_free(pred_weight);
    }
};

// Tarjan's strongly connected components of the epsilon arcs, iteratively:
// comp[s] numbers the component of state s.
void find_components(cycle_search &c) {
    const decoding_graph *g = c.g;
    int32_t counter = 0, sp = 0;
    c.components = 0;
    for (int32_t s = 0; s < g->state_count; s++) c.index[s] = -1, c.comp[s] = -1;
    for (int32_t root = 0; root < g->state_count; root++) {
        if (c.index[root] >= 0) continue;
        int32_t depth = 0;
        c.call_state[0] = root;
        c.call_arc[0] = next_epsilon(g, g->first_arc[root]);
        c.index[root] = c.low[root] = counter++;
        c.stack[sp++] = root;
        while (depth >= 0) {
            const int32_t v = c.call_state[depth];
            const int32_t a = c.call_arc[depth];
            if (a >= 0) {
                c.call_arc[depth] = next_epsilon(g, g->arc_next[a]);
                const int32_t w = g->arc_target[a];
                if (c.index[w] < 0) {
                    c.index[w] = c.low[w] = counter++;
                    c.stack[sp++] = w;
                    depth++;
                    c.call_state[depth] = w;
                    c.call_arc[depth] = next_epsilon(g, g->first_arc[w]);
                } else if (c.comp[w] < 0 && c.index[w] < c.low[v]) {
                    c.low[v] = c.index[w];
                }
                continue;
            }
            if (c.low[v] == c.index[v]) {
                int32_t w;
                do {
                    w = c.stack[--sp];
                    c.comp[w] = c.components;
                } while (w != v);
                c.components++;
            }
            depth--;
            if (depth >= 0 && c.low[v] < c.low[c.call_state[depth]]) c.low[c.call_state[depth]] = c.low[v];
        }
    }
}

// Lists the states by component in c.stack; c.index[k] becomes the end of
// component k's members there (its start is component k - 1's end).
void group_by_component(cycle_search &c) {
    const decoding_graph *g = c.g;
    int32_t *end = c.index;  // per component: its size, then a cursor
    for (int32_t k = 0; k < c.components; k++) end[k] = 0;
    for (int32_t s = 0; s < g->state_count; s++) end[c.comp[s]]++;
    int32_t at = 0;
    for (int32_t k = 0; k < c.components; k++) {
        const int32_t size = end[k];
        end[k] = at;
        at += size;
    }
    for (int32_t s = 0; s < g->state_count; s++) c.stack[end[c.comp[s]]++] = s;
}

// Whether an arc inside component k (members stack[begin .. end - 1]) lowers
// a cost: only such a component can hold a negative cycle.
bool component_lowers(const cycle_search &c, int32_t k, int32_t begin, int32_t end) {
    const decoding_graph *g = c.g;
    for (int32_t i = begin; i < end; i++)
        for (int32_t a = next_epsilon(g, g->first_arc[c.stack[i]]); a >= 0; a = next_epsilon(g, g->arc_next[a]))
            if (c.comp[g->arc_target[a]] == k && c.sign * g->arc_weight[a] < 0) return true;
    return false;
}

// Bellman-Ford over component k's own arcs: a state still lowered after as
// many rounds as members lies behind a negative cycle; it is returned (-1:
// none), with each state's last lowering in pred_state and pred_weight.
int32_t negative_cycle_state(cycle_search &c, int32_t k, int32_t begin, int32_t end) {
    const decoding_graph *g = c.g;
    for (int32_t i = begin; i < end; i++) {
        c.dist[c.stack[i]] = 0;
        c.pred_state[c.stack[i]] = -1;
    }
    bool changed = true;
    int32_t lowered = -1;
    for (int32_t round = 0; changed && round <= end - begin; round++) {
        changed = false;
        for (int32_t i = begin; i < end; i++) {
            const int32_t v = c.stack[i];
            for (int32_t a = next_epsilon(g, g->first_arc[v]); a >= 0; a = next_epsilon(g, g->arc_next[a])) {
                const int32_t w = g->arc_target[a];
                if (c.comp[w] != k) continue;
                const int64_t d = c.dist[v] + c.sign * g->arc_weight[a];
                if (d < c.dist[w]) {
                    c.dist[w] = d;
                    c.pred_state[w] = v;
                    c.pred_weight[w] = g->arc_weight[a];
                    lowered = w;
                    changed = true;
                }
            }
        }
    }
    return changed ? lowered : -1;
}

// Names a cycle that lowers its cost: from `from`, a state the search found
// lowered again and again, predecessors lead onto the cycle (each state's
// last lowering came from pred_state over an arc of weight pred_weight).
qx_status_t refuse_cycle(int32_t from, int32_t members, const int32_t *pred_state, const int32_t *pred_weight,
                         float scale) {
    int32_t on = from;
    for (int32_t i = 0; i < members && on >= 0; i++) on = pred_state[on];
    if (on < 0)
        return decoder_refuse_model("the decoding graph's word-end and back-off arcs make a cycle among %d states "
                                    "(state %d one of them) that lowers its cost with the graph weight scale %g",
                                    members, from, (double)scale);
    int32_t arcs = 0, first = on;
    int64_t weight = 0;
    int32_t at = on;
    do {
        weight += pred_weight[at];
        arcs++;
        at = pred_state[at];
        if (at < first) first = at;
    } while (at != on && arcs <= members);
    return decoder_refuse_model("the decoding graph's word-end and back-off arcs make a cycle of %d arcs through "
                                "state %d whose weights add up to %lld eighths: with the graph weight scale %g each "
                                "round of it lowers a cost by %g",
                                arcs, first, (long long)weight, (double)scale,
                                -(double)scale * (double)weight * 0.125);
}

}  // namespace

qx_status_t decoder_refuse_model(const char *format, ...) {
    char text[320];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    error_push(&ERR_MODEL_INVALID, text);
    return QX_STATUS_INVALID_ARGUMENT;
}

qx_status_t graph_check_epsilon_cycles(const decoding_graph *g, float scale) {
    if (!(scale > 0.0f) && !(scale < 0.0f)) return OK;  // every epsilon arc costs 0
    cycle_search c{};
    c.g = g;
    c.sign = scale > 0.0f ? 1 : -1;
    qx_status_t st = c.make((size_t)(g->state_count > 0 ? g->state_count : 1)) ? OK : NOMEM;
    if (st == OK) {
        find_components(c);
        group_by_component(c);
        for (int32_t k = 0, begin = 0; st == OK && k < c.components; begin = c.index[k], k++) {
            const int32_t end = c.index[k];
            if (!component_lowers(c, k, begin, end)) continue;
            const int32_t lowered = negative_cycle_state(c, k, begin, end);
            if (lowered >= 0) st = refuse_cycle(lowered, end - begin, c.pred_state, c.pred_weight, scale);
        }
    }
    c.release();
    return st;
}

