/* The C interface of the Windows DLL: a model whose path is not ASCII (the
 * path reaches the library as UTF-8 and is opened as UTF-16), a missing file
 * with such a name, the hardware list and the error stack.
 * Usage: windows_api_test MODEL_FILE WORK_DIR (wide command line). */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <wchar.h>
#include <windows.h>

#include <qx_vellith.h>

static int failures;

static void check(int ok, const char *what) {
    if (!ok) {
        fprintf(stderr, "FAILED: %s\n", what);
        failures++;
    }
}

static char *utf8_of(const wchar_t *wide) {
    const int n = WideCharToMultiByte(CP_UTF8, 0, wide, -1, NULL, 0, NULL, NULL);
    char *out = (char *)malloc((size_t)n);
    WideCharToMultiByte(CP_UTF8, 0, wide, -1, out, n, NULL, NULL);
    return out;
}

/* True when the error stack holds lines containing each of `texts` (count of
 * them) one after another. */
static int stack_has_run(const char *const *texts, int32_t count) {
    char **stack = NULL;
    int32_t depth = 0;
    int found = 0;
    if (qx_get_error_stack(&stack, &depth) != QX_STATUS_SUCCESS) return 0;
    for (int32_t at = 0; at + count <= depth && !found; at++) {
        int32_t k = 0;
        while (k < count && strstr(stack[at + k], texts[k])) k++;
        found = k == count;
    }
    qx_free_error_stack(stack);
    return found;
}

/* True when the error stack has a line containing `text`. */
static int stack_mentions(const char *text) {
    char **stack = NULL;
    int32_t depth = 0;
    int found = 0;
    if (qx_get_error_stack(&stack, &depth) != QX_STATUS_SUCCESS) return 0;
    for (int32_t i = 0; i < depth; i++)
        if (strstr(stack[i], text)) found = 1;
    qx_free_error_stack(stack);
    return found;
}

int wmain(int argc, wchar_t **argv) {
    if (argc < 3) {
        fprintf(stderr, "usage: windows_api_test MODEL_FILE WORK_DIR\n");
        return 2;
    }
    /* "modèle-démo-✓.qx": two-byte and three-byte UTF-8 sequences. */
    wchar_t model_copy[MAX_PATH];
    swprintf(model_copy, MAX_PATH, L"%ls\\mod\u00e8le-d\u00e9mo-\u2713.qx", argv[2]);
    check(CopyFileW(argv[1], model_copy, FALSE) != 0, "the model copies to a non-ASCII name");
    char *model_utf8 = utf8_of(model_copy);

    qx_vellith_t *engine = NULL;
    qx_status_t status = qx_vellith_init(model_utf8, "cpu", 1.0f, false, false, &engine);
    check(status == QX_STATUS_SUCCESS && engine != NULL, "init opens a model whose path is not ASCII");
    qx_vellith_delete(engine);
    DeleteFileW(model_copy);

    /* The same name, now missing: a failed open (status 2, code 201). */
    engine = NULL;
    status = qx_vellith_init(model_utf8, "cpu", 1.0f, false, false, &engine);
    check(status == QX_STATUS_IO_ERROR && engine == NULL, "a missing model is an I/O error");
    check(stack_mentions("mod\xc3\xa8le-d\xc3\xa9mo-\xe2\x9c\x93.qx"), "the error stack names the UTF-8 path");
    free(model_utf8);

    /* A path that is not UTF-8 fails the conversion: also a failed open. */
    status = qx_vellith_init("mod\xe8le.qx", "cpu", 1.0f, false, false, &engine);
    check(status == QX_STATUS_IO_ERROR, "a path that is not UTF-8 is a failed open");

    char **devices = NULL;
    int32_t count = 0;
    status = qx_vellith_list_hardware_devices(&devices, &count);
    check(status == QX_STATUS_SUCCESS && count >= 1, "the hardware list answers");
    if (status == QX_STATUS_SUCCESS && count >= 1) {
        check(strncmp(devices[0], "cpu:[0-", 7) == 0, "the CPU comes first in the hardware list");
        check(count == 1, "no CUDA device and no kept Direct3D 12 adapter are listed");
        for (int32_t i = 0; i < count; i++) printf("device: %s\n", devices[i]);
    }
    qx_vellith_free_hardware_devices(devices, count);

    /* No CUDA device (the stand-in library finds none) and no kept Direct3D 12
     * adapter: the CUDA attempt's record, Direct3D 12's, then its own. */
    static const char *const gpu_road[] = {"0000012C", "00000065: Argument `device_index` is invalid.", "0000012C"};
    model_utf8 = utf8_of(argv[1]);
    engine = NULL;
    status = qx_vellith_init(model_utf8, "gpu:1", 1.0f, false, false, &engine);
    check(status == QX_STATUS_INVALID_ARGUMENT && engine == NULL, "gpu without devices is an invalid argument");
    check(stack_has_run(gpu_road, 3), "gpu tries the CUDA library, then Direct3D 12");
    status = qx_vellith_init(model_utf8, "best", 1.0f, false, false, &engine);
    check(status == QX_STATUS_SUCCESS, "best falls back to the CPU");
    qx_vellith_delete(engine);
    free(model_utf8);

    status = qx_vellith_init(NULL, "cpu", 1.0f, false, false, &engine);
    check(status == QX_STATUS_INVALID_ARGUMENT && stack_mentions("model_path"), "a NULL path names the argument");

    if (failures == 0) printf("windows api: ok\n");
    return failures == 0 ? 0 : 1;
}
