/*
 * Recognises memory-image names by a case-blind .ZLT suffix, and reads then assembles a source
 * file. It returns either the read error or the assembler's result, together with the files
 * involved.
 */
#include "source_file.h"

#include "scanner.h"

namespace zolt {

bool IsImageName(std::string_view path)
{
    if (path.size() < 4)
        return false;
    return EqualsNoCase(path.substr(path.size() - 4), ".ZLT");
}

SourceAssembly AssembleSourceFile(const std::string& path, Accept accept)
{
    zolt::AssembleOptions options;
    // The short form asks the assembler to keep neither lines nor symbols.
    options.keepLines = false;
    options.keepSymbols = false;
    return AssembleSourceFile(path, accept, options);
}

SourceAssembly AssembleSourceFile(const std::string& path, Accept accept, const AssembleOptions& options)
{
    SourceAssembly assembly;
    assembly.files.push_back(path);
    TextRead source = ReadTextFile(path, accept);
    if (source.error) {
        assembly.error = std::move(source.error);
        return assembly;
    }
    assembly.result = std::make_unique<AssembleResult>(Assemble(source.text, path, options));
    // On success the assembler's file list replaces the one-entry list.
    assembly.files = assembly.result->files;
    return assembly;
}

}  // namespace zolt
