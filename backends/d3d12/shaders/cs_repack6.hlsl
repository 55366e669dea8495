// Operator 33 for 6-bit blocks: stored bit streams to planes, in place.
#define QX_REPACK_WIDTH 6u
#include "repack.hlsli"
