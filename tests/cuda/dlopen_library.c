/* Loads the shared library as a plugin host would, on a machine without
 * NVIDIA software: it needs no CUDA library at load time, lists its devices
 * (the GPU query fails cleanly), unloads, and the process exits normally. */
#include <dlfcn.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

typedef int (*list_fn)(char ***, int32_t *);
typedef void (*free_fn)(char **, int32_t);

int main(int argc, char **argv) {
    if (argc != 2) return 2;
    for (int round = 0; round < 2; round++) {
        void *lib = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
        if (!lib) {
            fprintf(stderr, "dlopen: %s\n", dlerror());
            return 1;
        }
        list_fn list = (list_fn)dlsym(lib, "qx_vellith_list_hardware_devices");
        free_fn release = (free_fn)dlsym(lib, "qx_vellith_free_hardware_devices");
        if (!list || !release) return 1;
        char **names = NULL;
        int32_t count = 0;
        const int status = list(&names, &count);
        if (status != 0 || count < 1 || strncmp(names[0], "cpu:", 4) != 0) {
            fprintf(stderr, "list: status %d, %d names\n", status, count);
            return 1;
        }
        release(names, count);
        if (dlclose(lib) != 0) {
            fprintf(stderr, "dlclose: %s\n", dlerror());
            return 1;
        }
    }
    puts("loaded, listed and unloaded twice");
    return 0;
}
