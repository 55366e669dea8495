// The DLL entry: the module handle and a zero-filled 256-byte block per
// thread, kept in one thread-local slot. Nothing in the library reads them;
// they exist for code loaded beside it that expects the slot.
#include <windows.h>

namespace {

constexpr SIZE_T THREAD_BLOCK_BYTES = 256;

HMODULE g_module;
DWORD g_slot = TLS_OUT_OF_INDEXES;

void attach_thread_block() {
    void *block = HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, THREAD_BLOCK_BYTES);
    TlsSetValue(g_slot, block);
}

void detach_thread_block() {
    void *block = TlsGetValue(g_slot);
    if (block) HeapFree(GetProcessHeap(), 0, block);
    TlsSetValue(g_slot, nullptr);
}

}  // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID) {
    switch (reason) {
    case DLL_PROCESS_ATTACH:
        g_module = module;
        g_slot = TlsAlloc();
        if (g_slot == TLS_OUT_OF_INDEXES) return FALSE;
        attach_thread_block();
        break;
    case DLL_THREAD_ATTACH:
        attach_thread_block();
        break;
    case DLL_THREAD_DETACH:
        detach_thread_block();
        break;
    case DLL_PROCESS_DETACH:
        detach_thread_block();
        TlsFree(g_slot);
        g_slot = TLS_OUT_OF_INDEXES;
        break;
    }
    return TRUE;
}
