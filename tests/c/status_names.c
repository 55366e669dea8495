/* Status names as a C caller gets them. C lets any int travel as a
 * qx_status_t, so values outside the enumeration must give NULL, not a
 * guess (the library reads the value as an int). */
#include <limits.h>
#include <string.h>

#include "base/include/qx_vellith.h"
#include "tests/c/c_check.h"

int main(void) {
    static const char *const names[] = {"SUCCESS",        "OUT_OF_MEMORY", "IO_ERROR",      "INVALID_ARGUMENT",
                                        "STOP_ITERATION", "KEY_ERROR",     "INVALID_STATE", "RUNTIME_ERROR"};
    for (int i = 0; i < 8; i++) {
        const char *name = qx_status_to_string((qx_status_t)i);
        CHECK(name && strcmp(name, names[i]) == 0, "status %d is %s", i, name ? name : "NULL");
    }
    static const int outside[] = {-1, 8, 1000, INT_MIN, INT_MAX};
    for (size_t i = 0; i < sizeof outside / sizeof outside[0]; i++)
        CHECK(qx_status_to_string((qx_status_t)outside[i]) == NULL, "status %d has a name", outside[i]);
    if (g_failures) return 1;
    puts("status names: eight names, NULL outside");
    return 0;
}
