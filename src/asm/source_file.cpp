#include "source_file.h"

#include <cctype>

namespace zolt {

bool IsImageName(std::string_view path)
{
    if (path.size() < 4)
        return false;
    std::string extension(path.substr(path.size() - 4));
    for (char& c : extension)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    return extension == ".ZLT";
}

SourceAssembly AssembleSourceFile(const std::string& path, Accept accept)
{
    SourceAssembly assembly;
    assembly.files.push_back(path);
    TextRead source = ReadTextFile(path, accept);
    if (source.error) {
        assembly.error = std::move(source.error);
        return assembly;
    }
    zolt::AssembleOptions options;
    options.keepLines = false;
    options.keepSymbols = false;
    assembly.result = std::make_unique<AssembleResult>(Assemble(source.text, path, options));
    assembly.files = assembly.result->files;
    return assembly;
}

}  // namespace zolt
