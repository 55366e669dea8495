// One libFuzzer target; QX_FUZZ_TARGET names the body it runs (fuzz_inputs.h).
#include <stddef.h>
#include <stdint.h>

#include "tests/support/fuzz_inputs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    qxfuzz::run(QX_FUZZ_TARGET, data, size);
    return 0;
}
