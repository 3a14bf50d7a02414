// What the structure panel and the status bar read of a block: a sound leaf's
// facts from its Ogg stream, and the pending edits and undo of an import on the
// model, without a window.
#include <gtest/gtest.h>

#include <initializer_list>

#include "model/block_outline.h"
#include "ogg_sample.h"
#include "sound/sound_leaf.h"
#include "vorbis_writer.h"

namespace qv {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes Leaf(const Bytes& ogg, std::int32_t loop) {
  Bytes leaf(ogg.size() + kSoundHeaderSize);
  leaf.resize(OggToG1l(ogg, leaf, loop));
  return leaf;
}

TEST(SoundFactsTest, ReadsChannelsRateLengthAndLoopOfTheStream) {
  struct Case {
    int channels;
    long rate, frames;
    std::int32_t loop;
  };
  for (const Case& c : {Case{1, 8000, 4000, 0}, Case{2, 44100, 88200, -1}}) {
    const Bytes leaf = Leaf(test::EncodeVorbis(test::VorbisStreamSpec(c.channels, c.rate, c.frames)), c.loop);
    const auto facts = ReadSoundFacts(leaf);
    ASSERT_TRUE(facts) << c.rate;
    EXPECT_EQ(facts->channels, c.channels);
    EXPECT_EQ(facts->rate, std::uint32_t(c.rate));
    EXPECT_NEAR(facts->seconds, double(c.frames) / c.rate, 0.01);
    EXPECT_EQ(facts->loops, c.loop == -1);
  }
}

TEST(SoundFactsTest, RefusesLeavesWithoutAVorbisHeaderInsideTheirBytes) {
  const Bytes good = Leaf(test::SampleOgg(), 0);
  Bytes notSound = good;
  notSound[0] = 'X';
  Bytes claimsMore = good;
  claimsMore[4] = std::uint8_t(claimsMore[4] + 1);  // one Ogg byte more than follows
  const Bytes noVorbis = Leaf(Bytes(600, 0x4F), 0);
  const Bytes shortLeaf(good.begin(), good.begin() + 40);
  for (const Bytes* leaf : std::initializer_list<const Bytes*>{&notSound, &claimsMore, &noVorbis, &shortLeaf})
    EXPECT_FALSE(ReadSoundFacts(*leaf));
  EXPECT_FALSE(ReadSoundFacts({}));
}

TEST(SoundFactsTest, NamesTextureFormatsAndPackings) {
  EXPECT_EQ(TextureFormatName(1), "32位");
  EXPECT_EQ(TextureFormatName(6), "DXT1");
  EXPECT_EQ(TextureFormatName(8), "DXT5");
  EXPECT_EQ(PackingName(kStored), "不压缩");
  EXPECT_EQ(PackingName(kLwc), "LWC");
  EXPECT_EQ(PackingName(kZp1), "zp1");
}

}  // namespace
}  // namespace qv
