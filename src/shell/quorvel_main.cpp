// quorvel: the windowed program.
//   quorvel [--tool-folder DIR] [--screenshot FILE] [--lang zh|en] [--version]
// --tool-folder: where Quorvel.ini, Plugins and the scratch folders live (default:
// the program's folder, or the user's data folder when that one is read-only or
// an installed program's). --screenshot: open the game folder of the settings file,
// select DATA0.VLK, write a picture of the main window to FILE (PNG) and exit; it
// needs no display. --lang: the language of this run (default: the one chosen in
// 视图 → 语言, else the system's).
#include <QApplication>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "package/lwc_container.h"
#include "picture/texture_import.h"
#include "platform/console.h"
#include "platform/tool_folder.h"
#include "shell/main_window.h"
#include "shell/quorvel_app.h"
#include "shell/translator.h"

namespace {

const char* ScreenshotPath(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--screenshot") == 0 && i + 1 < argc) return argv[i + 1];
    if (std::strncmp(argv[i], "--screenshot=", 13) == 0) return argv[i] + 13;
  }
  return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  // Arguments are UTF-8 from here on, on every system (Windows hands argv over in
  // the ANSI code page).
  std::vector<std::string> utf8 = qv::Utf8Arguments(argc, argv);
  std::vector<char*> pointers;
  for (auto& a : utf8) pointers.push_back(a.data());
  pointers.push_back(nullptr);
  argc = int(utf8.size());
  argv = pointers.data();
  qv::SetApplicationIdentity();
  qv::ChooseLanguage(argc, argv);
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--version") == 0) {
      std::printf("quorvel %s\n", QV_TOOL_VERSION);
      return 0;
    }
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::fputs(qv::Tr(
          "用法：quorvel [--tool-folder DIR] [--screenshot FILE] [--lang zh|en] [--version]\n"
          "  --tool-folder DIR   Quorvel.ini、Plugins 和临时文件所在的目录（默认：程序所在目录，不可写入时为用户数据目录）\n"
          "  --screenshot FILE   打开设置文件中的游戏目录，选中 DATA0.VLK，把主窗口保存为 PNG 后退出\n"
          "  --lang zh|en        界面语言：zh 中文，en 英文（默认：视图 → 语言 中的选择，否则按系统语言）\n"),
          stdout);
      return 0;
    }
  }
  const char* screenshot = ScreenshotPath(argc, argv);
  // A screenshot needs no screen: drawn offscreen unless the caller chose a platform.
  if (screenshot && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  const std::filesystem::path toolFolder =
      qv::ResolveToolFolder(argc, argv, {qv::kCodecLibraryName, qv::kConverterName});

  QApplication application(argc, argv);
  qv::QuorvelApp app(toolFolder);
  if (screenshot) {
    app.InitInstance(/*persistLayout=*/false, /*show=*/true);
    app.mainWindow()->resize(1240, 780);
    QString error;
    if (!app.TakeScreenshot(QString::fromUtf8(screenshot), &error)) {
      std::fprintf(stderr, "quorvel: %s\n", error.toUtf8().constData());
      return 1;
    }
    std::printf("%s\n", screenshot);
    return 0;
  }
  app.InitInstance();
  return application.exec();
}
