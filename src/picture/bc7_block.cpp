#include "picture/bc7_block.h"

#include <cstring>
#include <utility>

namespace qv {

namespace {

// What each of the eight modes holds: subsets, partition bits, rotation bits,
// index-selection bits, colour and alpha bits per endpoint, p-bits per endpoint
// or shared per subset, and the bits of the primary and secondary indices.
struct Bc7Mode {
  std::uint8_t subsets, partitionBits, rotationBits, selectionBits, colourBits, alphaBits, endpointPBits,
      sharedPBits, indexBits, secondaryIndexBits;
};
constexpr Bc7Mode kModes[8] = {
    {3, 4, 0, 0, 4, 0, 1, 0, 3, 0}, {2, 6, 0, 0, 6, 0, 0, 1, 3, 0}, {3, 6, 0, 0, 5, 0, 0, 0, 2, 0},
    {2, 6, 0, 0, 7, 0, 1, 0, 2, 0}, {1, 0, 2, 1, 5, 6, 0, 0, 2, 3}, {1, 0, 2, 0, 7, 8, 0, 0, 2, 2},
    {1, 0, 0, 0, 7, 7, 1, 0, 4, 0}, {2, 6, 0, 0, 5, 5, 1, 0, 2, 0},
};

// Interpolation weights (of 64) of 2-, 3- and 4-bit indices.
constexpr std::uint8_t kWeights2[4] = {0, 21, 43, 64};
constexpr std::uint8_t kWeights3[8] = {0, 9, 18, 27, 37, 46, 55, 64};
constexpr std::uint8_t kWeights4[16] = {0, 4, 9, 13, 17, 21, 26, 30, 34, 38, 43, 47, 51, 55, 60, 64};

// Partitions: the subset of pixel i is bit i (two subsets) or bits 2i..2i+1 (three).
// Anchors: the pixel of each further subset whose index has its top bit left out
// (pixel 0 is always the first subset's anchor).
constexpr std::uint16_t kPartitionsOf2[64] = {
    0xCCCC, 0x8888, 0xEEEE, 0xECC8, 0xC880, 0xFEEC, 0xFEC8, 0xEC80,
    0xC800, 0xFFEC, 0xFE80, 0xE800, 0xFFE8, 0xFF00, 0xFFF0, 0xF000,
    0xF710, 0x008E, 0x7100, 0x08CE, 0x008C, 0x7310, 0x3100, 0x8CCE,
    0x088C, 0x3110, 0x6666, 0x366C, 0x17E8, 0x0FF0, 0x718E, 0x399C,
    0xAAAA, 0xF0F0, 0x5A5A, 0x33CC, 0x3C3C, 0x55AA, 0x9696, 0xA55A,
    0x73CE, 0x13C8, 0x324C, 0x3BDC, 0x6996, 0xC33C, 0x9966, 0x0660,
    0x0272, 0x04E4, 0x4E40, 0x2720, 0xC936, 0x936C, 0x39C6, 0x639C,
    0x9336, 0x9CC6, 0x817E, 0xE718, 0xCCF0, 0x0FCC, 0x7744, 0xEE22,
};
constexpr std::uint32_t kPartitionsOf3[64] = {
    0xAA685050, 0x6A5A5040, 0x5A5A4200, 0x5450A0A8, 0xA5A50000, 0xA0A05050,
    0x5555A0A0, 0x5A5A5050, 0xAA550000, 0xAA555500, 0xAAAA5500, 0x90909090,
    0x94949494, 0xA4A4A4A4, 0xA9A59450, 0x2A0A4250, 0xA5945040, 0x0A425054,
    0xA5A5A500, 0x55A0A0A0, 0xA8A85454, 0x6A6A4040, 0xA4A45000, 0x1A1A0500,
    0x0050A4A4, 0xAAA59090, 0x14696914, 0x69691400, 0xA08585A0, 0xAA821414,
    0x50A4A450, 0x6A5A0200, 0xA9A58000, 0x5090A0A8, 0xA8A09050, 0x24242424,
    0x00AA5500, 0x24924924, 0x24499224, 0x50A50A50, 0x500AA550, 0xAAAA4444,
    0x66660000, 0xA5A0A5A0, 0x50A050A0, 0x69286928, 0x44AAAA44, 0x66666600,
    0xAA444444, 0x54A854A8, 0x95809580, 0x96969600, 0xA85454A8, 0x80959580,
    0xAA141414, 0x96960000, 0xAAAA1414, 0xA05050A0, 0xA0A5A5A0, 0x96000000,
    0x40804080, 0xA9A8A9A8, 0xAAAAAA44, 0x2A4A5254,
};
constexpr std::uint8_t kAnchorOf2Second[64] = {
    15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15,
    15, 2, 8, 2, 2, 8, 8, 15, 2, 8, 2, 2, 8, 8, 2, 2,
    15, 15, 6, 8, 2, 8, 15, 15, 2, 8, 2, 2, 2, 15, 15, 6,
    6, 2, 6, 8, 15, 15, 2, 2, 15, 15, 15, 15, 15, 2, 2, 15,
};
constexpr std::uint8_t kAnchorOf3Second[64] = {
    3, 3, 15, 15, 8, 3, 15, 15, 8, 8, 6, 6, 6, 5, 3, 3,
    3, 3, 8, 15, 3, 3, 6, 10, 5, 8, 8, 6, 8, 5, 15, 15,
    8, 15, 3, 5, 6, 10, 8, 15, 15, 3, 15, 5, 15, 15, 15, 15,
    3, 15, 5, 5, 5, 8, 5, 10, 5, 10, 8, 13, 15, 12, 3, 3,
};
constexpr std::uint8_t kAnchorOf3Third[64] = {
    15, 8, 8, 3, 15, 15, 3, 8, 15, 15, 15, 15, 15, 15, 15, 8,
    15, 8, 15, 3, 15, 8, 15, 8, 3, 15, 6, 10, 15, 15, 10, 8,
    15, 3, 15, 10, 10, 8, 9, 10, 6, 15, 8, 15, 3, 6, 6, 8,
    15, 3, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 3, 15, 15, 8,
};

// Reads the block's fields from its lowest bit up. Past the 128th bit it gives
// zeros; the mode table never asks for more, so this only guards the buffer.
class BitReader {
 public:
  explicit BitReader(const std::uint8_t* block) { std::memcpy(bytes_, block, kBc7BlockBytes); }
  unsigned Read(unsigned count) {
    unsigned value = 0;
    for (unsigned i = 0; i < count; ++i, ++pos_)
      if (pos_ < 8 * kBc7BlockBytes) value |= unsigned((bytes_[pos_ / 8] >> (pos_ % 8)) & 1) << i;
    return value;
  }
  void Skip(unsigned count) { pos_ += count; }

 private:
  std::uint8_t bytes_[kBc7BlockBytes];
  unsigned pos_ = 0;
};

// An endpoint value of `bits` bits (p-bit included) widened to 8 bits by repeating
// its top bits below it.
std::uint8_t Widen(unsigned value, unsigned bits) {
  if (bits == 0) return 255;  // no alpha stored: opaque
  value <<= 8 - bits;
  return std::uint8_t(value | (value >> bits));
}

const std::uint8_t* WeightsOf(unsigned bits) {
  return bits == 2 ? kWeights2 : bits == 3 ? kWeights3 : kWeights4;
}

}  // namespace

void DecodeBc7Block(const std::uint8_t* block, std::uint8_t* bgra) {
  if (block[0] == 0) {  // reserved mode
    std::memset(bgra, 0, 64);
    return;
  }
  unsigned modeNumber = 0;
  while (!((block[0] >> modeNumber) & 1)) ++modeNumber;
  const Bc7Mode& mode = kModes[modeNumber];
  BitReader bits(block);
  bits.Skip(modeNumber + 1);
  const unsigned partition = bits.Read(mode.partitionBits);
  const unsigned rotation = bits.Read(mode.rotationBits);
  const unsigned selection = bits.Read(mode.selectionBits);

  // Endpoints: [subset][endpoint][channel], channels R, G, B, A; stored channel by
  // channel, then subset, then endpoint.
  unsigned ends[3][2][4] = {};
  for (unsigned c = 0; c < 4; ++c) {
    const unsigned width = c < 3 ? mode.colourBits : mode.alphaBits;
    for (unsigned s = 0; s < mode.subsets; ++s)
      for (unsigned e = 0; e < 2; ++e) ends[s][e][c] = bits.Read(width);
  }
  unsigned pbits[3][2] = {};
  for (unsigned s = 0; s < mode.subsets; ++s)
    for (unsigned e = 0; e < 2; ++e)
      if (mode.endpointPBits) pbits[s][e] = bits.Read(1);
  for (unsigned s = 0; s < mode.subsets; ++s)
    if (mode.sharedPBits) pbits[s][0] = pbits[s][1] = bits.Read(1);
  const bool hasPBit = mode.endpointPBits || mode.sharedPBits;
  std::uint8_t colours[3][2][4];
  for (unsigned s = 0; s < mode.subsets; ++s)
    for (unsigned e = 0; e < 2; ++e)
      for (unsigned c = 0; c < 4; ++c) {
        const unsigned width = c < 3 ? mode.colourBits : mode.alphaBits;
        if (width == 0) colours[s][e][c] = 255;
        else if (hasPBit) colours[s][e][c] = Widen((ends[s][e][c] << 1) | pbits[s][e], width + 1);
        else colours[s][e][c] = Widen(ends[s][e][c], width);
      }

  unsigned subsetOf[16];
  bool anchor[16] = {true};
  for (unsigned i = 0; i < 16; ++i)
    subsetOf[i] = mode.subsets == 2   ? (kPartitionsOf2[partition] >> i) & 1
                  : mode.subsets == 3 ? (kPartitionsOf3[partition] >> (2 * i)) & 3
                                      : 0;
  if (mode.subsets == 2) anchor[kAnchorOf2Second[partition]] = true;
  if (mode.subsets == 3) anchor[kAnchorOf3Second[partition]] = anchor[kAnchorOf3Third[partition]] = true;
  unsigned primary[16], secondary[16] = {};
  for (unsigned i = 0; i < 16; ++i) primary[i] = bits.Read(mode.indexBits - (anchor[i] ? 1 : 0));
  if (mode.secondaryIndexBits)
    for (unsigned i = 0; i < 16; ++i) secondary[i] = bits.Read(mode.secondaryIndexBits - (i == 0 ? 1 : 0));

  // Colour takes the secondary indices only when the selection bit says so; alpha
  // takes them whenever there are any and colour does not.
  const bool colourSecondary = mode.secondaryIndexBits && selection == 1;
  const bool alphaSecondary = mode.secondaryIndexBits && !colourSecondary;
  const std::uint8_t* colourWeights = WeightsOf(colourSecondary ? mode.secondaryIndexBits : mode.indexBits);
  const std::uint8_t* alphaWeights = WeightsOf(alphaSecondary ? mode.secondaryIndexBits : mode.indexBits);
  for (unsigned i = 0; i < 16; ++i) {
    const std::uint8_t(&e)[2][4] = colours[subsetOf[i]];
    const unsigned wc = colourWeights[colourSecondary ? secondary[i] : primary[i]];
    const unsigned wa = alphaWeights[alphaSecondary ? secondary[i] : primary[i]];
    std::uint8_t rgba[4];
    for (unsigned c = 0; c < 4; ++c) {
      const unsigned w = c < 3 ? wc : wa;
      rgba[c] = std::uint8_t(((64 - w) * e[0][c] + w * e[1][c] + 32) >> 6);
    }
    if (rotation != 0) std::swap(rgba[3], rgba[rotation - 1]);
    bgra[4 * i] = rgba[2];
    bgra[4 * i + 1] = rgba[1];
    bgra[4 * i + 2] = rgba[0];
    bgra[4 * i + 3] = rgba[3];
  }
}

}  // namespace qv
