// How a message box becomes one line on stderr.
#include <string>

#include <gtest/gtest.h>

#include "cli/cli_host.h"

namespace qv::test {
namespace {

TEST(CliHost, ATextOfRecordBecomesOneLineForPeople) {
  struct Case {
    std::string text, line;
  } cases[] = {
      {"文件读取失败！\n ", "文件读取失败！"},  // the trailing break and blank dropped
      {"申请虚拟内存出错！\r\n申请大小：000000FF", "申请虚拟内存出错！; 申请大小：000000FF"},
      {"a.g1l\n声音编码失败！\n ", "a.g1l; 声音编码失败！"},
      // A colon introduces a list: no "; " after it.
      {"以下文件无法转换，已跳过：\na.g1l\nb.g1l", "以下文件无法转换，已跳过：a.g1l; b.g1l"},
      {"These files were skipped:\na.g1l\nb.g1l", "These files were skipped: a.g1l; b.g1l"},
      // What cannot be shown as it is stays visible as an escape.
      {"C:\\tab\there\x01", "C:\\\\tab\\there\\x01"},
      {"lone\rreturn", "lone\\rreturn"},
      {"\n \n", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(cli::OneLine(c.text), c.line) << c.text;
}

TEST(CliHost, AFirstLineThatIsThePlaceIsDropped) {
  struct Case {
    std::string text, place, rest;
  } cases[] = {
      {"00000040_00001.png\n图片大小为8363×1…\n ", "00000040_00001.png", "图片大小为8363×1…\n "},
      {"00000040_00001.png\r\n文件读取失败！", "00000040_00001.png", "文件读取失败！"},
      {"00000041_00001.png\n文件读取失败！", "00000040_00001.png", "00000041_00001.png\n文件读取失败！"},
      {"00000040_00001.png: x", "00000040_00001.png", "00000040_00001.png: x"},
      {"00000040_00001.png", "00000040_00001.png", "00000040_00001.png"},
      {"数据块读取失败！", "", "数据块读取失败！"},
  };
  for (const Case& c : cases) EXPECT_EQ(cli::WithoutPlace(c.text, c.place), c.rest) << c.text;
}

}  // namespace
}  // namespace qv::test
