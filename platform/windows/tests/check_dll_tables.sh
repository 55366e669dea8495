#!/bin/sh
# Checks the Windows DLL's import and export tables: the CUDA library is an
# ordinary import of its 45 functions, Node-API a delay-import of "node.exe"
# with its 18 functions, no mingw runtime DLL is needed, and only qx_
# functions are exported.
# Usage: check_dll_tables.sh LLVM_READOBJ qx_vellith.dll
set -eu
readobj=$1
dll=$2
imports=$("$readobj" --coff-imports "$dll")
fail() { echo "FAILED: $*" >&2; exit 1; }

# Symbols listed under one import (or delay-import) block of the given DLL.
symbols_of() {
    printf '%s\n' "$imports" | awk -v kind="$1" -v name="$2" '
        $0 ~ "^" kind " {" { inside = 0 }
        $0 ~ "^" kind " {" { block = 1; next }
        block && $1 == "Name:" { inside = ($2 == name); block = 0; next }
        /^}/ { inside = 0 }
        inside && $1 == "Symbol:" { print $2 }'
}

dlls=$(printf '%s\n' "$imports" | awk '/^Import {/ { getline; print $2 }' | sort | tr '\n' ' ')
[ "$dlls" = "KERNEL32.dll msvcrt.dll qx_wzu_impl_cuda_vellith.dll " ] || fail "imported DLLs: $dlls"

cuda=$(symbols_of Import qx_wzu_impl_cuda_vellith.dll | sort -u | wc -l)
[ "$cuda" -eq 45 ] || fail "$cuda CUDA library functions imported, not 45"

delayed=$(printf '%s\n' "$imports" | awk '/^DelayImport {/ { getline; print $2 }' | tr '\n' ' ')
[ "$delayed" = "node.exe " ] || fail "delay-imported DLLs: $delayed"
napi=$(symbols_of DelayImport node.exe | grep -c '^napi_')
[ "$napi" -eq 18 ] || fail "$napi Node-API functions delay-imported, not 18"

exports=$("$readobj" --coff-exports "$dll" | awk '$1 == "Name:" && $2 != "" { print $2 }')
others=$(printf '%s\n' "$exports" | grep -v '^qx_' || true)
[ -z "$others" ] || fail "exports that are not qx_ functions: $others"
echo "imports and exports as expected"
