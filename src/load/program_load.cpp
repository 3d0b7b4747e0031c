/*
 * Turns a program file, or a text the caller holds, into a LoadedProgram. LoadProgram and
 * LoadProgramText first ask IsImage whether the input is a memory image or an assembly source. An
 * image's bytes go straight into the zeroed memory, and ImageRead records how many came and any
 * short or long notice. A source goes through Assembled, which runs the assembler and copies its
 * memory, written addresses, diagnostics, included files and, when asked, its source map.
 */
#include "program_load.h"

#include <algorithm>
#include <cstring>

#include "scanner.h"

namespace zolt {
namespace {

bool IsImage(std::string_view name, const LoadOptions& options)
{
    // Source never counts as an image, whatever the name; ByName asks IsImageName, so "prog.zlt"
    // is an image and "prog.asm" a source.
    return options.kind == ProgramKind::Image || (options.kind == ProgramKind::ByName && IsImageName(name));
}

// An image's bytes are in memory: what they were, and the notice when there were not 65,536.
void ImageRead(LoadedProgram& program, std::string_view path, std::size_t bytes, bool longer)
{
    program.image = true;
    program.bytesRead = bytes;
    // The first `bytes` addresses, set a word at a time rather than bit by bit.
    program.written.set();
    // With bytes = 515 the shift is 65,021, which leaves bits 0 to 514 set; with 0 bytes the shift
    // is the whole size and clears every bit.
    program.written >>= kMemorySize - bytes;
    if (std::string notice = ImageNotice(ShownName(path), bytes, longer); !notice.empty())
        program.notices.push_back(std::move(notice));
}

// result.files replaces the lone path the callers pushed with every file the assembly read. Lines
// and references are never kept; symbols and placements only when a map is wanted. The map is
// built last because it takes the result's placed lines.
void Assembled(LoadedProgram& program, std::string_view text, std::string_view fileName, const LoadOptions& options)
{
    AssembleOptions assemble;
    assemble.reader = options.reader;
    assemble.warnings = options.warnings;
    assemble.keepLines = false;
    assemble.keepSymbols = options.keepMap;
    assemble.keepReferences = false;
    assemble.keepPlacements = options.keepMap;
    AssembleResult result = Assemble(text, fileName, assemble);
    program.used = result.image.blocks();
    CopyBlocks(*program.memory, result.image, program.used);
    program.written = result.assembled;
    program.firstInstruction = result.firstInstruction;
    program.diagnostics = std::move(result.diagnostics);
    program.unlistedErrors = result.unlistedErrors;
    program.files = result.files;
    if (options.keepMap)
        program.map = SourceMap(result);
}

}  // namespace

bool IsImageName(std::string_view path)
{
    // Compares the last four bytes without regard to case, so "A.zlt" is an image too; a name
    // shorter than four bytes never is.
    return path.size() >= 4 && EqualsNoCase(path.substr(path.size() - 4), ".ZLT");
}

std::string ImageNotice(std::string_view shownPath, std::size_t bytesRead, bool longer)
{
    const std::string memory = std::to_string(kMemorySize);
    // A short read wins over longer, which matters only for a read that filled all of memory.
    if (bytesRead < kMemorySize)
        return std::string(shownPath) + ": Complete file not read (" + std::to_string(bytesRead) + " of " + memory +
               " bytes; the rest of memory is 0)";
    if (longer)
        return std::string(shownPath) + ": longer than " + memory + " bytes; only the first " + memory + " are memory";
    return {};
}

bool LoadedProgram::ok() const { return !error && FirstError() == nullptr; }

const Diagnostic* LoadedProgram::FirstError() const
{
    for (const Diagnostic& d : diagnostics)
        if (d.severity == Severity::Error)
            return &d;
    return nullptr;
}

std::size_t LoadedProgram::ErrorCount() const
{
    // With 20 listed errors, the last of them the closing line, and 35 unlisted, the total is 19 +
    // 35 = 54.
    const auto listed = std::size_t(std::count_if(diagnostics.begin(), diagnostics.end(),
                                                  [](const Diagnostic& d) { return d.severity == Severity::Error; }));
    // The closing line that counts the errors past the listed ones is an error itself.
    return unlistedErrors > 0 ? listed - 1 + unlistedErrors : listed;
}

LoadedProgram LoadProgram(const std::string& path, const LoadOptions& options)
{
    LoadedProgram program;
    program.files.push_back(path);
    if (IsImage(path, options)) {
        std::uint64_t copied = 0;
        const FileRead read = ReadFileOntoZeros(path, *program.memory, options.accept, copied);
        program.used = MemoryBlocks(copied);
        // A read that failed part way keeps the bytes before it, as the simulator's Open does.
        ImageRead(program, path, read.bytes, read.longer);
        if (read.error) {
            program.error = read.error;
            // A failed read reports its error alone, without a short-image notice as well, though
            // the bytes before the failure and their written bits stay.
            program.notices.clear();
        }
        return program;
    }
    TextRead source = ReadTextFile(path, options.accept);
    // An unreadable source returns unassembled: files holds only the path and memory stays zero.
    if (source.error) {
        program.error = std::move(source.error);
        return program;
    }
    Assembled(program, source.text, path, options);
    return program;
}

LoadedProgram LoadProgramText(std::string_view text, std::string_view fileName, const LoadOptions& options)
{
    LoadedProgram program;
    program.files.emplace_back(fileName);
    if (IsImage(fileName, options)) {
        // Bytes past 65,536 are dropped and only flagged as longer; the used blocks come from
        // scanning the memory, since no read reports them.
        const std::size_t bytes = std::min(text.size(), kMemorySize);
        std::memcpy(program.memory->data(), text.data(), bytes);
        program.used = UsedBlocks(*program.memory);
        ImageRead(program, fileName, bytes, text.size() > kMemorySize);
        return program;
    }
    Assembled(program, text, fileName, options);
    return program;
}

}  // namespace zolt
