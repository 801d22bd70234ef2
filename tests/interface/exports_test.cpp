// The built library exports its three entry points and nothing else of ours.
#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <elf.h>
#endif

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace {

// Binary mode keeps each byte at its file offset on Windows too. A file that can't be opened gives
// an empty vector, not an error here; the tests fail later, on their size check or on the first
// At.
std::vector<char> ReadFile(const char* path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Copies a T out of the image with memcpy because headers and table entries may sit at offsets
// that aren't aligned for T, so T must be trivially copyable. A read may end exactly at the end of
// the file: 4 bytes at offset 96 of a 100-byte file pass, at offset 97 they throw.
template <typename T>
T At(const std::vector<char>& bytes, std::size_t offset) {
    T value;
    if (offset + sizeof(T) > bytes.size()) throw std::out_of_range("truncated file");
    std::memcpy(&value, bytes.data() + offset, sizeof(T));
    return value;
}

#ifdef _WIN32

// The parts of a PE image that a loader reads for exports and imports.
class PeImage {
public:
    // Walks the headers in file order, as each one gives the place of the next: DOS header, PE
    // signature, file header, optional header with its data directories, then the section table. A
    // wrong signature or a file that ends early throws, so an object that exists has all its
    // tables filled.
    explicit PeImage(std::vector<char> bytes) : bytes_(std::move(bytes)) {
        if (At<IMAGE_DOS_HEADER>(bytes_, 0).e_magic != IMAGE_DOS_SIGNATURE) throw std::runtime_error("no MZ header");
        const std::size_t pe = static_cast<std::size_t>(At<IMAGE_DOS_HEADER>(bytes_, 0).e_lfanew);
        if (At<DWORD>(bytes_, pe) != IMAGE_NT_SIGNATURE) throw std::runtime_error("no PE signature");
        file_ = At<IMAGE_FILE_HEADER>(bytes_, pe + sizeof(DWORD));
        const std::size_t optional = pe + sizeof(DWORD) + sizeof(IMAGE_FILE_HEADER);
        std::size_t directoryCount = 0;
        std::size_t directories = 0;
        // The magic number decides which layout follows. The 64-bit optional header has wider
        // fields, so its directories start at byte 112 instead of 96, and reading them with the
        // other structure would give shifted addresses.
        if (At<WORD>(bytes_, optional) == IMAGE_NT_OPTIONAL_HDR64_MAGIC) {
            directoryCount = At<IMAGE_OPTIONAL_HEADER64>(bytes_, optional).NumberOfRvaAndSizes;
            directories = optional + offsetof(IMAGE_OPTIONAL_HEADER64, DataDirectory);
        } else if (At<WORD>(bytes_, optional) == IMAGE_NT_OPTIONAL_HDR32_MAGIC) {
            directoryCount = At<IMAGE_OPTIONAL_HEADER32>(bytes_, optional).NumberOfRvaAndSizes;
            directories = optional + offsetof(IMAGE_OPTIONAL_HEADER32, DataDirectory);
        } else {
            throw std::runtime_error("unknown optional header");
        }
        // The file states how many directories it has, and that number is taken as it stands;
        // Directory answers for indexes past it.
        for (std::size_t i = 0; i < directoryCount; ++i) {
            directories_.push_back(At<IMAGE_DATA_DIRECTORY>(bytes_, directories + i * sizeof(IMAGE_DATA_DIRECTORY)));
        }
        // The section table follows the optional header at the size the file header records, which
        // needn't equal the size of the structure used above.
        const std::size_t sections = optional + file_.SizeOfOptionalHeader;
        for (unsigned i = 0; i < file_.NumberOfSections; ++i) {
            sections_.push_back(At<IMAGE_SECTION_HEADER>(bytes_, sections + i * sizeof(IMAGE_SECTION_HEADER)));
        }
    }

    WORD Machine() const { return file_.Machine; }

    // An index past the stored directories gives an all-zero entry, the same as a directory that
    // is present but unused. Callers therefore need only test VirtualAddress against 0.
    IMAGE_DATA_DIRECTORY Directory(std::size_t index) const {
        return index < directories_.size() ? directories_[index] : IMAGE_DATA_DIRECTORY{0, 0};
    }

    template <typename T>
    T AtRva(DWORD rva) const {
        return At<T>(bytes_, Offset(rva));
    }

    // Reads up to the next NUL, which is left out of the result. The search is bounded by the
    // file, so a missing NUL throws instead of reading past the buffer.
    std::string StringAt(DWORD rva) const {
        const std::size_t offset = Offset(rva);
        const auto end = std::find(bytes_.begin() + static_cast<std::ptrdiff_t>(offset), bytes_.end(), '\0');
        if (end == bytes_.end()) throw std::out_of_range("unterminated string");
        return std::string(bytes_.begin() + static_cast<std::ptrdiff_t>(offset), end);
    }

private:
    // Turns an address in the loaded image into an offset in the file, through the section that
    // contains it. With a section at VirtualAddress 0x1000 and PointerToRawData 0x400, address
    // 0x1010 becomes offset 0x410.
    std::size_t Offset(DWORD rva) const {
        for (const auto& section : sections_) {
            const DWORD size = std::max<DWORD>(section.Misc.VirtualSize, section.SizeOfRawData);
            // The lower bound is tested first because the subtraction is unsigned: an address
            // below the section would wrap round to a large number.
            if (rva >= section.VirtualAddress && rva - section.VirtualAddress < size) {
                return section.PointerToRawData + (rva - section.VirtualAddress);
            }
        }
        throw std::out_of_range("address outside every section");
    }

    std::vector<char> bytes_;
    IMAGE_FILE_HEADER file_{};
    std::vector<IMAGE_DATA_DIRECTORY> directories_;
    std::vector<IMAGE_SECTION_HEADER> sections_;
};

// Windows compares module names without regard to case, and linkers spell them differently
// (KERNEL32.dll, kernel32.dll). The cast matters because tolower is undefined for negative char
// values.
std::string Lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

TEST(Exports, OnlyTheThreeEntryPointsAtTheirOrdinals) {
    const PeImage image(ReadFile(SEGUE_PLUGIN_PATH));
    // The DLL must have the bitness of the test program, which is what lets the other tests load
    // it into their own process.
    EXPECT_EQ(image.Machine(), sizeof(void*) == 4 ? IMAGE_FILE_MACHINE_I386 : IMAGE_FILE_MACHINE_AMD64);
    const IMAGE_DATA_DIRECTORY directory = image.Directory(IMAGE_DIRECTORY_ENTRY_EXPORT);
    ASSERT_NE(directory.VirtualAddress, 0u);
    const auto exports = image.AtRva<IMAGE_EXPORT_DIRECTORY>(directory.VirtualAddress);
    EXPECT_EQ(Lower(image.StringAt(exports.Name)), "segue.dll");

    std::map<std::string, DWORD> ordinals;
    // Two parallel arrays describe the named exports: 4-byte addresses of the names, and 2-byte
    // indexes into the function table. The ordinal is the index plus Base, so with Base 1 index 0
    // is ordinal 1.
    for (DWORD i = 0; i < exports.NumberOfNames; ++i) {
        const std::string name = image.StringAt(image.AtRva<DWORD>(exports.AddressOfNames + 4 * i));
        const WORD index = image.AtRva<WORD>(exports.AddressOfNameOrdinals + 2 * i);
        ordinals[name] = exports.Base + index;
    }
    // Comparing whole maps fails on a missing name, an extra name and a changed ordinal alike.
    EXPECT_EQ(ordinals, (std::map<std::string, DWORD>{{"GetTransType", 1}, {"GetTransCount", 2}, {"GetTransInfo", 3}}));

    // No further exports by ordinal alone.
    DWORD functions = 0;
    // The function table has a slot for each ordinal in its range, and unused ordinals hold 0, so
    // only non-zero slots count. Three named exports and one without a name would give 4.
    for (DWORD i = 0; i < exports.NumberOfFunctions; ++i) {
        if (image.AtRva<DWORD>(exports.AddressOfFunctions + 4 * i) != 0) ++functions;
    }
    EXPECT_EQ(functions, 3u);
}

// libgcc, libstdc++ and winpthread are linked in, so a host needs nothing
// beside the DLL but what every Windows installation has.
TEST(Imports, OnlyKernel32AndTheCRuntime) {
    const PeImage image(ReadFile(SEGUE_PLUGIN_PATH));
    const IMAGE_DATA_DIRECTORY directory = image.Directory(IMAGE_DIRECTORY_ENTRY_IMPORT);
    ASSERT_NE(directory.VirtualAddress, 0u);
    std::set<std::string> libraries;
    // The descriptor array ends with an entry whose fields are zero, so the loop stops on Name and
    // doesn't use the directory's size.
    for (DWORD at = directory.VirtualAddress;; at += sizeof(IMAGE_IMPORT_DESCRIPTOR)) {
        const auto descriptor = image.AtRva<IMAGE_IMPORT_DESCRIPTOR>(at);
        if (descriptor.Name == 0) break;
        libraries.insert(Lower(image.StringAt(descriptor.Name)));
    }
    EXPECT_EQ(libraries.count("kernel32.dll"), 1u);
    for (const std::string& library : libraries) {
        // The C runtime may be msvcrt, ucrtbase or the API sets in front of it, whose names differ
        // only after the common prefix; rfind with position 0 tests for that prefix.
        const bool system = library == "kernel32.dll" || library == "msvcrt.dll" || library == "ucrtbase.dll" ||
                            library.rfind("api-ms-win-crt-", 0) == 0;
        EXPECT_TRUE(system) << library;
    }
    // Delay-loaded libraries are listed in a directory of their own, which the loop above doesn't
    // visit, so that directory must be absent.
    EXPECT_EQ(image.Directory(IMAGE_DIRECTORY_ENTRY_DELAY_IMPORT).VirtualAddress, 0u);
}

#else

// Names of the symbols that the dynamic symbol table defines and makes
// visible to other modules.
template <typename Ehdr, typename Shdr, typename Sym, unsigned char (*Bind)(unsigned char),
          unsigned char (*Visibility)(unsigned char)>
std::set<std::string> DefinedDynamicSymbols(const std::vector<char>& bytes) {
    // The structures are instantiated for 32-bit or 64-bit files by the caller. Fields are copied
    // without byte swapping, so the library must have the byte order of the machine running the
    // test.
    const auto header = At<Ehdr>(bytes, 0);
    std::set<std::string> names;
    for (unsigned i = 0; i < header.e_shnum; ++i) {
        const auto section = At<Shdr>(bytes, header.e_shoff + i * sizeof(Shdr));
        if (section.sh_type != SHT_DYNSYM) continue;
        // For a symbol table, sh_link is the index of the section that holds its names.
        const auto strings = At<Shdr>(bytes, header.e_shoff + section.sh_link * sizeof(Shdr));
        // Entry 0 of every ELF symbol table is a reserved null symbol, so the walk starts at 1.
        for (std::size_t s = 1; s < section.sh_size / sizeof(Sym); ++s) {
            const auto symbol = At<Sym>(bytes, section.sh_offset + s * sizeof(Sym));
            const unsigned char bind = Bind(symbol.st_info);
            // Undefined entries are imports. Weak definitions count as well as global ones, so an
            // inline or template function that leaks out of the library shows up in the result.
            if (symbol.st_shndx == SHN_UNDEF || (bind != STB_GLOBAL && bind != STB_WEAK)) continue;
            if (Visibility(symbol.st_other) == STV_HIDDEN) continue;
            names.insert(&bytes.at(strings.sh_offset + symbol.st_name));
        }
    }
    return names;
}

// Names of every symbol in the full symbol table; empty in a stripped file.
template <typename Ehdr, typename Shdr, typename Sym>
std::set<std::string> StaticSymbols(const std::vector<char>& bytes) {
    // Unlike DefinedDynamicSymbols this applies no filter on binding or visibility, because the
    // initialiser functions looked for are local symbols.
    const auto header = At<Ehdr>(bytes, 0);
    std::set<std::string> names;
    for (unsigned i = 0; i < header.e_shnum; ++i) {
        const auto section = At<Shdr>(bytes, header.e_shoff + i * sizeof(Shdr));
        if (section.sh_type != SHT_SYMTAB) continue;
        const auto strings = At<Shdr>(bytes, header.e_shoff + section.sh_link * sizeof(Shdr));
        for (std::size_t s = 1; s < section.sh_size / sizeof(Sym); ++s) {
            const auto symbol = At<Sym>(bytes, section.sh_offset + s * sizeof(Sym));
            names.insert(&bytes.at(strings.sh_offset + symbol.st_name));
        }
    }
    return names;
}

// ELF32_ST_BIND and its relatives are macros, which can't be template arguments; these functions
// wrap them so that they can.
unsigned char Bind32(unsigned char info) { return ELF32_ST_BIND(info); }
unsigned char Bind64(unsigned char info) { return ELF64_ST_BIND(info); }
unsigned char Visibility32(unsigned char other) { return ELF32_ST_VISIBILITY(other); }
unsigned char Visibility64(unsigned char other) { return ELF64_ST_VISIBILITY(other); }

TEST(Exports, OnlyTheThreeEntryPoints) {
    const std::vector<char> bytes = ReadFile(SEGUE_PLUGIN_PATH);
    // Makes the reads of the identification bytes below valid, including the one at EI_CLASS.
    ASSERT_GT(bytes.size(), static_cast<std::size_t>(EI_NIDENT));
    ASSERT_EQ(std::memcmp(bytes.data(), ELFMAG, SELFMAG), 0);
    // The class byte, not the test program's own bitness, selects the structures.
    const std::set<std::string> names =
        bytes[EI_CLASS] == ELFCLASS32
            ? DefinedDynamicSymbols<Elf32_Ehdr, Elf32_Shdr, Elf32_Sym, Bind32, Visibility32>(bytes)
            : DefinedDynamicSymbols<Elf64_Ehdr, Elf64_Shdr, Elf64_Sym, Bind64, Visibility64>(bytes);
    EXPECT_EQ(names, (std::set<std::string>{"GetTransCount", "GetTransInfo", "GetTransType"}));
}

// A dynamic initialiser of ours would run when the host loads the library.
// GCC and Clang name the function that runs a unit's initialisers
// _GLOBAL__sub_I_<unit>.
TEST(Exports, LoadingRunsNoInitialiserOfOurs) {
    const std::vector<char> bytes = ReadFile(SEGUE_PLUGIN_PATH);
    ASSERT_GT(bytes.size(), static_cast<std::size_t>(EI_NIDENT));
    const std::set<std::string> names = bytes[EI_CLASS] == ELFCLASS32
                                            ? StaticSymbols<Elf32_Ehdr, Elf32_Shdr, Elf32_Sym>(bytes)
                                            : StaticSymbols<Elf64_Ehdr, Elf64_Shdr, Elf64_Sym>(bytes);
    if (names.empty()) GTEST_SKIP() << "the library is stripped";
    // Guards against an empty success: if the names were read wrongly, no prefix would match below
    // and the loop would pass without having checked anything.
    EXPECT_TRUE(names.count("GetTransInfo")) << "symbol table not read";
    for (const std::string& name : names) {
        // rfind with position 0 returns 0 only for a name that begins with the prefix, and npos
        // for all others.
        EXPECT_NE(name.rfind("_GLOBAL__sub_I_", 0), 0u) << name;
        EXPECT_NE(name.rfind("_GLOBAL__I_", 0), 0u) << name;
    }
}

#endif

}  // namespace
