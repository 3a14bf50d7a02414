/*
 * Builds a Session on the store made from the Ui, files and tool folder; a null process table
 * falls back to the system's default.
 */
#include "model/session.h"

#include "platform/processes.h"

namespace qv {

Session::Session(Ui& ui, FileSystem& files, std::filesystem::path toolFolder, ProcessTable* processes)
    : store(ui, files, std::move(toolFolder)), processes_(processes ? processes : &DefaultProcessTable()) {}

}  // namespace qv
