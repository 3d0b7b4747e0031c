// A program as the debugger holds it: the memory it loads, where the source wrote, its first
// instruction, and the source map that turns an address into a file, a line and a label (and a
// source line back into an address), so that every stop, frame and breakpoint speaks the
// student's words instead of addresses.
//
//     zolt::dap::DebugProgram program = zolt::dap::LoadDebugProgram("chaser.s");
//     if (!program.error.empty()) ... program.diagnostics ...
//     program.map.Where(0x0205);                  // "SHOW+3, chaser.s:14"
//     program.map.AddressOfLine(0, 14);           // the first instruction on line 14 or after it
#pragma once

#include <bitset>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "assembler.h"
#include "machine_state.h"

namespace zolt::dap {

// One source line that put bytes in memory.
struct MappedLine {
    int file = 0;  // index in SourceMap::files
    int line = 0;  // counted from 1
    std::uint16_t address = 0;
    int length = 0;     // bytes the line wrote
    bool data = false;  // a directive's bytes (.byte, .word), not an instruction
};

struct MappedSymbol {
    std::string name;
    std::int32_t value = 0;
    bool label = true;  // false: a constant (NAME = value)
    int file = 0, line = 0;
};

class SourceMap {
public:
    SourceMap() = default;
    explicit SourceMap(const AssembleResult& assembled);

    bool empty() const { return m_lines.empty(); }
    const std::vector<std::string>& files() const { return m_files; }
    const std::vector<MappedSymbol>& symbols() const { return m_symbols; }

    // The line whose bytes cover address, or nullptr.
    const MappedLine* LineAt(std::uint16_t address) const;
    // The first line of `file` at or after `line` that holds an instruction.
    const MappedLine* LineOfCode(int file, int line) const;
    // The label at or below address that it lies under, with the offset: "TABLE+3", "LOOP".
    std::string LabelOf(std::uint16_t address) const;
    // "LABEL+1, file.s:14" (what there is of it), empty when the map knows nothing of address.
    std::string Where(std::uint16_t address) const;
    // The value of a label or constant, by its name as written (or in another case).
    std::optional<std::int32_t> Value(std::string_view name) const;
    // The index of a file by its path, as the assembler named it or as the client may name it.
    std::optional<int> FileIndex(const std::string& path) const;

private:
    std::vector<std::string> m_files;
    std::vector<MappedLine> m_lines;      // in source order
    std::vector<int> m_byAddress;         // line index per address, -1 for none (empty: no lines)
    std::vector<MappedSymbol> m_symbols;  // in order of definition
    std::vector<std::size_t> m_labels;    // indices of labels in m_symbols, by address
};

struct DebugProgram {
    std::string path;
    std::unique_ptr<MemoryImage> memory = std::make_unique<MemoryImage>();
    bool image = false;
    std::bitset<kMemorySize> written;  // a source's bytes; every address for an image
    std::optional<std::uint16_t> firstInstruction;
    std::vector<std::string> notices;      // a short image, a long one
    std::vector<std::string> diagnostics;  // every assembler error as FILE:LINE:COLUMN: error: text
    std::string error;                     // set: nothing to run
    SourceMap map;
};

DebugProgram LoadDebugProgram(const std::string& path);

}  // namespace zolt::dap
