// The palette sources, the palette file name rule and the RIFF palette file
// writer of the palette tool.
#pragma once

#include <cstdint>
#include <string>

#include "win/win16.h"

// 0: the palette file was written; -1 to -7: the tool's own failures; positive:
// the multimedia system's error codes.
using ResultCode = std::int16_t;

constexpr ResultCode kCannotAllocatePalette = -1;
constexpr ResultCode kCannotCreateImage = -2;
constexpr ResultCode kCannotLoadBitmap = -3;
constexpr ResultCode kNoPalette = -4;
constexpr ResultCode kCannotCreateClipboard = -5;
constexpr ResultCode kNoClipboardBitmap = -6;
constexpr ResultCode kWouldReplaceBitmap = -7;

// palVersion, palNumEntries and 256 entries of four bytes.
constexpr std::size_t kPaletteBufferBytes = 4 + 256 * 4;

ResultCode PaletteFromBitmapFile(const std::string& Name);
ResultCode PaletteFromClipboard(const std::string& Name);
std::string PaletteFileName(const std::string& Name);
ResultCode WritePaletteFile(const std::string& FileName, HPALETTE Palette);
