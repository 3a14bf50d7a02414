/*
 * Re-opens the selected file after the game check, tells any error text, and loads the current
 * block when the file has any.
 */
#include "batch/direct_batch_controller.h"

namespace qv {

void DirectBatchController::OpenSelectedFile() {
  model_.CheckRunningGame();
  if (const char* text = model_.Open()) model_.session().ui().Tell(text);
  if (model_.session().open.blockCount >= 1) model_.LoadCurrentBlock();
}

}  // namespace qv
