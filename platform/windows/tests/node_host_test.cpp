// An embedding application that is not named node.exe: it exports the
// Node-API functions the addon imports (fakes that record what they get),
// loads qx_vellith.dll, and checks that the addon registered itself with this
// executable and that its methods reach the executable's functions.
#define NAPI_VERSION 8
#include <node_api.h>
#include <stdio.h>
#include <string.h>
#include <windows.h>

#include <string>
#include <vector>

namespace {
// Set when the addon calls napi_module_register while LoadLibraryA is still loading it.
const napi_module *g_module;
// Names and callbacks are recorded in definition order, so index i of one matches index i of the
// other.
std::vector<std::string> g_properties;
std::vector<napi_callback> g_methods;
std::string g_last_string;
// Starts at -1 so the frame_length check cannot pass unless napi_create_int32 was actually called.
int32_t g_last_int = -1;
int g_failures;

void check(bool ok, const char *what) {
    if (!ok) {
        fprintf(stderr, "FAILED: %s\n", what);
        g_failures++;
    }
}
}  // namespace

extern "C" {
// The addon passes its module description here during load, which is how the test sees it
// registered with this executable.
NAPI_EXTERN void NAPI_CDECL napi_module_register(napi_module *mod) { g_module = mod; }
NAPI_EXTERN napi_status NAPI_CDECL napi_define_properties(napi_env, napi_value, size_t count,
                                                           const napi_property_descriptor *properties) {
    for (size_t i = 0; i < count; i++) {
        g_properties.push_back(properties[i].utf8name);
        g_methods.push_back(properties[i].method);
    }
    return napi_ok;
}
NAPI_EXTERN napi_status NAPI_CDECL napi_create_string_utf8(napi_env, const char *str, size_t length,
                                                            napi_value *result) {
    // NAPI_AUTO_LENGTH means str is zero-terminated; otherwise exactly length bytes are taken.
    g_last_string = length == NAPI_AUTO_LENGTH ? std::string(str) : std::string(str, length);
    *result = reinterpret_cast<napi_value>(&g_last_string);
    return napi_ok;
}
NAPI_EXTERN napi_status NAPI_CDECL napi_create_int32(napi_env, int32_t value, napi_value *result) {
    g_last_int = value;
    *result = reinterpret_cast<napi_value>(&g_last_int);
    return napi_ok;
}
// The rest are not reached by the methods this test calls.
#define UNUSED_NAPI(name, ...) \
    NAPI_EXTERN napi_status NAPI_CDECL name(__VA_ARGS__) { return napi_generic_failure; }
// Each fake reports napi_generic_failure, the same answer the addon gets when the host does not
// export a function.
UNUSED_NAPI(napi_add_env_cleanup_hook, napi_env, napi_cleanup_hook, void *)
UNUSED_NAPI(napi_create_array_with_length, napi_env, size_t, napi_value *)
UNUSED_NAPI(napi_create_bigint_uint64, napi_env, uint64_t, napi_value *)
UNUSED_NAPI(napi_create_double, napi_env, double, napi_value *)
UNUSED_NAPI(napi_create_object, napi_env, napi_value *)
UNUSED_NAPI(napi_get_cb_info, napi_env, napi_callback_info, size_t *, napi_value *, napi_value *, void **)
UNUSED_NAPI(napi_get_typedarray_info, napi_env, napi_value, napi_typedarray_type *, size_t *, void **, napi_value *,
            size_t *)
UNUSED_NAPI(napi_get_value_bigint_uint64, napi_env, napi_value, uint64_t *, bool *)
UNUSED_NAPI(napi_get_value_bool, napi_env, napi_value, bool *)
UNUSED_NAPI(napi_get_value_double, napi_env, napi_value, double *)
UNUSED_NAPI(napi_get_value_string_utf8, napi_env, napi_value, char *, size_t, size_t *)
UNUSED_NAPI(napi_set_element, napi_env, napi_value, uint32_t, napi_value)
UNUSED_NAPI(napi_set_named_property, napi_env, napi_value, const char *, napi_value)
UNUSED_NAPI(napi_throw_error, napi_env, const char *, const char *)
}

int main(int argc, char **argv) {
    // An optional first argument names the DLL to load instead.
    const char *library = argc > 1 ? argv[1] : "qx_vellith.dll";
    HMODULE dll = LoadLibraryA(library);
    check(dll != nullptr, "the addon loads");
    if (!dll) return 1;
    check(g_module != nullptr && g_module->nm_register_func != nullptr, "the addon registered with this executable");
    if (!g_module) return 1;

    int exports_object = 0;
    // The environment is null and the exports object is only a dummy address; the fake
    // define_properties ignores both.
    g_module->nm_register_func(nullptr, reinterpret_cast<napi_value>(&exports_object));
    const std::vector<std::string> expected = {"init",  "delete",       "process",     "flush",
                                               "version", "frame_length", "sample_rate", "get_error_stack",
                                               "list_hardware_devices"};
    // The order must match, since the checks below call methods by index.
    check(g_properties == expected, "the addon defined its nine methods");

    // version and frame_length answer through this executable's functions.
    auto version = reinterpret_cast<const char *(*)()>(reinterpret_cast<void *>(GetProcAddress(dll, "qx_vellith_version")));
    check(version != nullptr, "qx_vellith_version is exported");
    // Index 4 is version and index 5 is frame_length in the expected list; the size check keeps
    // those indices valid.
    if (g_methods.size() == expected.size() && version) {
        g_methods[4](nullptr, nullptr);
        check(g_last_string == version(), "version() returns the library's version");
        g_methods[5](nullptr, nullptr);
        check(g_last_int == 512, "frame_length() returns 512");
    }
    // On success the version string last created through this executable is printed.
    if (g_failures == 0) printf("node host: ok (%s)\n", g_last_string.c_str());
    FreeLibrary(dll);
    return g_failures == 0 ? 0 : 1;
}
