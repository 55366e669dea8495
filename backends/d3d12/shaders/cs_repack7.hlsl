// Operator 33 for 7-bit blocks: stored bit streams to planes, in place.
#define QX_REPACK_WIDTH 7u
#include "repack.hlsli"
