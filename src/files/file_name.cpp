/*
 * Splits a name at its last '/' into folder and own name, by its bytes alone, with no file system
 * lookup.
 */
#include "file_name.h"

namespace zolt {

std::string FolderOf(const std::string& file)
{
    const std::size_t slash = file.rfind('/');
    // A slash at index 0 yields "/" rather than an empty folder, e.g. "/prog.asm".
    return slash == std::string::npos ? std::string(".") : slash == 0 ? std::string("/") : file.substr(0, slash);
}

std::string BaseName(const std::string& file)
{
    const std::size_t slash = file.rfind('/');
    return slash == std::string::npos ? file : file.substr(slash + 1);
}

}  // namespace zolt
