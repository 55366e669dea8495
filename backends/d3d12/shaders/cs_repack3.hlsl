// Operator 33 for 3-bit blocks: stored bit streams to planes, in place.
#define QX_REPACK_WIDTH 3u
#include "repack.hlsli"
