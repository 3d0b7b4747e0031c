// The parts of a file's name as given (bytes, no file system asked): the folder it lies in and
// its own name there, for the writer's copy beside a file and the watcher's folder watches.
//
//     zolt::FolderOf("src/prog.asm") == "src"      zolt::BaseName("src/prog.asm") == "prog.asm"
//     zolt::FolderOf("prog.asm") == "."            zolt::FolderOf("/prog.asm") == "/"
#pragma once

#include <string>

namespace zolt {

// Everything before the last '/': "." for a name without one, "/" for a name in the root.
std::string FolderOf(const std::string& file);
// Everything after the last '/', the whole name without one.
std::string BaseName(const std::string& file);

}  // namespace zolt
