// Operator 33 for 5-bit blocks: stored bit streams to planes, in place.
#define QX_REPACK_WIDTH 5u
#include "repack.hlsli"
