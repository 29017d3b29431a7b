#include "host/ui_binary.hpp"

#include <bit>
#include <cstdint>
#include <cstring>
#include <elf.h>
#include <fstream>
#include <iterator>
#include <string_view>
#include <vector>

namespace {

// The whole file, or nothing; UI objects are at most a few megabytes.
std::vector<char> read_file(const char* path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    return {};
  }
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A record of type T at `offset`, copied out (the file's bytes have no
// alignment to speak of); false when it does not lie inside the file.
template <typename T>
bool read_at(const std::vector<char>& file, uint64_t offset, T* out) {
  if (offset > file.size() || file.size() - offset < sizeof(T)) {
    return false;
  }
  std::memcpy(out, file.data() + offset, sizeof(T));
  return true;
}

bool is_native_elf64(const Elf64_Ehdr& header) {
  const bool little = std::endian::native == std::endian::little;
  return std::memcmp(header.e_ident, ELFMAG, SELFMAG) == 0 &&
         header.e_ident[EI_CLASS] == ELFCLASS64 &&
         header.e_ident[EI_DATA] == (little ? ELFDATA2LSB : ELFDATA2MSB) &&
         header.e_shentsize == sizeof(Elf64_Shdr);
}

// The name at `offset` in the string table, up to its NUL or the table's
// end.
std::string_view table_string(const std::vector<char>& file, const Elf64_Shdr& table,
                              uint64_t offset) {
  if (table.sh_offset > file.size() || offset >= table.sh_size ||
      file.size() - table.sh_offset < table.sh_size) {
    return {};
  }
  const char* start = file.data() + table.sh_offset + offset;
  const size_t room = table.sh_size - offset;
  return {start, strnlen(start, room)};
}

// Whether the dynamic section `dynamic` lists a needed library that starts
// with `prefix`; its names are in the section it links to.
bool section_needs(const std::vector<char>& file, const Elf64_Ehdr& header,
                   const Elf64_Shdr& dynamic, std::string_view prefix) {
  Elf64_Shdr strings{};
  if (dynamic.sh_link >= header.e_shnum ||
      !read_at(file, header.e_shoff + uint64_t{dynamic.sh_link} * sizeof(Elf64_Shdr), &strings)) {
    return false;
  }
  for (uint64_t at = 0; at + sizeof(Elf64_Dyn) <= dynamic.sh_size; at += sizeof(Elf64_Dyn)) {
    Elf64_Dyn entry{};
    if (!read_at(file, dynamic.sh_offset + at, &entry) || entry.d_tag == DT_NULL) {
      return false;
    }
    if (entry.d_tag == DT_NEEDED &&
        table_string(file, strings, entry.d_un.d_val).substr(0, prefix.size()) == prefix) {
      return true;
    }
  }
  return false;
}

} // namespace

bool binary_needs_library(const char* path, const char* prefix) {
  const std::vector<char> file = read_file(path);
  Elf64_Ehdr header{};
  if (!read_at(file, 0, &header) || !is_native_elf64(header)) {
    return false;
  }
  for (uint64_t i = 0; i < header.e_shnum; ++i) {
    Elf64_Shdr section{};
    if (!read_at(file, header.e_shoff + i * sizeof(Elf64_Shdr), &section)) {
      return false;
    }
    if (section.sh_type == SHT_DYNAMIC && section_needs(file, header, section, prefix)) {
      return true;
    }
  }
  return false;
}
