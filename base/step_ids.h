// Named step identifiers: STEP_<NAME> for each line of base/step_ids.inc, the
// ids that error_push_step pushes with code 310 to say which operation failed.
// Product code uses these names; scripts/check_step_ids.sh refuses a bare
// 7-hex-digit string anywhere else. C++ only: no C file pushes a step.
#pragma once

#ifdef __cplusplus
#define QX_STEP(name, id) inline constexpr char STEP_##name[] = id;
#include "base/step_ids.inc"
#endif
