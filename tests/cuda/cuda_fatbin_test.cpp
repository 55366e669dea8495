// The GPU code carried in the built library: its .nv_fatbin section holds,
// per device module, one sm_75 machine-code image and one compute_75 PTX
// image.
#include <elf.h>
#include <gtest/gtest.h>
#include <stdint.h>
#include <string.h>

#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace {

// One module of a fat binary: (kind, architecture) of each image.
struct fat_image {
    uint16_t kind;  // 1 PTX, 2 ELF
    uint32_t arch;  // e.g. 75
};
typedef std::vector<fat_image> fat_module;

template <class T>
bool read_at(const std::vector<uint8_t> &b, uint64_t at, T *out) {
    if (at > b.size() || sizeof(T) > b.size() - at) return false;
    memcpy(out, b.data() + at, sizeof(T));
    return true;
}

// The bytes of the named section of a 64-bit ELF file; false when the file
// is not one or the section is missing or out of bounds.
bool elf_section(const std::vector<uint8_t> &file, const char *name, std::vector<uint8_t> *out) {
    Elf64_Ehdr eh;
    if (!read_at(file, 0, &eh) || memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0 || eh.e_ident[EI_CLASS] != ELFCLASS64)
        return false;
    if (eh.e_shentsize != sizeof(Elf64_Shdr) || eh.e_shstrndx >= eh.e_shnum) return false;
    Elf64_Shdr names;
    if (!read_at(file, eh.e_shoff + uint64_t(eh.e_shstrndx) * sizeof(Elf64_Shdr), &names)) return false;
    for (uint32_t i = 0; i < eh.e_shnum; i++) {
        Elf64_Shdr sh;
        if (!read_at(file, eh.e_shoff + uint64_t(i) * sizeof(Elf64_Shdr), &sh)) return false;
        const size_t len = strlen(name) + 1;
        if (sh.sh_name >= names.sh_size || names.sh_size - sh.sh_name < len) continue;
        const uint64_t at = names.sh_offset + sh.sh_name;
        if (at > file.size() || len > file.size() - at || memcmp(file.data() + at, name, len) != 0) continue;
        if (sh.sh_offset > file.size() || sh.sh_size > file.size() - sh.sh_offset) return false;
        out->assign(file.begin() + long(sh.sh_offset), file.begin() + long(sh.sh_offset + sh.sh_size));
        return true;
    }
    return false;
}

// Fat binaries one after another (zero padding between them). Each: a
// 16-byte header {magic 0xBA55ED50, u16 version, u16 header size, u64 size
// of the entries}, then entries {u16 kind, u16, u32 header size, u64
// payload size, ..., u32 architecture at byte 28} each followed by its
// payload. False on anything malformed.
bool read_fatbins(const std::vector<uint8_t> &sec, std::vector<fat_module> *modules) {
    uint64_t p = 0;
    while (p < sec.size()) {
        if (sec[p] == 0) {
            p++;
            continue;
        }
        uint32_t magic;
        uint16_t version, header;
        uint64_t size;
        if (!read_at(sec, p, &magic) || !read_at(sec, p + 4, &version) || !read_at(sec, p + 6, &header) ||
            !read_at(sec, p + 8, &size))
            return false;
        if (magic != 0xBA55ED50u || header < 16 || size > sec.size() || header > sec.size() - size ||
            p > sec.size() - header - size)
            return false;
        const uint64_t end = p + header + size;
        fat_module m;
        for (uint64_t q = p + header; q < end;) {
            uint16_t kind;
            uint32_t entry_header, arch;
            uint64_t payload;
            if (!read_at(sec, q, &kind) || !read_at(sec, q + 4, &entry_header) || !read_at(sec, q + 8, &payload) ||
                !read_at(sec, q + 28, &arch))
                return false;
            if (entry_header < 32 || entry_header > end - q || payload > end - q - entry_header) return false;
            m.push_back({kind, arch});
            q += entry_header + payload;
        }
        modules->push_back(m);
        p = end;
    }
    return true;
}

std::vector<uint8_t> file_bytes(const char *path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(CudaFatbin, OneMachineCodeAndOnePtxImagePerModule) {
    const std::vector<uint8_t> lib = file_bytes(QX_LIBRARY_FILE);
    ASSERT_FALSE(lib.empty()) << QX_LIBRARY_FILE;
    std::vector<uint8_t> sec;
    ASSERT_TRUE(elf_section(lib, ".nv_fatbin", &sec));
    std::vector<fat_module> modules;
    ASSERT_TRUE(read_fatbins(sec, &modules));
    EXPECT_EQ(modules.size(), size_t(QX_CUDA_MODULES));
    for (size_t i = 0; i < modules.size(); i++) {
        SCOPED_TRACE(i);
        int elf = 0, ptx = 0;
        for (const fat_image &img : modules[i]) {
            EXPECT_EQ(img.arch, 75u);
            elf += img.kind == 2;
            ptx += img.kind == 1;
        }
        EXPECT_EQ(elf, 1);
        EXPECT_EQ(ptx, 1);
        EXPECT_EQ(modules[i].size(), 2u);
    }

    // The reader on damaged copies: never reads outside its input
    // (AddressSanitizer), whatever it answers.
    std::mt19937 rng(7);
    for (int round = 0; round < 2000; round++) {
        std::vector<uint8_t> bad = sec;
        const int flips = 1 + int(rng() % 8);
        for (int f = 0; f < flips; f++) bad[rng() % bad.size()] = uint8_t(rng());
        if (round % 3 == 0) bad.resize(rng() % (bad.size() + 1));
        std::vector<fat_module> got;
        read_fatbins(bad, &got);
    }
    // ... and the section finder on damaged ELF and section headers.
    std::vector<uint8_t> bad = lib;
    Elf64_Ehdr eh;
    memcpy(&eh, lib.data(), sizeof eh);
    const size_t table = size_t(eh.e_shoff), tail = lib.size() - table;
    for (int round = 0; round < 500; round++) {
        size_t at[4];
        for (size_t &a : at) {
            a = rng() % 2 ? rng() % sizeof eh : table + rng() % tail;
            bad[a] = uint8_t(rng());
        }
        std::vector<uint8_t> out;
        elf_section(bad, ".nv_fatbin", &out);
        for (size_t a : at) bad[a] = lib[a];
    }
}

}  // namespace
