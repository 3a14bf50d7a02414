/*
 * Tests the profile read and write functions against real files in a temporary folder. Reads give
 * the default for a missing file, section or key. They match sections and keys without regard to
 * case, trim blanks and strip quotes, and cut long values. Writes create the file, replace a key
 * where it stands or append it at the end of its section, and leave other lines as they were. A
 * write into a missing folder fails and creates nothing.
 */
#include "platform/ini.h"

#include <gtest/gtest.h>

#include "temp_dir.h"

namespace qv {
namespace {

using test::ReadText;
using test::TempDir;
using test::WriteText;

TEST(IniRead, MissingFileSectionOrKeyGivesDefault) {
  TempDir dir;
  auto file = dir / "Quorvel.ini";
  // The file does not exist yet, so the default comes back. The write on the next line then
  // creates it.
  EXPECT_EQ(GetPrivateProfileString("GamePath", "PATH_Velk", "def", file), "def");
  WriteText(file, "[GamePath]\r\nPATH_Velk=C:\\G\r\n");
  EXPECT_EQ(GetPrivateProfileString("TOOLSET", "LOGOUT", "0", file), "0");
  EXPECT_EQ(GetPrivateProfileString("GamePath", "Other", "", file), "");
}

TEST(IniRead, LookupIgnoresCaseAndSections) {
  TempDir dir;
  auto file = dir / "a.ini";
  // The header "[ toolset ]" has blanks inside its brackets and still matches "TOOLSET". "LOGOUT"
  // also appears under "[Other]", so the section must decide which value is read.
  WriteText(file,
            "; comment\n[Other]\nLOGOUT=7\n[ toolset ]\nlogout = 1 \nImportMode=\"0 \"\n"
            "PackMode=01\n[GAMEPATH]\npath_velk=/games/velk/\n");
  struct Case {
    const char *section, *key, *want;
  } cases[] = {
      {"TOOLSET", "LOGOUT", "1"},          // blanks around the value are not part of it
      {"TOOLSET", "ImportMode", "0 "},     // quotes keep what is inside
      {"TOOLSET", "PackMode", "01"},       // not the same text as "1"
      {"GamePath", "PATH_Velk", "/games/velk/"},
      {"Other", "logout", "7"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(GetPrivateProfileString(c.section, c.key, "", file), c.want) << c.section << "/" << c.key;
}

TEST(IniRead, ValuesAreCutAt259Bytes) {
  TempDir dir;
  auto file = dir / "a.ini";
  WriteText(file, "[S]\nK=" + std::string(400, 'x') + "\n");
  // A 400-byte value comes back as its first 259 bytes.
  EXPECT_EQ(GetPrivateProfileString("S", "K", "", file).size(), 259u);
}

TEST(IniWrite, CreatesFileAndSection) {
  TempDir dir;
  auto file = dir / "Quorvel.ini";
  // The value holds UTF-8 non-ASCII text and ends in a backslash. It must round-trip byte for
  // byte.
  ASSERT_TRUE(WritePrivateProfileString("GamePath", "PATH_Velk", "/g/中文\\", file));
  EXPECT_EQ(GetPrivateProfileString("GamePath", "PATH_Velk", "", file), "/g/中文\\");
  // A new file gets the section header and the key, each ended by CRLF.
  EXPECT_EQ(ReadText(file), "[GamePath]\r\nPATH_Velk=/g/中文\\\r\n");
}

TEST(IniWrite, ReplacesKeyInPlaceAndKeepsOtherLines) {
  TempDir dir;
  auto file = dir / "Quorvel.ini";
  WriteText(file, "; mine\r\n[TOOLSET]\r\nLOGOUT=1\r\n\r\n[gamepath]\r\npath_velk=old\r\nX=2\r\n");
  ASSERT_TRUE(WritePrivateProfileString("GamePath", "PATH_Velk", "new", file));
  // The section header keeps its own case, "[gamepath]". The key line is rewritten with the
  // caller's spelling, "PATH_Velk". The comment, the blank line and "X=2" stay in place.
  EXPECT_EQ(ReadText(file), "; mine\r\n[TOOLSET]\r\nLOGOUT=1\r\n\r\n[gamepath]\r\nPATH_Velk=new\r\nX=2\r\n");
}

TEST(IniWrite, AppendsKeyAtEndOfItsSection) {
  TempDir dir;
  auto file = dir / "Quorvel.ini";
  WriteText(file, "[GamePath]\nA=1\n\n[TOOLSET]\nLOGOUT=0\n");
  ASSERT_TRUE(WritePrivateProfileString("GamePath", "PATH_Velk", "/x", file));
  // The input used LF, but the whole file comes back with CRLF. The new key goes after "A=1",
  // before the blank line that ends the section.
  EXPECT_EQ(ReadText(file), "[GamePath]\r\nA=1\r\nPATH_Velk=/x\r\n\r\n[TOOLSET]\r\nLOGOUT=0\r\n");
}

TEST(IniWrite, UnwritableFolderFailsAndLeavesNothing) {
  TempDir dir;
  EXPECT_FALSE(WritePrivateProfileString("S", "K", "v", dir / "missing" / "a.ini"));
  // The write must not create the missing parent folder.
  EXPECT_FALSE(std::filesystem::exists(dir / "missing"));
}

}  // namespace
}  // namespace qv
