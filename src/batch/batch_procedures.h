// Batch jobs: every frame of a range of blocks exported to named BMP or OGG files,
// or every frame that has a named file in a folder imported, followed by a save.
//
// The four procedures are written once for both front ends, over the package
// model (PackageModel). They never load or show a block themselves: they ask a
// BatchController, which the command line implements by calling the model
// directly (DirectBatchController) and the windowed program by running the
// presenter's call on its user-interface thread and waiting. Between those calls a procedure reads, and
// for an import changes, session.tree and the counts of session.open; the
// controller's thread must not touch them meanwhile.
//
// Messages. The procedures' own texts, and those of the layers below them
// (ReadImportBitmap, BuildTextureData, AllocBlockBuffer, SaveTempPack,
// RewritePackages), are told through the Session's Ui (store.ui()) on the thread
// that runs the procedure. A Host used under a worker thread shows such a box on
// its own thread and lets the worker wait for the answer.
//
// Job files, in session.batch.folder: "%.8d_%.5d.bmp" and "%.8d_%.5d.ogg" with the
// 1-based block number and the 1-based frame number. Pictures count frames along
// the block's `frames` list, sounds along its `sounds` list.
//
// BMP file of a batch picture export (little-endian): "BM", file size 54 + 4·w·h,
// 0, 0, pixel offset 54; information header 40, width, minus the height (rows top
// down), 1 plane, 32 bits, no compression, image size 4·w·h, resolutions 0, colours
// 0, 0; then the decoded pixels (blue, green, red, alpha), no row padding.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "batch/batch_controller.h"
#include "batch/direct_batch_controller.h"
#include "model/batch_job_settings.h"
#include "model/package_model.h"

namespace qv {

// Texts of batch jobs (OK boxes with kProgramTitle as caption).
inline constexpr char kBatchExportFailedText[] = "导出失败！\n ";
inline constexpr char kBatchUnknownPictureText[] = "未知的图片数据!";
// Another Save replaced the game's index while an import read its blocks: what the
// import read may not be those blocks, so its new packs are dropped.
inline constexpr char kPackageChangedDuringImportText[] = "导入期间游戏文件被另一个保存改动，未导入，请重新导入！";
inline constexpr char kBatchImportPickerTitle[] = "将要导入的文件的存放目录";
inline constexpr char kBatchExportPickerTitle[] = "导出的文件保存在此目录";

// statusLine texts of an import, in the order they appear.
inline constexpr char kStatusStarting[] = "初始化导入......";
inline constexpr char kStatusWorking[] = "正在处理......";
inline constexpr char kStatusSaving[] = "重构图包数据  ";
inline constexpr char kStatusDeleting[] = "删除临时文件";

// The change log of the last batch import, in the tool folder: one section named
// after the open file, one key per changed block (its number) with the value "1".
inline constexpr char kChangeLogName[] = "Velkdatachange.log";

inline constexpr std::uint32_t kBatchBitmapHeaderSize = 54;

// "数据块 1234": the place of the messages about block n.
std::string BlockPlace(int block);

// What a procedure did, for a front end's summary and exit status.
struct BatchOutcome {
  int blocksVisited = 0;   // blocks loaded
  int filesWritten = 0;    // export: files written whole
  int framesReplaced = 0;  // import: leaves given new bytes
  int blocksChanged = 0;   // import: temporary packs written by the run
  int earlierEdits = 0;    // import: blocks whose unsaved edits from before the run (their packs) the
                           // closing save took along, the run's own blocks not counted
  bool saved = true;       // import: the closing save reached the game's files
  bool nothingToSave = false;  // import: no temporary pack to merge; no game file was written
  bool cancelled = false;  // cancel was seen before the job's end
  bool packageChanged = false;  // import: another Save changed the index meanwhile; nothing kept
};

// Which blocks an import loads. The windowed program keeps EveryBlock (each block
// passes through its view, as its users know it); the command line uses
// ListedBlocks. ListedBlocks: the folder is listed once, and only the blocks that
// a job file names and those with a temporary pack are loaded, in increasing
// order; pictures for compressed textures are converted ahead on several
// converters. EveryBlock: every block of the file is loaded and each frame looks
// for its file, converting one picture at a time (the reference the listed run
// must equal: same temporary packs, change log, counts and messages for the files
// present; only messages about loading blocks that no file names are gone).
enum class ImportVisit { ListedBlocks, EveryBlock };

// The opening of a job's progress display, before the procedure starts: cancel
// off, statusLine and the counters cleared; for an import firstBlock 1 and
// lastBlock blockCount; an export keeps the range its checked settings gave
// (CheckBatchJob, ApplyBatchJob). Needs session.open.blockCount >= 1.
void PrepareBatchJob(Session& session);

// The text of the progress display: statusLine in an import; "导出  " (two
// blanks), done, "/", total in an export.
std::string BatchStatusText(const BatchJob& job);

// "%.8d_%.5d.bmp" or "%.8d_%.5d.ogg".
std::string BatchFileName(int block, int frame, bool sound);
// "%.8d_%.5d." and `extension` (a name of its own: a string literal would pick the
// bool overload).
std::string BatchFileNameWithExtension(int block, int frame, const std::string& extension);

// The extensions a batch import reads, in the order it prefers them when one frame
// has several files (null-terminated).
inline constexpr const char* kBatchPictureExtensions[] = {"dds", "png", "tga", "bmp", nullptr};
inline constexpr const char* kBatchSoundExtensions[] = {"ogg", "wav", nullptr, nullptr, nullptr};
// The change log's section of the files a batch import took for the blocks it
// changed (with logOut): key "%.8d_%.5d", the file's name as value.
inline constexpr char kChangeLogFilesSection[] = "FILES";
// Told once after an import's blocks, followed by the names, one a line.
// English: "Frames with several files: one was taken in the order dds, png, tga, bmp
// (ogg, wav); %s files were skipped:\n"
inline constexpr char kBatchSkippedText[] = "同一帧有多个文件，已按dds、png、tga、bmp（ogg、wav）的顺序选用，跳过%s个文件：\n";

// The 54-byte header of a batch-exported BMP of width × height 32-bit pixels.
// Nullopt when the file size would not fit its 32-bit field.
std::optional<std::array<std::uint8_t, kBatchBitmapHeaderSize>> BatchBitmapHeader(std::uint32_t width,
                                                                                   std::uint32_t height);

// The procedures. Each needs a file open (session.open.fileOpen, blockCount >= 1)
// and, for an export, PrepareBatchJob first; they read and write session.batch and
// session.open. Run on the thread that may wait for the controller; never
// concurrently with each other or with another command on the same session.
//
// Export: for each block of firstBlock … lastBlock (through VisitBlocks), done + 1,
// load it, then write every picture (texture frame) or sound of it until cancel is
// seen. A cancelled export loads no further block and writes nothing more: the
// counter goes to the end of the range at once (blocksVisited counts the blocks
// loaded). Files of the same name are replaced. The files are
// written by writer threads of the export (ExportWriters): the store's FileSystem
// must allow Create, WriteAt, Close and Remove from several threads at once; every
// message is told on the thread that runs the procedure or a visit. A picture file that cannot be
// written: kBatchExportFailedText, and the job goes on (a half-written file is
// removed); a frame that is neither texture nor sound: kBatchUnknownPictureText; a
// sound file that cannot be written is passed over silently. Neither marks a block
// modified or writes a temporary pack.
BatchOutcome BatchExportPictures(PackageModel& model, BatchController& controller);
BatchOutcome BatchExportSounds(PackageModel& model, BatchController& controller);

// Import: busy on, the change log deleted, every enabling flag off; then the blocks
// (ImportVisit) are loaded in increasing order and each frame with a file of its name is replaced (a
// picture: an uncompressed 24- or 32-bit BMP of any power-of-two size, the
// texture taking the picture's size; a sound: the file's bytes as they are,
// looping in blocks 34 and 35). A block with a replaced frame goes to its
// temporary pack at once (or, where the controller shows no loaded block, to a
// writer thread: the pack's boxes, count and log lines then come when the job has
// it back, in block order and before any later box) and, with logOut, into the
// change log. At the end every
// temporary pack of the file is merged into the game's files (RewritePackages, or
// for a loose file the pack of block 1 copied over it). The packs are deleted only
// when that succeeded; otherwise they stay for the next Save and the user is told
// kSaveFailedText. When the file has no temporary pack at the end (nothing matched
// and nothing was left from earlier), nothing is written: nothingToSave. busy off,
// then OpenSelectedFile.
//
// A job file is opened only when it is a regular file: anything else (a named
// pipe, a folder, a device) is refused with kFileReadFailedText, and the job goes
// on. Cancel ("中止" in the window, Ctrl+C on the command line): the run stops before its next frame (waits for converters end), saves
// nothing, keeps the temporary packs written so far for the next Save, and reports
// cancelled.
BatchOutcome BatchImportPictures(PackageModel& model, BatchController& controller,
                                 ImportVisit visit = ImportVisit::EveryBlock);
BatchOutcome BatchImportSounds(PackageModel& model, BatchController& controller,
                               ImportVisit visit = ImportVisit::EveryBlock);

// The procedure chosen by batch.mode (1 import, 0 export) and batch.soundJob.
BatchOutcome RunBatchJob(PackageModel& model, BatchController& controller,
                         ImportVisit visit = ImportVisit::EveryBlock);

}  // namespace qv
