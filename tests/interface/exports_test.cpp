// The built library exports its three entry points and nothing else of ours.
#include <gtest/gtest.h>

#include <elf.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

namespace {

std::vector<char> ReadFile(const char* path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

template <typename T>
T At(const std::vector<char>& bytes, std::size_t offset) {
    T value;
    if (offset + sizeof(T) > bytes.size()) throw std::out_of_range("truncated ELF file");
    std::memcpy(&value, bytes.data() + offset, sizeof(T));
    return value;
}

// Names of the symbols that the dynamic symbol table defines and makes
// visible to other modules.
template <typename Ehdr, typename Shdr, typename Sym, unsigned char (*Bind)(unsigned char),
          unsigned char (*Visibility)(unsigned char)>
std::set<std::string> DefinedDynamicSymbols(const std::vector<char>& bytes) {
    const auto header = At<Ehdr>(bytes, 0);
    std::set<std::string> names;
    for (unsigned i = 0; i < header.e_shnum; ++i) {
        const auto section = At<Shdr>(bytes, header.e_shoff + i * sizeof(Shdr));
        if (section.sh_type != SHT_DYNSYM) continue;
        const auto strings = At<Shdr>(bytes, header.e_shoff + section.sh_link * sizeof(Shdr));
        for (std::size_t s = 1; s < section.sh_size / sizeof(Sym); ++s) {
            const auto symbol = At<Sym>(bytes, section.sh_offset + s * sizeof(Sym));
            const unsigned char bind = Bind(symbol.st_info);
            if (symbol.st_shndx == SHN_UNDEF || (bind != STB_GLOBAL && bind != STB_WEAK)) continue;
            if (Visibility(symbol.st_other) == STV_HIDDEN) continue;
            names.insert(&bytes.at(strings.sh_offset + symbol.st_name));
        }
    }
    return names;
}

unsigned char Bind32(unsigned char info) { return ELF32_ST_BIND(info); }
unsigned char Bind64(unsigned char info) { return ELF64_ST_BIND(info); }
unsigned char Visibility32(unsigned char other) { return ELF32_ST_VISIBILITY(other); }
unsigned char Visibility64(unsigned char other) { return ELF64_ST_VISIBILITY(other); }

TEST(Exports, OnlyTheThreeEntryPoints) {
    const std::vector<char> bytes = ReadFile(SEGUE_PLUGIN_PATH);
    ASSERT_GT(bytes.size(), static_cast<std::size_t>(EI_NIDENT));
    ASSERT_EQ(std::memcmp(bytes.data(), ELFMAG, SELFMAG), 0);
    const std::set<std::string> names =
        bytes[EI_CLASS] == ELFCLASS32
            ? DefinedDynamicSymbols<Elf32_Ehdr, Elf32_Shdr, Elf32_Sym, Bind32, Visibility32>(bytes)
            : DefinedDynamicSymbols<Elf64_Ehdr, Elf64_Shdr, Elf64_Sym, Bind64, Visibility64>(bytes);
    EXPECT_EQ(names, (std::set<std::string>{"GetTransCount", "GetTransInfo", "GetTransType"}));
}

}  // namespace
