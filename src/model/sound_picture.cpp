// The picture shown for a sound frame: a speaker with its sound waves and a
// waveform on a dark ground, drawn once at start-up.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "model/sound_picture.h"

namespace qv {
namespace {

struct Colour {
  float b, g, r;
};

// Coverage of a shape edge at signed distance d (negative inside), one pixel wide.
float Cover(float d) { return std::clamp(0.5f - d, 0.0f, 1.0f); }

void Blend(std::uint8_t* p, Colour c, float alpha) {
  if (alpha <= 0) return;
  p[0] = std::uint8_t(std::lround(p[0] + (c.b - p[0]) * alpha));
  p[1] = std::uint8_t(std::lround(p[1] + (c.g - p[1]) * alpha));
  p[2] = std::uint8_t(std::lround(p[2] + (c.r - p[2]) * alpha));
}

// Distance from (x, y) to the segment (ax, ay)-(bx, by).
float SegmentDistance(float x, float y, float ax, float ay, float bx, float by) {
  const float dx = bx - ax, dy = by - ay;
  const float t = std::clamp(((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy), 0.0f, 1.0f);
  return std::hypot(x - (ax + t * dx), y - (ay + t * dy));
}

}  // namespace

Buffer MakeSoundPicture() {
  const std::uint32_t w = kSoundPictureWidth, h = kSoundPictureHeight;
  Buffer picture = Buffer::TryAllocate(std::uint64_t(w) * h * 4);
  if (!picture) return picture;
  const Colour speaker{235, 225, 210}, wave{255, 200, 90}, arc{200, 170, 120};
  const float cy = h / 2.0f;
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      std::uint8_t* p = picture.data() + (std::size_t(y) * w + x) * 4;
      // Ground: deep blue, lighter towards the middle.
      const float fy = std::fabs(float(y) - cy) / cy;
      p[0] = std::uint8_t(96 - 40 * fy);
      p[1] = std::uint8_t(48 - 24 * fy);
      p[2] = std::uint8_t(28 - 14 * fy);
      p[3] = 255;
      const float fx = float(x) + 0.5f, fyy = float(y) + 0.5f;

      // Speaker: a box and a cone opening to the right.
      const float box = std::max(std::fabs(fx - 78) - 14, std::fabs(fyy - cy) - 22);
      const float t = std::clamp((fx - 92) / 44, 0.0f, 1.0f);
      const float halfCone = 22 + t * 34;
      const float cone = std::max({92 - fx, fx - 136, std::fabs(fyy - cy) - halfCone});
      Blend(p, speaker, Cover(std::min(box, cone)));

      // Three sound arcs right of the cone.
      const float dist = std::hypot(fx - 120, fyy - cy);
      const float angle = std::fabs(std::atan2(fyy - cy, fx - 120));
      for (int k = 0; k < 3; ++k) {
        const float radius = 48.0f + 22.0f * k;
        const float ring = std::fabs(dist - radius) - 3.0f;
        const float fade = Cover((angle - 0.75f) * radius);
        Blend(p, arc, Cover(ring) * fade);
      }

      // A waveform: a decaying tone in a soft envelope.
      if (fx > 215 && fx < 460) {
        const float u = (fx - 215) / 245;
        const float envelope = std::sin(3.14159265f * u) * (0.55f + 0.45f * std::cos(11 * u));
        auto curve = [&](float xx) {
          const float uu = (xx - 215) / 245;
          const float env = std::sin(3.14159265f * uu) * (0.55f + 0.45f * std::cos(11 * uu));
          return cy - 70 * env * std::sin(uu * 58);
        };
        const float d = SegmentDistance(fx, fyy, fx - 1, curve(fx - 1), fx + 1, curve(fx + 1)) - 1.4f;
        Blend(p, wave, Cover(d));
        // The baseline under it.
        Blend(p, arc, 0.35f * Cover(std::fabs(fyy - cy) - 0.5f) * (envelope >= 0 ? 1.0f : 0.0f));
      }
    }
  }
  return picture;
}

}  // namespace qv
