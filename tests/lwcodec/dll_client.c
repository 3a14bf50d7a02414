/* A Windows program in C that uses Brelcodec.dll as other modding programs do: it
 * loads the library with LoadLibrary, binds the seven calls with GetProcAddress under
 * the names of its platform (decorated on 32-bit Windows) and round-trips a buffer
 * in memory and a file between folders and names that are not ASCII.
 * Usage: dll_client <Brelcodec.dll> <work folder>; exit status 0 when all held. */
#include <windows.h>

#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "lwcodec/brelcodec.h"

typedef uint32_t(LW_CALL *DecodeFileFn)(const char *, void **, uint32_t *, void *, uint32_t);
typedef uint32_t(LW_CALL *EncodeFileFn)(const void *, uint32_t, const char *, void *, uint32_t);
typedef uint32_t(LW_CALL *FileToFileFn)(const char *, const char *, void *, uint32_t);

#ifdef _WIN64
#define NAME(plain, decorated) plain
#else
#define NAME(plain, decorated) decorated
#endif

static int failures = 0;
#define CHECK(what)                                              \
  do {                                                           \
    if (!(what)) {                                               \
      fprintf(stderr, "dll_client:%d: failed: %s\n", __LINE__, #what); \
      ++failures;                                                \
    }                                                            \
  } while (0)

static void *Bind(HMODULE library, const char *name) {
  void *p = (void *)GetProcAddress(library, name);
  if (!p) fprintf(stderr, "dll_client: no export %s\n", name);
  return p;
}

/* The UTF-8 bytes of a path as the wide-character calls see it. */
static int WideOf(const char *utf8, wchar_t *wide, int room) {
  return MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8, -1, wide, room) > 0;
}

static long FileLength(const char *utf8) {
  wchar_t wide[MAX_PATH];
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!WideOf(utf8, wide, MAX_PATH) || !GetFileAttributesExW(wide, GetFileExInfoStandard, &data)) return -1;
  return (long)data.nFileSizeLow;
}

int main(int argc, char **argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: dll_client <Brelcodec.dll> <work folder>\n");
    return 2;
  }
  HMODULE library = LoadLibraryA(argv[1]);
  if (!library) {
    fprintf(stderr, "dll_client: cannot load %s (%lu)\n", argv[1], GetLastError());
    return 1;
  }
  LW_MemoryDecodeFn decode = (LW_MemoryDecodeFn)Bind(library, NAME("LW_MemoryDecode", "_LW_MemoryDecode@24"));
  LW_MemoryEncodeFn encode = (LW_MemoryEncodeFn)Bind(library, NAME("LW_MemoryEncode", "_LW_MemoryEncode@24"));
  LW_FreeFn release = (LW_FreeFn)Bind(library, NAME("LW_Free", "_LW_Free@4"));
  DecodeFileFn decodeFile = (DecodeFileFn)Bind(library, NAME("LW_Decode", "_LW_Decode@20"));
  EncodeFileFn encodeFile = (EncodeFileFn)Bind(library, NAME("LW_Encode", "_LW_Encode@20"));
  FileToFileFn fileDecode = (FileToFileFn)Bind(library, NAME("LW_FileDecode", "_LW_FileDecode@16"));
  FileToFileFn fileEncode = (FileToFileFn)Bind(library, NAME("LW_FileEncode", "_LW_FileEncode@16"));
  if (!decode || !encode || !release || !decodeFile || !encodeFile || !fileDecode || !fileEncode) return 1;

  /* Text with 0x1A (which ends a text-mode read) and CR LF (which text mode changes). */
  static uint8_t data[20000];
  for (size_t i = 0; i < sizeof data; ++i) data[i] = (uint8_t)("Velk \x1A\r\n\x1A modding "[i % 17] + (i / 4000));

  void *container = NULL, *decoded = NULL;
  uint32_t containerLength = 0, decodedLength = 0;
  CHECK(encode(data, sizeof data, &container, &containerLength, NULL, 0) == LW_OK);
  CHECK(container && containerLength < sizeof data && memcmp(container, "LWC\x1A", 4) == 0);
  CHECK(decode(container, containerLength, &decoded, &decodedLength, NULL, 0) == LW_OK);
  CHECK(decodedLength == sizeof data && decoded && memcmp(decoded, data, sizeof data) == 0);
  CHECK(release(decoded) == LW_OK);
  CHECK(release(NULL) == LW_OK);

  /* Files: a folder and names in Chinese, passed as UTF-8. */
  char folder[MAX_PATH], packed[MAX_PATH], plain[MAX_PATH], back[MAX_PATH];
  wchar_t wideFolder[MAX_PATH];
  snprintf(folder, sizeof folder, "%s\\\xE6\x95\xB0\xE6\x8D\xAE \xE5\x8C\x85", argv[2]); /* 数据 包 */
  snprintf(packed, sizeof packed, "%s\\\xE8\xB4\xB4\xE5\x9B\xBE.lwc", folder);           /* 贴图.lwc */
  snprintf(plain, sizeof plain, "%s\\\xE8\xB4\xB4\xE5\x9B\xBE.bin", folder);             /* 贴图.bin */
  snprintf(back, sizeof back, "%s\\\xE8\xBF\x98\xE5\x8E\x9F.bin", folder);               /* 还原.bin */
  CHECK(WideOf(folder, wideFolder, MAX_PATH));
  CreateDirectoryW(wideFolder, NULL);

  CHECK(encodeFile(data, sizeof data, packed, NULL, 0) == LW_OK);
  CHECK(FileLength(packed) == (long)containerLength);
  void *read = NULL;
  uint32_t readLength = 0;
  CHECK(decodeFile(packed, &read, &readLength, NULL, 0) == LW_OK);
  CHECK(readLength == sizeof data && read && memcmp(read, data, sizeof data) == 0);
  release(read);

  CHECK(fileDecode(packed, plain, NULL, 0) == LW_OK);
  CHECK(FileLength(plain) == (long)sizeof data);
  CHECK(fileEncode(plain, back, NULL, 0) == LW_OK);
  CHECK(FileLength(back) == (long)containerLength);
  /* A failure replaces nothing: decoding a file that is not a container. */
  CHECK(fileDecode(plain, back, NULL, 0) == LW_NOT_CONTAINER);
  CHECK(FileLength(back) == (long)containerLength);
  /* Replacing an existing destination on success. */
  CHECK(fileDecode(back, plain, NULL, 0) == LW_OK);
  CHECK(FileLength(plain) == (long)sizeof data);
  release(container);

  if (failures == 0) printf("dll_client: all calls round-trip\n");
  return failures == 0 ? 0 : 1;
}
