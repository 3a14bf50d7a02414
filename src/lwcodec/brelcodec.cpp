// The exported entry points of the library.
#include "lwcodec/brelcodec.h"

#ifdef _WIN32
#include <windows.h>

#include <string>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "lwcodec/lw_stream.h"

namespace qv {
namespace {

#ifdef _WIN32
// Paths are UTF-8; Windows takes them as UTF-16. Invalid UTF-8 gives an empty name,
// which no file has.
std::wstring Wide(const char* path) {
  const int n = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, -1, nullptr, 0);
  if (n <= 1) return {};
  std::wstring wide(std::size_t(n), L'\0');
  ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, -1, wide.data(), n);
  wide.resize(std::size_t(n - 1));
  return wide;
}

// A source file read whole into a heap buffer, in two steps so that a caller can
// create its destination between opening and reading. Others may read it meanwhile.
// Files of 4 GiB and more are not sources (lengths are 32-bit).
class Source {
 public:
  ~Source() {
    if (file_ != INVALID_HANDLE_VALUE) ::CloseHandle(file_);
  }

  // LW_SOURCE_FAILED when the file cannot be opened or sized.
  std::uint32_t Open(const char* path) {
    const std::wstring name = Wide(path);
    if (name.empty()) return LW_SOURCE_FAILED;
    file_ = ::CreateFileW(name.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                          FILE_ATTRIBUTE_NORMAL, nullptr);
    LARGE_INTEGER size;
    if (file_ == INVALID_HANDLE_VALUE || !::GetFileSizeEx(file_, &size) || std::uint64_t(size.QuadPart) > UINT32_MAX)
      return LW_SOURCE_FAILED;
    size_ = std::size_t(size.QuadPart);
    return LW_OK;
  }

  // On LW_OK *data is a new heap buffer (the caller frees it) of *length bytes.
  std::uint32_t Read(std::uint8_t** data, std::uint32_t* length) {
    auto* buffer = static_cast<std::uint8_t*>(std::malloc(size_ ? size_ : 1));
    if (!buffer) return LW_NO_MEMORY;
    std::size_t done = 0;
    while (done < size_) {
      DWORD n = 0;
      if (!::ReadFile(file_, buffer + done, DWORD(size_ - done), &n, nullptr) || n == 0) {
        std::free(buffer);
        return LW_SOURCE_FAILED;
      }
      done += n;
    }
    ::CloseHandle(file_);
    file_ = INVALID_HANDLE_VALUE;
    *data = buffer;
    *length = std::uint32_t(size_);
    return LW_OK;
  }

 private:
  HANDLE file_ = INVALID_HANDLE_VALUE;
  std::size_t size_ = 0;
};
#else
// A source file read whole into a heap buffer, in two steps so that a caller can
// create its destination between opening and reading. Files of 4 GiB and more
// are not sources (lengths are 32-bit).
class Source {
 public:
  ~Source() {
    if (fd_ >= 0) ::close(fd_);
  }

  // LW_SOURCE_FAILED when the file cannot be opened or sized.
  std::uint32_t Open(const char* path) {
    fd_ = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) return LW_SOURCE_FAILED;
    struct stat st;
    if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode) || std::uint64_t(st.st_size) > UINT32_MAX)
      return LW_SOURCE_FAILED;
    size_ = std::size_t(st.st_size);
    return LW_OK;
  }

  // On LW_OK *data is a new heap buffer (the caller frees it) of *length bytes.
  std::uint32_t Read(std::uint8_t** data, std::uint32_t* length) {
    auto* buffer = static_cast<std::uint8_t*>(std::malloc(size_ ? size_ : 1));
    if (!buffer) return LW_NO_MEMORY;
    std::size_t done = 0;
    while (done < size_) {
      const ssize_t n = ::read(fd_, buffer + done, size_ - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        std::free(buffer);
        return LW_SOURCE_FAILED;
      }
      done += std::size_t(n);
    }
    ::close(fd_);
    fd_ = -1;
    *data = buffer;
    *length = std::uint32_t(size_);
    return LW_OK;
  }

 private:
  int fd_ = -1;
  std::size_t size_ = 0;
};
#endif

std::uint32_t ReadSource(const char* path, std::uint8_t** data, std::uint32_t* length) {
  Source source;
  const std::uint32_t status = source.Open(path);
  return status != LW_OK ? status : source.Read(data, length);
}

#ifdef _WIN32
// A destination file that appears only when complete: the bytes go to a fresh file
// beside it, which replaces the destination at the end (MoveFileEx; a plain rename
// does not replace). Until then an existing destination stays as it was, and a
// failure leaves nothing behind.
class Destination {
 public:
  // False when no file can be created beside the destination.
  bool Create(const char* path) {
    path_ = Wide(path);
    if (path_.empty()) return false;
    static unsigned serial = 0;
    for (int attempt = 0; attempt < 100; ++attempt) {
      temp_ = path_ + L"." + std::to_wstring(::GetCurrentProcessId()) + L"." +
              std::to_wstring(__atomic_fetch_add(&serial, 1u, __ATOMIC_RELAXED)) + L".lwtmp";
      file_ = ::CreateFileW(temp_.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
      if (file_ != INVALID_HANDLE_VALUE || ::GetLastError() != ERROR_FILE_EXISTS) break;
    }
    if (file_ == INVALID_HANDLE_VALUE) temp_.clear();
    return file_ != INVALID_HANDLE_VALUE;
  }

  bool WriteAll(const std::uint8_t* data, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
      DWORD n = 0;
      const DWORD chunk = DWORD(size - done > (1u << 30) ? (1u << 30) : size - done);
      if (!::WriteFile(file_, data + done, chunk, &n, nullptr) || n == 0) return false;
      done += n;
    }
    return true;
  }

  // Flushes the file and puts it in the destination's place.
  bool Commit() {
    const bool ok = ::FlushFileBuffers(file_) && ::CloseHandle(file_);
    file_ = INVALID_HANDLE_VALUE;
    if (!ok || !::MoveFileExW(temp_.c_str(), path_.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
      return false;
    committed_ = true;
    return true;
  }

  ~Destination() {
    if (file_ != INVALID_HANDLE_VALUE) ::CloseHandle(file_);
    if (!temp_.empty() && !committed_) ::DeleteFileW(temp_.c_str());
  }

 private:
  std::wstring path_;
  std::wstring temp_;
  HANDLE file_ = INVALID_HANDLE_VALUE;
  bool committed_ = false;
};
#else
// A destination file that appears only when complete: the bytes go to a fresh
// file beside it, which is renamed over the destination at the end. Until then an
// existing destination stays as it was, and a failure leaves nothing behind.
class Destination {
 public:
  // False when no file can be created beside the destination.
  bool Create(const char* path) {
    path_ = path;
    const std::size_t length = std::strlen(path);
    temp_ = static_cast<char*>(std::malloc(length + 48));
    if (!temp_) return false;
    static unsigned serial = 0;
    for (int attempt = 0; attempt < 100; ++attempt) {
      std::snprintf(temp_, length + 48, "%s.%ld.%u.lwtmp", path, long(::getpid()),
                    __atomic_fetch_add(&serial, 1u, __ATOMIC_RELAXED));
      fd_ = ::open(temp_, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
      if (fd_ >= 0 || errno != EEXIST) break;
    }
    return fd_ >= 0;
  }

  bool WriteAll(const std::uint8_t* data, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
      const ssize_t n = ::write(fd_, data + done, size - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      done += std::size_t(n);
    }
    return true;
  }

  // Flushes the file and puts it in the destination's place.
  bool Commit() {
    const bool ok = ::fsync(fd_) == 0 && ::close(fd_) == 0;
    fd_ = -1;
    if (!ok || ::rename(temp_, path_) != 0) return false;
    committed_ = true;
    return true;
  }

  ~Destination() {
    if (fd_ >= 0) ::close(fd_);
    if (temp_ && !committed_) ::unlink(temp_);
    std::free(temp_);
  }

 private:
  const char* path_ = nullptr;
  char* temp_ = nullptr;
  int fd_ = -1;
  bool committed_ = false;
};
#endif

std::uint32_t CodeFile(const char* source, const char* destination, void* window,
                       std::uint32_t message, bool decode) {
  if (!source || !destination) return LW_BAD_ARGUMENT;
  Source input;
  std::uint32_t status = input.Open(source);
  if (status != LW_OK) return status;
  Destination file;
  if (!file.Create(destination)) return LW_DESTINATION_FAILED;
  std::uint8_t* data = nullptr;
  std::uint32_t length = 0;
  status = input.Read(&data, &length);
  if (status != LW_OK) return status;
  void* result = nullptr;
  std::uint32_t resultLength = 0;
  status = decode ? LwDecode(data, length, &result, &resultLength, window, message)
                  : LwEncode(data, length, &result, &resultLength, window, message);
  std::free(data);
  if (status != LW_OK) return status;
  if (!file.WriteAll(static_cast<const std::uint8_t*>(result), resultLength) || !file.Commit())
    status = LW_DESTINATION_FAILED;
  std::free(result);
  return status;
}

}  // namespace
}  // namespace qv

extern "C" {

LW_API uint32_t LW_CALL LW_MemoryDecode(const void* container, uint32_t length, void** out,
                                uint32_t* outLength, void* window, uint32_t message) {
  return qv::LwDecode(static_cast<const uint8_t*>(container), length, out, outLength, window,
                      message);
}

LW_API uint32_t LW_CALL LW_MemoryEncode(const void* data, uint32_t length, void** out,
                                uint32_t* outLength, void* window, uint32_t message) {
  return qv::LwEncode(static_cast<const uint8_t*>(data), length, out, outLength, window, message);
}

LW_API uint32_t LW_CALL LW_MemoryEncodeLength(const void* data, uint32_t length, uint64_t* streamLength) {
  return qv::LwMeasureEncoded(static_cast<const uint8_t*>(data), length, streamLength);
}

LW_API uint32_t LW_CALL LW_Free(void* buffer) {
  std::free(buffer);
  return LW_OK;
}

LW_API uint32_t LW_CALL LW_Decode(const char* source, void** out, uint32_t* outLength, void* window,
                          uint32_t message) {
  if (!source || !out || !outLength) return LW_BAD_ARGUMENT;
  uint8_t* data = nullptr;
  uint32_t length = 0;
  const uint32_t read = qv::ReadSource(source, &data, &length);
  if (read != LW_OK) return read;
  const uint32_t status = qv::LwDecode(data, length, out, outLength, window, message);
  std::free(data);
  return status;
}

LW_API uint32_t LW_CALL LW_Encode(const void* data, uint32_t length, const char* destination,
                          void* window, uint32_t message) {
  if (!data || !destination || length == 0) return LW_BAD_ARGUMENT;
  qv::Destination file;
  if (!file.Create(destination)) return LW_DESTINATION_FAILED;
  void* container = nullptr;
  uint32_t containerLength = 0;
  uint32_t status = qv::LwEncode(static_cast<const uint8_t*>(data), length, &container,
                                 &containerLength, window, message);
  if (status != LW_OK) return status;
  if (!file.WriteAll(static_cast<const uint8_t*>(container), containerLength) || !file.Commit())
    status = LW_DESTINATION_FAILED;
  std::free(container);
  return status;
}

LW_API uint32_t LW_CALL LW_FileDecode(const char* source, const char* destination, void* window,
                              uint32_t message) {
  return qv::CodeFile(source, destination, window, message, true);
}

LW_API uint32_t LW_CALL LW_FileEncode(const char* source, const char* destination, void* window,
                              uint32_t message) {
  return qv::CodeFile(source, destination, window, message, false);
}

}  // extern "C"
