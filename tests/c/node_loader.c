/* The library in a plain C program that never loads Node.
 *
 * The Node-API functions are weak undefined references: the library loads
 * and its constructor skips module registration when no host provides them,
 * also with every symbol bound at load (the program runs itself again with
 * LD_BIND_NOW=1). Its dynamic symbol table defines nothing outside qx_. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/include/qx_vellith.h"
#include "tests/c/c_check.h"

/* Node-API functions the binding uses; each must be a weak undefined symbol. */
static const char *const NODE_API[] = {
    "napi_module_register",       "napi_define_properties",     "napi_get_cb_info",
    "napi_get_value_string_utf8", "napi_get_value_double",      "napi_get_value_bool",
    "napi_get_value_bigint_uint64", "napi_get_typedarray_info", "napi_create_object",
    "napi_create_bigint_uint64",  "napi_create_int32",          "napi_create_double",
    "napi_create_string_utf8",    "napi_create_array_with_length", "napi_set_named_property",
    "napi_set_element",           "napi_throw_error",           "napi_add_env_cleanup_hook",
};
enum { NODE_API_COUNT = sizeof NODE_API / sizeof NODE_API[0] };

static void check_dynamic_symbols(const char *path) {
    int fd = open(path, O_RDONLY);
    CHECK(fd >= 0, "cannot open %s", path);
    if (fd < 0) return;
    struct stat st;
    fstat(fd, &st);
    const unsigned char *image = mmap(NULL, (size_t)st.st_size, PROT_READ, MAP_PRIVATE, fd, 0);
    close(fd);
    CHECK(image != MAP_FAILED, "cannot map %s", path);
    if (image == MAP_FAILED) return;

    const Elf64_Ehdr *eh = (const Elf64_Ehdr *)image;
    const Elf64_Shdr *sections = (const Elf64_Shdr *)(image + eh->e_shoff);
    int weak_node_api[NODE_API_COUNT] = {0};
    int exported = 0;
    for (int s = 0; s < eh->e_shnum; s++) {
        if (sections[s].sh_type != SHT_DYNSYM) continue;
        const Elf64_Sym *symbols = (const Elf64_Sym *)(image + sections[s].sh_offset);
        const char *names = (const char *)(image + sections[sections[s].sh_link].sh_offset);
        size_t count = sections[s].sh_size / sizeof(Elf64_Sym);
        for (size_t i = 1; i < count; i++) {
            const char *name = names + symbols[i].st_name;
            int bind = ELF64_ST_BIND(symbols[i].st_info);
            if (symbols[i].st_shndx != SHN_UNDEF) {
                if (bind == STB_LOCAL) continue;
                exported++;
                CHECK(strncmp(name, "qx_", 3) == 0, "exports %s", name);
                continue;
            }
            for (int k = 0; k < NODE_API_COUNT; k++)
                if (strcmp(name, NODE_API[k]) == 0) weak_node_api[k] = bind == STB_WEAK ? 1 : -1;
            if (strncmp(name, "napi_", 5) == 0) CHECK(bind == STB_WEAK, "%s is a strong reference", name);
        }
    }
    CHECK(exported > 0, "no exported symbols found");
    for (int k = 0; k < NODE_API_COUNT; k++)
        CHECK(weak_node_api[k] == 1, "%s is not a weak undefined reference", NODE_API[k]);
    munmap((void *)image, (size_t)st.st_size);
}

int main(int argc, char **argv) {
    (void)argc;
    const char *bind_now = getenv("LD_BIND_NOW");

    /* No Node host here: the registration entry point is absent. */
    CHECK(dlsym(RTLD_DEFAULT, "napi_module_register") == NULL, "a Node-API host is present");
    CHECK(strcmp(qx_vellith_version(), "4.1.0") == 0, "version");
    CHECK(qx_vellith_frame_length() == 512 && qx_sample_rate() == 16000, "frame length and sample rate");

    Dl_info info;
    CHECK(dladdr((void *)qx_vellith_version, &info) && info.dli_fname, "library path");
    if (info.dli_fname) check_dynamic_symbols(info.dli_fname);

    if (g_failures) {
        fprintf(stderr, "%d checks failed (LD_BIND_NOW=%s)\n", g_failures, bind_now ? bind_now : "unset");
        return 1;
    }
    if (!bind_now || strcmp(bind_now, "1") != 0) {
        /* Once more, with every symbol of every object bound at load. */
        setenv("LD_BIND_NOW", "1", 1);
        execv("/proc/self/exe", argv);
        perror("execv");
        return 1;
    }
    puts("node loader: the library loads without a Node host, also with LD_BIND_NOW=1");
    return 0;
}
