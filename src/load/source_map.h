// Where an assembled program's bytes came from, small enough to keep for as long as the program
// runs: for an address, its file, line and column, the label it lies under ("TABLE+3") and
// whether it is an instruction's byte or data; for a file and line, the address of its first
// instruction (a breakpoint on a line); and the program's labels and constants by name.
//
// The map holds one small record for each line that wrote bytes, sorted by address, the labels
// and constants with their names in one block, and each file name once; no text of the lines.
// The loader (program_load.h) makes it from an assembly; an image has an empty map.
//
//     if (const auto at = program.map.At(0x0224))
//         std::cout << at->file << ':' << at->line << ": " << at->Where();   // sumtab.s:25: TABLE+0
//     if (const auto to = program.map.AddressOf("sumtab.s", 12))
//         SetBreakpoint(to->address);            // to->line is 13 when line 12 has no instruction
//     if (const auto total = program.map.Find("TOTAL"))
//         Check(memory[total->value] == 28);
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "assembler.h"

namespace zolt {

class SourceMap {
public:
    SourceMap() = default;
    // From an assembly made with keepPlacements and keepSymbols; takes its records and names.
    explicit SourceMap(AssembleResult& result);

    // What the map knows of one address the program wrote.
    struct Place {
        std::string_view file;  // as the assembler names it (an include joined to its includer's folder)
        int line = 0;
        int column = 0;                 // of the line's instruction or directive
        std::uint16_t lineAddress = 0;  // where the line's bytes start
        bool data = false;              // a .byte, .word, string or .res line's byte, not an instruction's
        std::string_view label;         // the label it lies under, empty when none
        std::uint16_t offset = 0;       // from that label

        // "TABLE+3" ("TABLE+0" on the label itself), or "" without a label.
        std::string Where() const;
    };
    // The line that wrote address, or nothing for an address the program did not write. The
    // label is the nearest one at or below the address with no unwritten byte between them.
    std::optional<Place> At(std::uint16_t address) const;

    struct LineAddress {
        std::uint16_t address = 0;
        int line = 0;        // the line whose instruction it is
        bool exact = false;  // line is the line asked for, not a later one
    };
    // The first instruction of file:line or, when that line has none (a comment, a label alone,
    // data), of the next line of the same file that has one; nothing past the file's last
    // instruction. A file is found by its name as the assembler gives it, or by a name for the
    // same file (another spelling of the path, an absolute path).
    std::optional<LineAddress> AddressOf(std::string_view file, int line) const;

    struct Symbol {
        std::string_view name;
        std::int32_t value = 0;
        SymbolKind kind = SymbolKind::Label;  // a Label, a Constant or the board's Predefined
    };
    // A label or constant by name (case as written); cheap locals (@name) are not kept.
    std::optional<Symbol> Find(std::string_view name) const;
    // As Find, and when no name is written so, the first defined that differs only in case: how a
    // student names a label on a command line or in a debugger's watch.
    std::optional<Symbol> FindAnyCase(std::string_view name) const;
    // Every label and constant, in the order of definition.
    std::vector<Symbol> Symbols() const;

    // Whether file (by any of the names AddressOf takes) is one of the assembly's files.
    bool HasFile(std::string_view file) const { return FileIndex(file).has_value(); }
    // The files of the assembly, the source first.
    const std::vector<std::string>& Files() const { return m_files; }
    bool empty() const { return m_records.empty() && m_symbols.empty(); }
    // The bytes the map holds on the heap and in itself.
    std::size_t MemoryBytes() const;

private:
    struct NamedValue {
        std::uint32_t nameAt = 0;  // in m_names
        std::uint32_t nameSize = 0;
        std::int32_t value = 0;
        SymbolKind kind = SymbolKind::Label;
    };
    Symbol SymbolOf(std::uint32_t i) const;
    std::optional<std::uint32_t> FileIndex(std::string_view file) const;

    std::vector<std::string> m_files;
    std::vector<PlacedLine> m_records;           // sorted by address
    std::vector<std::uint16_t> m_runStarts;      // where each stretch of written bytes begins, ascending
    std::vector<std::uint32_t> m_byLine;         // instruction records by file, line, source order
    std::string m_names;                         // every name, one after another
    std::vector<NamedValue> m_symbols;           // in the order of definition
    std::vector<std::uint32_t> m_byName;         // m_symbols by name
    std::vector<std::uint32_t> m_labelsByValue;  // the labels among m_symbols by address
};

}  // namespace zolt
