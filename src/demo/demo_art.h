// Generated artwork for the demo folder's textures: a tinted background with a
// checker pattern and grain, the block number ("B123", white) and frame number
// ("F2", yellow) as large as they fit, and, where there is room, a caption with
// the texture's format and size ("DXT5 128x64"). The colours follow the block
// number, so neighbouring blocks look different; a person browsing the demo sees
// where they are. Pictures down to 32 × 16 show both numbers whole (the smallest
// as the bare block number over "F2").
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace qv::demo {

struct ArtSpec {
  std::uint32_t block = 1;
  std::uint32_t frame = 1;
  std::uint8_t format = 1;  // texture format byte: 1 = 32-bit, 6 = DXT1, other = DXT5
};

// "RGBA", "DXT1" or "DXT5" for a texture format byte.
std::string_view FormatName(std::uint8_t format);

// Fills `rgba` (4·width·height bytes: red, green, blue, alpha; rows from the top
// down) with the artwork of `spec` at this size. A pure function of its arguments.
// Textures of the 32-bit and DXT5 formats get transparent rounded corners, DXT1
// textures are opaque. Does nothing when `rgba` is smaller than 4·width·height.
void RenderArtwork(std::span<std::uint8_t> rgba, std::uint32_t width, std::uint32_t height,
                   const ArtSpec& spec);

// Draws `text` in the built-in 5 × 7 font, each font pixel a square of `scale`
// pixels, with its top-left corner at (x, y); pixels outside the picture are
// skipped. Knows digits, space, the capital letters A–Z, "x", ":", "/", "#", "-"
// and "."; any other character is drawn as a blank.
void DrawText(std::span<std::uint8_t> rgba, std::uint32_t width, std::uint32_t height, int x, int y,
              std::string_view text, int scale, const std::uint8_t colour[4]);

// Width in pixels of `text` drawn at `scale`.
int TextWidth(std::string_view text, int scale);

// Font pixels of `text` at scale 1 (lit pixels of its glyphs).
int GlyphPixels(std::string_view text);

}  // namespace qv::demo
