// What every platform's file system shares: the default instance and the whole-file
// helpers built on the FileSystem operations.
#include "platform/files.h"

#include <cstring>

namespace qv {

FileSystem& DefaultFileSystem() {
  static FileSystem fs;
  return fs;
}

ReadFileResult ReadWholeFile(FileSystem& fs, const std::filesystem::path& path, std::size_t spare) {
  ReadFileResult result;
  FileHandle file(fs, fs.OpenRead(path));
  if (!file.valid()) return result;
  auto size = fs.Size(file.get());
  if (!size) {
    result.status = ReadFileStatus::ReadFailed;
    return result;
  }
  result.size = *size;
  result.bytes = Buffer::TryAllocate(*size + spare);
  if (!result.bytes) {
    result.status = ReadFileStatus::NoMemory;
    return result;
  }
  if (*size && !fs.ReadAt(file.get(), result.bytes.data(), std::size_t(*size), 0)) {
    result.bytes = Buffer();
    result.status = ReadFileStatus::ReadFailed;
    return result;
  }
  if (spare) std::memset(result.bytes.data() + *size, 0, spare);
  result.status = ReadFileStatus::Ok;
  return result;
}

bool WriteFileReplacing(FileSystem& fs, const std::filesystem::path& path, const void* data,
                        std::size_t size, bool flush) {
  auto temp = path;
  temp += ".part";
  int fd = fs.Create(temp);
  if (fd < 0) return false;
  bool ok = (size == 0 || fs.WriteAt(fd, data, size, 0)) && (!flush || fs.Sync(fd));
  fs.Close(fd);
  if (ok) ok = fs.Rename(temp, path);
  if (!ok) fs.Remove(temp);
  return ok;
}

}  // namespace qv
