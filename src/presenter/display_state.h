// What the presenter shows: the title, the status text and the picture on
// screen, and the main frame's change-game-folder enabling. One per Browser;
// touched only on the presenter's (the user-interface) thread.
#pragma once

#include <string>

#include "platform/buffer.h"

namespace qv {

struct DisplayState {
  bool pictureShown = false;    // shownBitmap is on screen
  bool showBackground = true;   // with no picture, the view shows the background
  Buffer shownBitmap;           // the picture on screen: 4·width·height bytes BGRA, top-down
  int pictureWidth = 300;
  int pictureHeight = 300;
  std::string statusText;       // the picture-size pane
  std::string title;            // the main window's title as last set
  // The main frame's "更改游戏路径" enabling: set after the first accepted game folder.
  bool changeFolderEnabled = false;
};

}  // namespace qv
