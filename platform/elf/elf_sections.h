#ifndef PLATFORM_ELF_ELF_SECTIONS_H_
#define PLATFORM_ELF_ELF_SECTIONS_H_

#include <cstdint>
#include <span>
#include <string_view>

namespace platform {

// True when `file` begins with the ELF magic.
bool IsElfFile(std::span<const uint8_t> file);

// The bytes of the first section named `name` in a 64-bit ELF file of either byte order.
// Every offset, size and count of the headers is checked against the file, so a damaged or
// hostile file gives false, never a read outside it. False as well when the file is not a
// 64-bit ELF file or has no such section with bytes in the file.
bool FindElfSection(std::span<const uint8_t> file, std::string_view name,
                    std::span<const uint8_t>& section);

}  // namespace platform

#endif  // PLATFORM_ELF_ELF_SECTIONS_H_
