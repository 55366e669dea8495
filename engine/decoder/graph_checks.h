// Checks of a decoding graph that the search relies on, made when a decoder
// is created.
#pragma once

#include "base/include/qx_vellith.h"
#include "engine/decoder/graph.h"

// Refuses the model: pushes a 211 record naming what disagrees, with its
// numbers (printf format), and returns status 3.
__attribute__((format(printf, 1, 2))) qx_status_t decoder_refuse_model(const char *format, ...);

// Refuses (decoder_refuse_model) a graph whose word-end and back-off arcs
// make a cycle of negative total cost under the graph weight scale `scale`,
// on which the closure of a frame would not end. Status 1 when out of
// memory.
qx_status_t graph_check_epsilon_cycles(const decoding_graph *graph, float scale);
