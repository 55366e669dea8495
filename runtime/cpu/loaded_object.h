/* A loaded ELF object's dynamic section read in place (Linux, x86-64): the
 * slot of its global offset table through which it calls a function it
 * imports, and the functions it defines. C and C++; every function has
 * internal linkage. */
#pragma once

#include <link.h>
#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>
#include <string.h>

typedef struct {
    uintptr_t base;
    const ElfW(Phdr) *relro; /* the part made read-only after loading, or NULL */
    const ElfW(Sym) *symbols;
    const char *names;
    const ElfW(Rela) *tables[2]; /* the relocations of the call slots, and the others */
    size_t counts[2];
    const uint32_t *gnu_hash; /* the symbol tables' hash tables, NULL where absent */
    const uint32_t *hash;
} loaded_object;

/* Whether `address` lies in one of the object's loaded segments. */
static inline bool loaded_object_holds(const struct dl_phdr_info *info, uintptr_t address) {
    for (ElfW(Half) i = 0; i < info->dlpi_phnum; i++) {
        const ElfW(Phdr) *ph = &info->dlpi_phdr[i];
        if (ph->p_type == PT_LOAD && address - info->dlpi_addr - ph->p_vaddr < ph->p_memsz) return true;
    }
    return false;
}

/* Reads the object's dynamic section into `o`; false where it has none that
 * can be read here (no symbols, or relocations without addends). */
static inline bool loaded_object_read(const struct dl_phdr_info *info, loaded_object *o) {
    memset(o, 0, sizeof *o);
    o->base = info->dlpi_addr;
    const ElfW(Phdr) *dynamic = NULL;
    for (ElfW(Half) i = 0; i < info->dlpi_phnum; i++) {
        if (info->dlpi_phdr[i].p_type == PT_DYNAMIC) dynamic = &info->dlpi_phdr[i];
        if (info->dlpi_phdr[i].p_type == PT_GNU_RELRO) o->relro = &info->dlpi_phdr[i];
    }
    if (!dynamic) return false;
    size_t bytes[2] = {0, 0};
    bool rela = true;
    /* The loader has made the dynamic section's addresses absolute on some
     * systems and not on others. */
#define LOADED_OBJECT_AT(a) ((a) < o->base ? o->base + (a) : (a))
    for (const ElfW(Dyn) *d = (const ElfW(Dyn) *)(o->base + dynamic->p_vaddr); d->d_tag != DT_NULL; d++) {
        const uintptr_t at = LOADED_OBJECT_AT(d->d_un.d_ptr);
        switch (d->d_tag) {
            case DT_SYMTAB: o->symbols = (const ElfW(Sym) *)at; break;
            case DT_STRTAB: o->names = (const char *)at; break;
            case DT_GNU_HASH: o->gnu_hash = (const uint32_t *)at; break;
            case DT_HASH: o->hash = (const uint32_t *)at; break;
            case DT_JMPREL: o->tables[0] = (const ElfW(Rela) *)at; break;
            case DT_PLTRELSZ: bytes[0] = d->d_un.d_val; break;
            case DT_PLTREL: rela = d->d_un.d_val == DT_RELA; break;
            case DT_RELA: o->tables[1] = (const ElfW(Rela) *)at; break;
            case DT_RELASZ: bytes[1] = d->d_un.d_val; break;
            default: break;
        }
    }
#undef LOADED_OBJECT_AT
    for (int t = 0; t < 2; t++) o->counts[t] = o->tables[t] ? bytes[t] / sizeof(ElfW(Rela)) : 0;
    return o->symbols && o->names && rela;
}

/* Whether the object has a relocation against `name`: it imports it, or
 * (a program's own entry for a function whose address it takes) stands in
 * for it. */
static inline bool loaded_object_imports(const loaded_object *o, const char *name) {
    for (int t = 0; t < 2; t++)
        for (size_t i = 0; i < o->counts[t]; i++)
            if (strcmp(o->names + o->symbols[ELF64_R_SYM(o->tables[t][i].r_info)].st_name, name) == 0) return true;
    return false;
}

/* The slot through which the object calls `name`, imported; NULL where it
 * has none, or where the slot is made read-only after loading (changing its
 * page's protection could race with another thread doing the same). */
static inline void **loaded_object_import_slot(const loaded_object *o, const char *name) {
    void **slot = NULL;
    for (int t = 0; t < 2; t++) {
        for (size_t i = 0; i < o->counts[t]; i++) {
            const ElfW(Rela) *r = &o->tables[t][i];
            const unsigned long type = ELF64_R_TYPE(r->r_info);
            if ((type != R_X86_64_JUMP_SLOT && type != R_X86_64_GLOB_DAT) ||
                strcmp(o->names + o->symbols[ELF64_R_SYM(r->r_info)].st_name, name) != 0)
                continue;
            if (o->relro && r->r_offset - o->relro->p_vaddr < o->relro->p_memsz) return NULL;
            slot = (void **)(o->base + r->r_offset);
        }
    }
    return slot;
}

/* The address of the function `name` that the object defines; 0 where it
 * defines none (an import is no definition). Found through the object's
 * hash table, as the loader finds it. */
static inline uintptr_t loaded_object_defines(const loaded_object *o, const char *name) {
    const ElfW(Sym) *found = NULL;
    if (o->gnu_hash) {
        const uint32_t *t = o->gnu_hash;
        const uint32_t buckets = t[0], first = t[1], bloom_words = t[2];
        const uint32_t *bucket = (const uint32_t *)((const ElfW(Addr) *)(t + 4) + bloom_words);
        const uint32_t *chain = bucket + buckets;
        uint32_t h = 5381;
        for (const char *c = name; *c; c++) h = h * 33 + (unsigned char)*c;
        uint32_t i = buckets ? bucket[h % buckets] : 0;
        for (; i >= first && i != 0 && !found; i++) {
            const uint32_t link = chain[i - first];
            if ((link | 1) == (h | 1) && strcmp(o->names + o->symbols[i].st_name, name) == 0) found = &o->symbols[i];
            if (link & 1) break;
        }
    } else if (o->hash) {
        const uint32_t buckets = o->hash[0], *bucket = o->hash + 2, *chain = bucket + buckets;
        uint32_t h = 0;
        for (const char *c = name; *c; c++) {
            h = (h << 4) + (unsigned char)*c;
            h = (h ^ ((h & 0xf0000000u) >> 24)) & 0x0fffffffu;
        }
        for (uint32_t i = buckets ? bucket[h % buckets] : 0; i != STN_UNDEF && !found; i = chain[i])
            if (strcmp(o->names + o->symbols[i].st_name, name) == 0) found = &o->symbols[i];
    }
    if (!found || found->st_shndx == SHN_UNDEF || found->st_value == 0 || ELF64_ST_TYPE(found->st_info) != STT_FUNC)
        return 0;
    return o->base + found->st_value;
}
