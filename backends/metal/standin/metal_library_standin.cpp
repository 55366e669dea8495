// The library the Metal device loads, in the stand-in's container form (the
// system's compiled library cannot be produced on this platform).
#include "backends/metal/metal_device.h"
#include "backends/metal/standin/metal_standin.h"

const unsigned char *const metal_library_blob = reinterpret_cast<const unsigned char *>(METAL_STANDIN_LIBRARY);
const uint32_t metal_library_blob_size = METAL_STANDIN_LIBRARY_SIZE;
