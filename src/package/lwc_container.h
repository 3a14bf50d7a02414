// "LWC" blocks, through the codec library loaded at run time from
// Plugins/libbrelcodec.so in the tool folder.
//
// "LWC" header (little-endian in every package): magic "LWC" 1A, unpacked size N,
// payload length P; then a 256-byte literal table and P bytes of payload.
#pragma once

#include <span>

#include "package/block_compression.h"

namespace qv {

inline constexpr std::uint32_t kLwcHeaderSize = 12;
inline constexpr std::uint32_t kLwcTableSize = 256;
#ifdef _WIN32
inline constexpr char kCodecLibraryName[] = "Brelcodec.dll";
#else
inline constexpr char kCodecLibraryName[] = "libbrelcodec.so";
#endif

// The names the library exports its calls under: decorated on 32-bit Windows
// (__stdcall), plain elsewhere.
#if defined(_WIN32) && !defined(_WIN64)
inline constexpr char kCodecDecodeSymbol[] = "_LW_MemoryDecode@24";
inline constexpr char kCodecEncodeSymbol[] = "_LW_MemoryEncode@24";
inline constexpr char kCodecFreeSymbol[] = "_LW_Free@4";
#else
inline constexpr char kCodecDecodeSymbol[] = "LW_MemoryDecode";
inline constexpr char kCodecEncodeSymbol[] = "LW_MemoryEncode";
inline constexpr char kCodecFreeSymbol[] = "LW_Free";
#endif

// Told once per run (CodecBinding::missingReported) when "LWC" cannot be read.
inline constexpr char kCodecMissingText[] = "LWC解码库加载失败，无法读写LWC数据块！";

// Loads the library and binds LW_MemoryDecode, LW_MemoryEncode and LW_Free by name.
// A missing library or entry point leaves the binding empty; nothing is shown.
void BindCodecLibrary(Store& store);

Unpacked UnpackLwc(Store& store, std::span<const std::uint8_t> bytes);
Packed PackLwc(Store& store, std::span<const std::uint8_t> content);

}  // namespace qv
