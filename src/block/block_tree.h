// The content of one data block as a tree: containers (texture sets, "LINK"
// containers, offset-table packs, g1l sound containers) whose leaves are single
// textures and single sounds. Every texture and sound leaf is a frame; frames are
// numbered from 1 in depth-first order, siblings in table order.
//
// Content formats (offsets from the start of a node's unpacked bytes). Only the two
// magic values, the texture header's word at 8 and the offset-table pack test follow
// the package byte order; counts, offsets, lengths and table entries are
// little-endian in every package, and are written back little-endian.
//
//   texture set "GT1G" (magic 0x47315447 in package order), n textures:
//     8 total length, 16 count n, 28 one word per texture,
//     28 + 4n offset table (texture i starts at 28 + 4n + offset[i]);
//     the header copy is the first 28 + 8n bytes.
//   texture: byte 0 high nibble = mipmap levels, byte 1 format (1 = 32-bit,
//     6 = DXT1, else DXT5), byte 2 size (w = 1 << low nibble, h = 1 << high nibble);
//     when the word at 8 (package order) is 12 the header is 20 bytes, else 8.
//     A texture leaf holds its bytes up to the next texture of the set (the last
//     one up to the set's end): header, top level and the lower mipmap levels,
//     which the game reads as the header announces them and which are written
//     back unchanged.
//   "LINK": 4 count n, 20 selects the table (at 16 when non-zero, else at 32);
//     table entries (offset from the container's start, length);
//     the header copy runs up to the first entry's offset.
//   offset-table pack: 0 count n, 4 table of (offset, length); no magic, see
//     DetectContent; the header copy runs up to the first entry's offset.
//   g1l sound container "_L1G" (magic 0x47314C5F in package order): 8 total
//     length, 12 header length, 24 offset of its one sound of (total - 28) bytes.
//   sound: bytes "AUDX" first.
//
// Threads: none of this locks. One thread works on a tree at a time.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "package/block_compression.h"
#include "platform/buffer.h"

namespace qv {

struct Store;

// What a node is. Kinds of 0x10000 and above are containers; 1 and 0x101 are frames.
enum NodeKind : std::uint32_t {
  KindRaw = 0,         // content not recognised, or a container that was refused
  KindTexture = 1,     // one texture of a texture set
  KindSound = 0x101,   // a leaf starting with "AUDX"
  KindTextureSet = 0x10001,
  KindLink = 0x10002,
  KindOffsetPack = 0x10003,
  KindSoundContainer = 0x10004,
};

inline constexpr std::uint32_t kContainerKindBase = 0x10000;

// Result of DetectContent.
enum class ContentType : std::uint32_t {
  None = 0,
  TextureSet = 1,
  Link = 2,
  OffsetPack = 3,
  SoundContainer = 4,
};

// A path holds the root (always 0) and one 16-bit child index per level, so nodes
// lie at most 15 levels below the root and a container has at most 65536 children.
inline constexpr std::size_t kPathLength = 16;
inline constexpr std::uint32_t kMaxDepth = kPathLength - 1;
inline constexpr std::uint32_t kMaxChildren = 65536;

using NodePath = std::array<std::uint16_t, kPathLength>;

// Where a frame's leaf is. A copy: it holds no reference to the node, so it stays
// valid only as long as the tree it was taken from has not been rebuilt.
struct FrameEntry {
  std::uint32_t depth = 0;  // levels between the root and the leaf; 0: the root is the frame
  NodePath path{};          // path[0] = 0; path[k], 1 <= k <= depth: child index at level k; rest 0

  bool operator==(const FrameEntry&) const = default;
};

struct BlockNode {
  std::uint32_t kind = KindRaw;  // a NodeKind

  // The node's content, owned. Empty (null) in a parsed container and after
  // FreeNode. Only the first `length` bytes count; the buffer may be longer. Every
  // byte of the buffer is initialised: buffers made by the parser carry at least 256
  // zero bytes past `length`.
  Buffer bytes;
  // Meaningful bytes in `bytes`; never more than bytes.size(). 0 in a parsed
  // container (until SerializeNode gives it its stored bytes).
  std::uint32_t length = 0;

  // Length of the bytes as they came from the parent or the file, before unpacking;
  // 0 in a parsed container.
  std::uint32_t storedLength = 0;

  // How the bytes came and are to be packed again: kStored, kLwc or kZp1.
  std::uint32_t packing = kStored;

  std::vector<BlockNode> children;  // only in containers, in table order

  NodePath path{};         // the node's own position, as in FrameEntry
  std::uint32_t depth = 0;  // the node's own level, as in FrameEntry

  // Containers: copy of the leading bytes up to the first child (header and table).
  // The table fields in it are rewritten when the container is written back.
  Buffer header;
  std::uint32_t headerLength = 0;

  // Containers with a table ("LINK", offset-table pack, g1l sound container): the
  // bytes after the last child up to the container's end (padding). They are written
  // back after the last child, so an unchanged container keeps its bytes and length.
  Buffer trailer;
  std::uint32_t trailerLength = 0;

  // The node's bytes were replaced. On the root: the block is modified and must be
  // written as a temporary pack before it is left.
  bool modified = false;

  bool isContainer() const { return kind >= kContainerKindBase; }
  bool isFrame() const { return kind == KindTexture || kind == KindSound; }
  // The meaningful bytes (empty when the node has none).
  std::span<const std::uint8_t> content() const {
    return bytes ? std::span<const std::uint8_t>(bytes.data(), length) : std::span<const std::uint8_t>();
  }
};

// The current block. Nodes own their buffers; moving a node moves them, nothing is
// deep-copied.
struct BlockTree {
  std::vector<FrameEntry> frames;  // every texture and sound leaf; entry i is frame i + 1
  std::vector<FrameEntry> sounds;  // the sound leaves only, same order
  BlockNode root;                  // the whole block

  // Part of the block could not be parsed: a container whose fields reach outside
  // its bytes, nest too deep or count too many entries, a container stream that does
  // not unpack, or bytes that could not be read. Such a part is a KindRaw leaf that
  // keeps its bytes, so writing the block back loses nothing; it only gives no
  // frames. The browser tells the user kBlockDamagedText.
  bool damaged = false;

  // Empties frames and sounds, FreeNode(root), clears damaged.
  void Clear();
};

inline constexpr char kBlockDamagedText[] = "数据块已损坏，无法解析！";
inline constexpr char kBlockReadFailedText[] = "数据块读取失败！";
inline constexpr char kTempPackWriteFailedText[] = "临时包写入失败！";

// Recognises a node's unpacked content; first match wins: texture set magic,
// "LINK", g1l magic, offset-table pack test (N, A, B the words at 0, 4, 8 in package
// order: 8N + 4 < length, A = 8N + 4, A + B < length, exact arithmetic), else None.
// Reads only inside `bytes`; content too short for a test fails that test.
ContentType DetectContent(const Store& store, std::span<const std::uint8_t> bytes);

// Parses `node`, whose bytes, storedLength, path and depth are set and whose kind is
// KindRaw (to be recognised) or KindTexture (cut out of its set): unpacks it
// (UnpackBlock), recognises it, builds and parses its children depth-first, and
// appends the frames of its subtree to tree.frames and tree.sounds. A container is
// left without bytes (its children hold them). A node that cannot be parsed stays a
// KindRaw leaf with its bytes unchanged and sets tree.damaged (a stream that does
// not unpack keeps its stored bytes and packing kStored). Allocation failures are
// told to the user by AllocBlockBuffer; the node then also stays a raw leaf.
void ParseNode(Store& store, BlockTree& tree, BlockNode& node);

// The node that `entry` names: the root for depth 0, else the child path[1] of the
// root, then path[2] of that, ... Null when the entry names no node of this tree
// (an index out of range, a depth over 15). The pointer is valid until the tree
// changes shape.
BlockNode* FindNode(BlockTree& tree, const FrameEntry& entry);
const BlockNode* FindNode(const BlockTree& tree, const FrameEntry& entry);

// Gives the leaf that `entry` names a copy of `data` (length := its size; packing
// and storedLength stay) and marks it and the root modified. The old bytes are
// released. False, with the tree unchanged, when the entry names no leaf, the data
// is longer than 32 bits can say, or no buffer can be had (the user is told).
bool ReplaceLeafData(Store& store, BlockTree& tree, const FrameEntry& entry,
                     std::span<const std::uint8_t> data);

// Releases the node's buffers and its whole subtree; kind, length, storedLength,
// headerLength and trailerLength become 0. packing, path, depth and modified stay.
void FreeNode(BlockNode& node);

enum class LoadStatus {
  Ok,
  Damaged,       // loaded, but part of it is a raw leaf (tree.damaged)
  ReadFailed,    // the bytes could not be read (missing file, past the file's end);
                 // the root is a raw leaf without bytes, tree.damaged is set
  NoMemory,      // the user has been told; the root is a raw leaf
  CodecMissing,  // an "LWC" block while the codec cannot be had (told once per run);
                 // the root is a raw leaf with the stored bytes
};

// Builds `tree` from the `length` stored bytes at `offset` of the file at `path`,
// read through MappedFile. The caller has emptied the tree (BlockTree::Clear). The
// root's packing records how the block came; root.modified is cleared. A stored
// block is read in a first piece of at most 128 MiB; the root's children are then
// taken from it, or read from the file when they lie beyond it. A length of 0 is an
// empty block: a raw root without bytes, no frames, status Ok. Nothing is shown to
// the user except allocation failures and codec messages; the caller tells
// kBlockReadFailedText or kBlockDamagedText.
LoadStatus LoadBlockTree(Store& store, BlockTree& tree, const std::filesystem::path& path,
                         std::uint64_t offset, std::uint32_t length);

// Rebuilds `node` from its children (containers) and packs it with its packing:
// afterwards node.bytes and node.length are its complete content as stored, and the
// bytes of all its descendants are released. Works on parsed nodes and on nodes
// built by hand (a set node with a header copy and texture children). A container is
// its header copy with the table fields rewritten (little-endian), each child's
// stored bytes back to back, then its trailer. False, with the node unchanged, when
// a buffer cannot be had (told), a pack fails, a node's table does not fit its
// header copy, or a leaf holds fewer bytes than its length.
bool SerializeNode(Store& store, BlockNode& node);

// Writes the block that `tree` holds to the temporary pack `path`, exactly as a data
// file would hold it, packed as it came (root.packing). A stored block is streamed
// child by child; a packed one is built whole and packed. The bytes go to a
// temporary name in the same folder, are flushed, and that file is renamed over
// `path`, so a crash or a full disk never leaves a truncated pack. The folder must
// exist. The tree is left unchanged (still valid), so a failed write loses no edit.
// False on any failure, after telling the user kTempPackWriteFailedText; `path` is
// then as it was and the temporary file is removed.
bool SaveTempPack(Store& store, const BlockTree& tree, const std::filesystem::path& path);

// toolFolder / "temppacks" / the file name of selectedName (a path or a bare name):
// one folder per opened file name (a package's is named after its index, "DATA0.VLK").
std::filesystem::path TempPackFolder(const std::filesystem::path& toolFolder,
                                     const std::filesystem::path& selectedName);

// TempPackFolder / "%.8d.sbd" with blockNumber - 1 (block 1 is 00000000.sbd).
// Empty for a block number below 1.
std::filesystem::path TempPackPath(const std::filesystem::path& toolFolder,
                                   const std::filesystem::path& selectedName, int blockNumber);

// The status line's debug code: path[0], path[1], path[2] as "%.4X" each, joined
// (12 characters).
std::string DebugCode(const FrameEntry& entry);

}  // namespace qv
