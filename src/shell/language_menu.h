// The 语言 (language) menu of 视图: the program's languages, the current one
// checked. Choosing one keeps it in the user's settings (kLanguageSettingKey) and
// says that it is used from the next start: the open windows keep their texts.
#pragma once

#include <QMenu>

#include "platform/ui.h"

namespace qv {

// A new menu owned by `parent`; `ui` tells the user (it must outlive the menu).
QMenu* NewLanguageMenu(Ui& ui, QWidget* parent);

}  // namespace qv
