// Node-API functions are delay-imported from "node.exe". The notification
// hook binds that name to the executable that hosts the process, whatever its
// file name, so an embedding application that exports Node-API works too. A
// function the host does not export (a C program, or an embedder that exports
// Node-API from a DLL) is bound to a stub that reports napi_generic_failure
// instead of the resolver raising an exception.
#include <string.h>
#include <windows.h>
#include <delayimp.h>

namespace {

constexpr int NAPI_GENERIC_FAILURE = 9;

// Every imported Node-API function returns napi_status or nothing; on x64
// the stub's result in rax serves both.
INT_PTR WINAPI node_api_unavailable() { return NAPI_GENERIC_FAILURE; }

FARPROC WINAPI delay_load_notify_hook(unsigned notification, PDelayLoadInfo info) {
    if (notification == dliNotePreLoadLibrary && info && info->szDll && _stricmp(info->szDll, "node.exe") == 0)
        return (FARPROC)GetModuleHandleA(nullptr);
    return nullptr;
}

FARPROC WINAPI delay_load_failure_hook(unsigned notification, PDelayLoadInfo info) {
    if (notification == dliFailGetProc && info && info->szDll && _stricmp(info->szDll, "node.exe") == 0)
        return node_api_unavailable;
    return nullptr;
}

}  // namespace

// The delay-load helper reads its hooks by these C names.
extern "C" {
PfnDliHook __pfnDliNotifyHook2 = delay_load_notify_hook;
PfnDliHook __pfnDliFailureHook2 = delay_load_failure_hook;
}

// The list of delay-import descriptors ends with a zero one, which dlltool's
// library leaves out; this one sorts right after its descriptor (".text$2"),
// so the image's delay-import directory can name a well-formed list.
extern "C" __attribute__((section(".text$2z"), used, aligned(16))) const unsigned char
    qx_delay_import_list_end[32] = {};
