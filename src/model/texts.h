// The browser's texts, in one place: what the model and the presenter tell the
// user, the window's default title and the file dialogs' filters. OK boxes carry
// kProgramTitle as caption unless a text says otherwise.
#pragma once

namespace qv {

// Window title while no block is shown.
inline constexpr char kDefaultTitle[] = "Quorvel 1.70";

// Filters of the file dialogs, in the "text|pattern|text|pattern||" form: each
// pair is the text the user sees and the file pattern it stands for.
inline constexpr char kPictureFilter[] = "位图文件(*.bmp)|*.bmp|所有文件(*.*)|*.*||";
inline constexpr char kSoundFilter[] = "声音文件(*.ogg)|*.ogg|所有文件(*.*)|*.*||";
// Every picture and sound an import reads: all its kinds first, then each kind
// (the BMP and OGG entries as above), then all files. Exports offer the formats
// they write, BMP and OGG first as before.
// English: "All pictures", "Bitmap files", "PNG pictures", "TGA pictures", "DDS textures", "All files"
inline constexpr char kPictureImportFilter[] =
    "所有图片(*.bmp;*.png;*.tga;*.dds)|*.bmp;*.png;*.tga;*.dds|位图文件(*.bmp)|*.bmp|PNG图片(*.png)|*.png|"
    "TGA图片(*.tga)|*.tga|DDS纹理(*.dds)|*.dds|所有文件(*.*)|*.*||";
inline constexpr char kPictureExportFilter[] =
    "位图文件(*.bmp)|*.bmp|PNG图片(*.png)|*.png|TGA图片(*.tga)|*.tga|DDS纹理(*.dds)|*.dds|所有文件(*.*)|*.*||";
// English: "All sounds", "Sound files", "WAV sounds", "All files"
inline constexpr char kSoundImportFilter[] =
    "所有声音(*.ogg;*.wav)|*.ogg;*.wav|声音文件(*.ogg)|*.ogg|WAV声音(*.wav)|*.wav|所有文件(*.*)|*.*||";
inline constexpr char kSoundExportFilter[] = "声音文件(*.ogg)|*.ogg|WAV声音(*.wav)|*.wav|所有文件(*.*)|*.*||";

// The game-running question at open, and the two answers' notes.
inline constexpr char kGameRunningCaption[] = "游戏正在运行！";
inline constexpr char kGameRunningQuestion[] =
    "选择\"是\"关闭游戏。\r\n选择\"否\"不关闭，但要保证用的文件游戏不会使用，该选项不会再出现，小白勿选！";
inline constexpr char kGameWillCloseText[] =
    "在选择文件时，如果检测到游戏正在运行会自动关闭，该选项不会再出现，直到重启工具！";
inline constexpr char kGameStaysText[] = "游戏正在运行不会自动关闭，该选项不会再出现，直到重启工具！";

inline constexpr char kUnknownDataText[] = "未知的数据类型!";
inline constexpr char kShowFailedText[] = "图像显示失败！";
inline constexpr char kSoundStatusText[] = "这是一个声音文件！";
inline constexpr char kNotOggText[] = "请选择ogg格式的声音文件！\n";
inline constexpr char kImportUnknownText[] = "读取当前格式失败！";
inline constexpr char kExportUnknownText[] = "未知的图片数据!";
inline constexpr char kForcedNotTextureText[] = "读取当前图片格式失败！";
// The index names no block.
inline constexpr char kEmptyIndexText[] = "索引文件中没有数据块！";
// A file the browser writes (export, scratch sound, portrait dump) cannot be written.
inline constexpr char kFileWriteFailedText[] = "文件写入失败！\n ";
// Save could not write everything; the temporary packs are kept for the next Save.
inline constexpr char kSaveFailedText[] = "保存失败，修改仍保留在临时文件中，请稍后重新保存！";
// Save refused before writing anything: this user may not create files in the game's
// folder (%s: the folder), as under Program Files without administrator rights.
// English: "The game folder %s cannot be written! Copy the game to a folder you may
// write to (not under Program Files), or run this tool as administrator, then save
// again. The changes stay in the temporary files."
inline constexpr char kGameFolderReadOnlyText[] =
    "游戏目录 %s 不能写入！请把游戏复制到可以写入的目录（不要放在 Program Files 下），或以管理员身份运行本工具后再保存。修改仍保留在临时文件中。";
// The temporary-pack folder holds unsaved packs of another game folder (%s: the file
// they were made for); this open neither shows, merges nor deletes them.
// English: "The temporary files belong to another game (%s); this game's edits cannot
// be kept until they are saved or restored in that game!"
inline constexpr char kOtherGamePacksText[] = "临时文件属于另一个游戏（%s），本游戏的修改暂不能保留，请先在那个游戏中保存或还原！";
// The record does not say which game: the %s of kOtherGamePacksText.
// English: "unknown"
inline constexpr char kUnknownGameText[] = "未知";

}  // namespace qv
