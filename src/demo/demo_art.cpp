/*
 * Fills an RGBA buffer with generated artwork and draws text into it with a built-in 5 × 7 bitmap
 * font. RenderArtwork paints the whole background first, setting every pixel's alpha, and then
 * lays out and draws the labels through DrawText. DrawText only recolours pixels whose alpha is
 * non-zero, so text never appears in the transparent corners the background pass cut out.
 * TextWidth gives the width that the layout code uses to centre and scale each string, and
 * GlyphPixels counts lit font pixels with the same glyph lookup.
 */
#include "demo/demo_art.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <vector>

namespace qv::demo {
namespace {

// 5 × 7 glyphs, one byte per row, bit 4 the leftmost pixel.
struct Glyph {
  char c;
  std::uint8_t rows[7];
};

constexpr Glyph kFont[] = {
    {'0', {0b01110, 0b10001, 0b10011, 0b10101, 0b11001, 0b10001, 0b01110}},
    {'1', {0b00100, 0b01100, 0b00100, 0b00100, 0b00100, 0b00100, 0b01110}},
    {'2', {0b01110, 0b10001, 0b00001, 0b00010, 0b00100, 0b01000, 0b11111}},
    {'3', {0b11111, 0b00010, 0b00100, 0b00010, 0b00001, 0b10001, 0b01110}},
    {'4', {0b00010, 0b00110, 0b01010, 0b10010, 0b11111, 0b00010, 0b00010}},
    {'5', {0b11111, 0b10000, 0b11110, 0b00001, 0b00001, 0b10001, 0b01110}},
    {'6', {0b00110, 0b01000, 0b10000, 0b11110, 0b10001, 0b10001, 0b01110}},
    {'7', {0b11111, 0b00001, 0b00010, 0b00100, 0b01000, 0b01000, 0b01000}},
    {'8', {0b01110, 0b10001, 0b10001, 0b01110, 0b10001, 0b10001, 0b01110}},
    {'9', {0b01110, 0b10001, 0b10001, 0b01111, 0b00001, 0b00010, 0b01100}},
    {'A', {0b01110, 0b10001, 0b10001, 0b11111, 0b10001, 0b10001, 0b10001}},
    {'B', {0b11110, 0b10001, 0b10001, 0b11110, 0b10001, 0b10001, 0b11110}},
    {'C', {0b01110, 0b10001, 0b10000, 0b10000, 0b10000, 0b10001, 0b01110}},
    {'D', {0b11100, 0b10010, 0b10001, 0b10001, 0b10001, 0b10010, 0b11100}},
    {'E', {0b11111, 0b10000, 0b10000, 0b11110, 0b10000, 0b10000, 0b11111}},
    {'F', {0b11111, 0b10000, 0b10000, 0b11110, 0b10000, 0b10000, 0b10000}},
    {'G', {0b01110, 0b10001, 0b10000, 0b10111, 0b10001, 0b10001, 0b01111}},
    {'H', {0b10001, 0b10001, 0b10001, 0b11111, 0b10001, 0b10001, 0b10001}},
    {'I', {0b01110, 0b00100, 0b00100, 0b00100, 0b00100, 0b00100, 0b01110}},
    {'J', {0b00111, 0b00010, 0b00010, 0b00010, 0b00010, 0b10010, 0b01100}},
    {'K', {0b10001, 0b10010, 0b10100, 0b11000, 0b10100, 0b10010, 0b10001}},
    {'L', {0b10000, 0b10000, 0b10000, 0b10000, 0b10000, 0b10000, 0b11111}},
    {'M', {0b10001, 0b11011, 0b10101, 0b10101, 0b10001, 0b10001, 0b10001}},
    {'N', {0b10001, 0b10001, 0b11001, 0b10101, 0b10011, 0b10001, 0b10001}},
    {'O', {0b01110, 0b10001, 0b10001, 0b10001, 0b10001, 0b10001, 0b01110}},
    {'P', {0b11110, 0b10001, 0b10001, 0b11110, 0b10000, 0b10000, 0b10000}},
    {'Q', {0b01110, 0b10001, 0b10001, 0b10001, 0b10101, 0b10010, 0b01101}},
    {'R', {0b11110, 0b10001, 0b10001, 0b11110, 0b10100, 0b10010, 0b10001}},
    {'S', {0b01111, 0b10000, 0b10000, 0b01110, 0b00001, 0b00001, 0b11110}},
    {'T', {0b11111, 0b00100, 0b00100, 0b00100, 0b00100, 0b00100, 0b00100}},
    {'U', {0b10001, 0b10001, 0b10001, 0b10001, 0b10001, 0b10001, 0b01110}},
    {'V', {0b10001, 0b10001, 0b10001, 0b10001, 0b10001, 0b01010, 0b00100}},
    {'W', {0b10001, 0b10001, 0b10001, 0b10101, 0b10101, 0b10101, 0b01010}},
    {'X', {0b10001, 0b10001, 0b01010, 0b00100, 0b01010, 0b10001, 0b10001}},
    {'Y', {0b10001, 0b10001, 0b01010, 0b00100, 0b00100, 0b00100, 0b00100}},
    {'Z', {0b11111, 0b00001, 0b00010, 0b00100, 0b01000, 0b10000, 0b11111}},
    {'x', {0b00000, 0b00000, 0b10001, 0b01010, 0b00100, 0b01010, 0b10001}},
    {':', {0b00000, 0b01100, 0b01100, 0b00000, 0b01100, 0b01100, 0b00000}},
    {'/', {0b00001, 0b00001, 0b00010, 0b00100, 0b01000, 0b10000, 0b10000}},
    {'#', {0b01010, 0b01010, 0b11111, 0b01010, 0b11111, 0b01010, 0b01010}},
    {'-', {0b00000, 0b00000, 0b00000, 0b11111, 0b00000, 0b00000, 0b00000}},
    {'.', {0b00000, 0b00000, 0b00000, 0b00000, 0b00000, 0b01100, 0b01100}},
};

// Linear, case-sensitive scan of the font; space and every character without an entry give null,
// which DrawText leaves blank.
const Glyph* FindGlyph(char c) {
  for (const auto& g : kFont)
    if (g.c == c) return &g;
  return nullptr;
}

// Each character advances one pixel more than its width, so one blank column separates
// neighbouring glyphs.
constexpr int kGlyphWidth = 5, kGlyphHeight = 7, kAdvance = 6;

struct Colour {
  double r, g, b;
};

Colour FromHsv(double h, double s, double v) {
  h = (h - std::floor(h)) * 6.0;
  const int sector = int(h) % 6;
  const double f = h - std::floor(h);
  const double p = v * (1 - s), q = v * (1 - s * f), t = v * (1 - s * (1 - f));
  switch (sector) {
    case 0: return {v, t, p};
    case 1: return {q, v, p};
    case 2: return {p, v, t};
    case 3: return {p, q, v};
    case 4: return {t, p, v};
    default: return {v, p, q};
  }
}

// Deterministic integer hash of position and block, using wrap-around unsigned arithmetic, so the
// same block always gets the same grain.
std::uint32_t Grain(std::uint32_t x, std::uint32_t y, std::uint32_t block) {
  std::uint32_t h = x * 0x9E3779B1u ^ (y + 0x7F4A7C15u) * 0x85EBCA77u ^ block * 0xC2B2AE3Du;
  h ^= h >> 15;
  h *= 0x2C1B3C6Du;
  h ^= h >> 12;
  return h;
}

}  // namespace

// Any byte other than 1 or 6, zero included, is named DXT5.
std::string_view FormatName(std::uint8_t format) {
  return format == 1 ? "RGBA" : format == 6 ? "DXT1" : "DXT5";
}

int TextWidth(std::string_view text, int scale) {
  // The last glyph's trailing gap is not counted: "B12" at scale 2 is (3·6 − 1)·2 = 34 pixels;
  // empty text is 0 rather than −scale.
  return text.empty() ? 0 : (int(text.size()) * kAdvance - 1) * scale;
}

void DrawText(std::span<std::uint8_t> rgba, std::uint32_t width, std::uint32_t height, int x, int y,
              std::string_view text, int scale, const std::uint8_t colour[4]) {
  // Refuses a buffer holding fewer than width·height pixels; max(width, 1) only avoids dividing by
  // zero.
  if (rgba.size() / 4 / std::max<std::uint32_t>(width, 1) < height || scale < 1) return;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const Glyph* g = FindGlyph(text[i]);
    if (!g) continue;
    // The position uses the character's index, so skipped characters still take up their advance.
    const int left = x + int(i) * kAdvance * scale;
    for (int row = 0; row < kGlyphHeight; ++row)
      for (int col = 0; col < kGlyphWidth; ++col) {
        // 0x10 >> col tests bit 4 for column 0, the leftmost.
        if (!(g->rows[row] & (0x10 >> col))) continue;
        // Each font pixel becomes a scale × scale square clipped to the picture; a square wholly
        // outside gives an empty range and writes nothing.
        const int x0 = std::max(left + col * scale, 0), y0 = std::max(y + row * scale, 0);
        const int x1 = std::min(left + (col + 1) * scale, int(width));
        const int y1 = std::min(y + (row + 1) * scale, int(height));
        for (int py = y0; py < y1; ++py)
          for (int px = x0; px < x1; ++px) {
            std::uint8_t* p = rgba.data() + (std::size_t(py) * width + std::size_t(px)) * 4;
            if (p[3] == 0) continue;  // keep transparent corners clear
            // Alpha is left as the background set it.
            p[0] = colour[0], p[1] = colour[1], p[2] = colour[2];
          }
      }
  }
}

void RenderArtwork(std::span<std::uint8_t> rgba, std::uint32_t width, std::uint32_t height,
                   const ArtSpec& spec) {
  // The same size check as DrawText, with width zero rejected before the division.
  if (width == 0 || height == 0 || rgba.size() / 4 / width < height) return;
  // Stepping by a fixed fraction per block keeps neighbours apart: block 1 gives a hue of about
  // 0.698, and block 2 gives 1.316 wrapped to about 0.316.
  const double hue = std::fmod(spec.block * 0.6180339887 + 0.08, 1.0);
  const Colour light = FromHsv(hue, 0.55, 0.55), dark = FromHsv(hue + 0.12, 0.70, 0.28);
  const Colour edge = FromHsv(hue, 0.30, 0.85);
  // Checker cells are an eighth of the shorter side, at least 4: 128 × 64 gives 8.
  const std::uint32_t cell = std::max<std::uint32_t>(4, std::min(width, height) / 8);
  const bool corners = spec.format != 6;
  // A 32 × 16 picture gets a radius of 2.0, the smallest that still rounds (see `round`).
  const double radius = std::min(width, height) / 8.0;

  // The background along x + y: a gradient from the light to the dark colour.
  std::vector<std::array<int, 3>> ramp(std::size_t(width) + height);
  for (std::size_t t = 0; t < ramp.size(); ++t) {
    const double f = double(t) / double(width + height);
    ramp[t] = {int((light.r * (1 - f) + dark.r * f) * 255), int((light.g * (1 - f) + dark.g * f) * 255),
               int((light.b * (1 - f) + dark.b * f) * 255)};
  }
  const int edgeR = int(edge.r * 255), edgeG = int(edge.g * 255), edgeB = int(edge.b * 255);
  // Pictures narrower or shorter than 8 get no edge line.
  const bool border = width >= 8 && height >= 8;
  const bool round = corners && radius >= 2;
  auto clamp = [](int v) { return std::uint8_t(std::clamp(v, 0, 255)); };

  for (std::uint32_t y = 0; y < height; ++y) {
    const bool cornerRow = round && (y < radius || y >= height - radius);
    std::uint8_t* p = rgba.data() + std::size_t(y) * width * 4;
    for (std::uint32_t x = 0; x < width; ++x, p += 4) {
      // Outside a rounded corner: fully transparent, colour zero.
      if (cornerRow && (x < radius || x >= width - radius)) {
        // The arc's centre is radius pixels in from both edges of that corner. With radius 2,
        // pixel (0,0) has its centre at distance² 4.5 > 4 and is cleared, while (1,0) has 2.5 and
        // is kept.
        const double cx = x < radius ? radius : width - radius;
        const double cy = y < radius ? radius : height - radius;
        const double dx = x + 0.5 - cx, dy = y + 0.5 - cy;
        if (dx * dx + dy * dy > radius * radius) {
          // Zeroing the colour too makes cut pixels all-zero bytes, and alpha 0 later makes
          // DrawText skip them.
          p[0] = p[1] = p[2] = p[3] = 0;
          continue;
        }
      }
      // Alpha is set before the edge and fill branches, so every kept pixel can take text.
      p[3] = 255;
      // The edge covers only the outermost rows and columns; where they pass through a rounded
      // corner, the corner test has already cleared them.
      if (border && (x == 0 || y == 0 || x == width - 1 || y == height - 1)) {
        p[0] = std::uint8_t(edgeR), p[1] = std::uint8_t(edgeG), p[2] = std::uint8_t(edgeB);
        continue;
      }
      const auto& c = ramp[x + y];
      const int lift = (((x / cell) + (y / cell)) & 1) ? 16 : 0;
      // The low four bits give a grain from −7 to +8.
      const int grain = int(Grain(x, y, spec.block) & 15) - 7;
      // The lift plus grain can leave 0..255, hence the clamp.
      p[0] = clamp(c[0] + lift + grain), p[1] = clamp(c[1] + lift + grain), p[2] = clamp(c[2] + lift + grain);
    }
  }

  const std::string number = std::to_string(spec.block);
  const std::string blockText = "B" + number, frameText = "F" + std::to_string(spec.frame);
  const std::string caption =
      std::string(FormatName(spec.format)) + " " + std::to_string(width) + "x" + std::to_string(height);
  const int w = int(width), h = int(height);
  // For 128 × 64: margin 4, caption scale 1. "DXT5 128x64" is 65 pixels wide and fits in 120, so
  // captionHeight = 7 + 4 = 11.
  const int margin = std::max(1, std::min(w, h) / 16);

  // The caption takes a strip at the bottom when the picture is big enough.
  const int captionScale = std::max(1, std::min(w, h) / 128);
  int captionHeight = 0;
  if (h >= 48 && TextWidth(caption, captionScale) <= w - 2 * margin)
    captionHeight = kGlyphHeight * captionScale + margin;

  // Block over frame, or both on one line, whichever draws larger; a picture too
  // small for either gets the bare block number over the frame, edge to edge.
  const int availW = w - 2 * margin, availH = h - 2 * margin - captionHeight;
  // Largest integer scale at which `need` pixels fit in `room`; zero when nothing fits.
  auto fit = [](int room, int need) { return need > 0 ? room / need : 0; };
  // Stacked needs the wider of the two texts, and a height of two glyphs plus a 2-pixel gap. For
  // "B123" over "F2": min(120 / 23, 45 / 16) = 2. On one line, "B123 F2" gives min(120 / 41, 45 /
  // 7) = 2.
  const int stacked = std::min(fit(availW, std::max(TextWidth(blockText, 1), TextWidth(frameText, 1))),
                               fit(availH, 2 * kGlyphHeight + 2));
  const int row = std::min(fit(availW, TextWidth(blockText + " " + frameText, 1)), fit(availH, kGlyphHeight));

  const std::uint8_t white[4] = {255, 255, 255, 255}, yellow[4] = {255, 226, 80, 255};
  const std::uint8_t shadow[4] = {16, 16, 24, 255};
  // The shadow goes first, offset down-right by a third of the scale (at least 1), so the coloured
  // text covers it.
  auto drawShadowed = [&](int x, int y, const std::string& text, int scale, const std::uint8_t* colour) {
    const int offset = std::max(1, scale / 3);
    DrawText(rgba, width, height, x + offset, y + offset, text, scale, shadow);
    DrawText(rgba, width, height, x, y, text, scale, colour);
  };
  // Centres the two lines vertically inside the area; the second line starts (7 + gap)·scale below
  // the first.
  auto drawStacked = [&](const std::string& top, int scale, int gap, int areaTop, int areaHeight) {
    const int y = areaTop + (areaHeight - (2 * kGlyphHeight + gap) * scale) / 2;
    drawShadowed((w - TextWidth(top, scale)) / 2, y, top, scale, white);
    drawShadowed((w - TextWidth(frameText, scale)) / 2, y + (kGlyphHeight + gap) * scale, frameText, scale, yellow);
  };
  // A tie prefers the stacked layout, as in the 128 × 64 trace.
  if (stacked >= 1 && stacked >= row) {
    drawStacked(blockText, stacked, 2, margin, availH);
  } else if (row >= 1) {
    const int left = (w - TextWidth(blockText + " " + frameText, row)) / 2;
    const int y = margin + (availH - kGlyphHeight * row) / 2;
    drawShadowed(left, y, blockText, row, white);
    // TextWidth("B123 ") omits the trailing gap, so adding `row` puts "F" at index 5 · 6 · row,
    // exactly where it sits in the combined string.
    drawShadowed(left + TextWidth(blockText + " ", row) + row, y, frameText, row, yellow);
  } else {
    // This fallback uses the full height without margins, so the caption strip it may overlap is
    // dropped.
    drawStacked(number, 1, 1, 0, h);
    captionHeight = 0;
  }
  // The caption is drawn without a shadow, its bottom one margin above the picture's edge.
  if (captionHeight) {
    const std::uint8_t grey[4] = {220, 220, 230, 255};
    DrawText(rgba, width, height, (w - TextWidth(caption, captionScale)) / 2,
             h - margin - kGlyphHeight * captionScale, caption, captionScale, grey);
  }
}

// Characters without a glyph add nothing, so a string of spaces counts 0.
int GlyphPixels(std::string_view text) {
  int count = 0;
  for (char c : text)
    if (const Glyph* g = FindGlyph(c))
      for (std::uint8_t row : g->rows) count += std::popcount(row);
  return count;
}

}  // namespace qv::demo
