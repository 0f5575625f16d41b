// The function symbols of an SH ELF file: the known code addresses that seed the recompiler for a program.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace sh4run {

// Sorted, without duplicates or odd values; empty when the file has no
// symbol table or is no 32-bit little-endian ELF file.
std::vector<uint32_t> function_addresses(const std::string& path);

} // namespace sh4run
