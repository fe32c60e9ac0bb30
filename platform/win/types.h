// Basic Windows integer and handle types, with the widths the programs rely on.
#pragma once

#include <bit>
#include <cstdint>

using BYTE = std::uint8_t;
using WORD = std::uint16_t;
using DWORD = std::uint32_t;
using LONG = std::int32_t;
using UINT = std::uint32_t;
using BOOL = std::int32_t;
using FOURCC = DWORD;
using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;

constexpr BOOL FALSE = 0;
constexpr BOOL TRUE = 1;

// Four characters packed little-endian, first character in the low byte.
constexpr FOURCC mmioFOURCC(char a, char b, char c, char d) {
  return DWORD(BYTE(a)) | DWORD(BYTE(b)) << 8 | DWORD(BYTE(c)) << 16 | DWORD(BYTE(d)) << 24;
}

// A WORD or DWORD between this machine's order and the one Windows keeps in
// memory and files, low byte first (DIB pixels, file records): the same
// value on a little-endian machine, its bytes swapped on a big-endian one.
constexpr WORD LittleEndian(WORD v) {
  if constexpr (std::endian::native == std::endian::big) return __builtin_bswap16(v);
  return v;
}
constexpr DWORD LittleEndian(DWORD v) {
  if constexpr (std::endian::native == std::endian::big) return __builtin_bswap32(v);
  return v;
}
