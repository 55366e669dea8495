// What the fuzz targets do with one input, shared with the test that replays
// the inputs kept under tests/data/fuzz/ in every build. Each function runs
// the input through one reader (and what consumes its result) and frees
// everything; a fault shows as a sanitizer report or a crash.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>

namespace qxfuzz {

// The bytes as a model file: qx_vellith_init on a temporary copy, then, when
// it loads, one frame of audio and a flush.
void model_file(const uint8_t *data, size_t size);

// The bytes as a VELLITH section (header and payload) through the section
// reader and the network's shape checks.
void network_section(const uint8_t *data, size_t size);

// The bytes as a LANGINF section (header and payload).
void language_section(const uint8_t *data, size_t size);

// The bytes as a VLGRAPH payload; a graph that loads gets a decoder and two
// decoded frames.
void graph_payload(const uint8_t *data, size_t size);

// The bytes as audio for an engine on the tone model (engine_fixture.h, with
// punctuation): the first byte picks the options (bit 0 punctuation, bit 1
// text normalisation, bits 2-3 the endpoint duration), the rest is 16-bit
// little-endian PCM cut into frames, the last one padded with silence. Every
// frame is processed; an endpoint and the end of the input flush.
void pcm(const uint8_t *data, size_t size);

// Runs `name` ("model_file", "network_section", "language_section",
// "graph_payload" or "pcm") on the bytes; false for an unknown name.
bool run(const std::string &name, const uint8_t *data, size_t size);

}  // namespace qxfuzz
