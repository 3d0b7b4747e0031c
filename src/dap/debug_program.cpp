/*
 * Loads a program for the debugger, either as a raw memory image or as assembly source, and builds
 * the SourceMap from the assembler's result. The map keeps each line that put bytes in memory, a
 * table from every address to its line, the known labels and constants, and the label indices
 * sorted by value. From these it answers lookups in both directions: address to line, label and
 * "where" text, and source line, name or path back to an index or value. An image gets no map and
 * no first instruction, and every address in it counts as written.
 */
#include "debug_program.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "file_error.h"
#include "file_read.h"
#include "program_load.h"
#include "scanner.h"

namespace zolt::dap {
namespace {

// weakly_canonical resolves the part of the path that exists and normalizes the rest; on error the
// path comes back unchanged, so comparisons fall back to the text.
std::string Canonical(const std::string& path)
{
    std::error_code error;
    const std::filesystem::path canonical = std::filesystem::weakly_canonical(path, error);
    return error ? path : canonical.string();
}

std::string BaseName(const std::string& path) { return std::filesystem::path(path).filename().string(); }

}  // namespace

SourceMap::SourceMap(const AssembleResult& assembled) : m_files(assembled.files)
{
    for (const SourceLine& line : assembled.lines) {
        // Lines that produced no bytes (labels alone, constants, comments) get no entry; a
        // statement starting with '.' marks a directive's data.
        if (line.bytes.empty())
            continue;
        const bool data = !line.statement.empty() && line.statement.front() == '.';
        m_lines.push_back({line.file, line.line, line.address, int(line.bytes.size()), data});
    }
    if (!m_lines.empty()) {
        // The table is built only when there are lines; where lines overlap the later one wins,
        // and address + b wraps at 16 bits, so a 3-byte line at $FFFF covers $FFFF, $0000 and
        // $0001.
        m_byAddress.assign(kMemorySize, -1);
        for (std::size_t i = 0; i < m_lines.size(); ++i)
            for (int b = 0; b < m_lines[i].length; ++b)
                m_byAddress[std::uint16_t(m_lines[i].address + b)] = int(i);
    }
    for (const SymbolEntry& symbol : assembled.symbols) {
        // Only symbols whose value is known and that are labels or constants are kept.
        if (!symbol.known || (symbol.kind != SymbolKind::Label && symbol.kind != SymbolKind::Constant))
            continue;
        m_symbols.push_back({symbol.name, symbol.value, symbol.kind == SymbolKind::Label, symbol.definition.file,
                             symbol.definition.line});
        if (symbol.kind == SymbolKind::Label)
            m_labels.push_back(m_symbols.size() - 1);
    }
    // The stable sort keeps definition order among labels of equal value, so LabelOf names the
    // last-defined one at a shared address.
    std::stable_sort(m_labels.begin(), m_labels.end(),
                     [&](std::size_t a, std::size_t b) { return m_symbols[a].value < m_symbols[b].value; });
}

const MappedLine* SourceMap::LineAt(std::uint16_t address) const
{
    if (m_byAddress.empty() || m_byAddress[address] < 0)
        return nullptr;
    return &m_lines[std::size_t(m_byAddress[address])];
}

// Linear scan for the smallest line number at or after `line` in this file that is not data; among
// entries for the same line the first in source order wins.
const MappedLine* SourceMap::LineOfCode(int file, int line) const
{
    const MappedLine* best = nullptr;
    for (const MappedLine& mapped : m_lines)
        if (mapped.file == file && mapped.line >= line && !mapped.data && (!best || mapped.line < best->line))
            best = &mapped;
    return best;
}

std::string SourceMap::LabelOf(std::uint16_t address) const
{
    // The last label at or below address; a label far below (another part of memory) is no help.
    const auto after = std::upper_bound(m_labels.begin(), m_labels.end(), address,
                                        [&](std::uint16_t a, std::size_t i) { return a < m_symbols[i].value; });
    if (after == m_labels.begin())
        return {};
    const MappedSymbol& label = m_symbols[*(after - 1)];
    // For example, with LOOP at $0200, $0203 gives "LOOP+3", while $0300 is 256 past it and gives
    // no name; an address below every label also gives none.
    const std::int32_t offset = address - label.value;
    if (offset > 0xFF)
        return {};
    return offset == 0 ? label.name : label.name + "+" + std::to_string(offset);
}

std::string SourceMap::Where(std::uint16_t address) const
{
    const MappedLine* line = LineAt(address);
    std::string where = LabelOf(address);
    // Past the program's bytes, only a label's own address is worth naming.
    if (!line && where.find('+') != std::string::npos)
        where.clear();
    if (line) {
        if (!where.empty())
            where += ", ";
        where += BaseName(m_files[std::size_t(line->file)]) + ":" + std::to_string(line->line);
    }
    return where;
}

std::optional<std::int32_t> SourceMap::Value(std::string_view name) const
{
    // An exact match is searched first so that a name differing only in case cannot shadow it;
    // within each pass the first in definition order wins.
    for (const MappedSymbol& symbol : m_symbols)
        if (symbol.name == name)
            return symbol.value;
    for (const MappedSymbol& symbol : m_symbols)
        if (EqualsNoCase(symbol.name, name))
            return symbol.value;
    return std::nullopt;
}

std::optional<int> SourceMap::FileIndex(const std::string& path) const
{
    const std::string wanted = Canonical(path);
    // The path matches verbatim or by canonical form; every file is canonicalized on each call.
    for (std::size_t i = 0; i < m_files.size(); ++i)
        if (m_files[i] == path || Canonical(m_files[i]) == wanted)
            return int(i);
    return std::nullopt;
}

DebugProgram LoadDebugProgram(const std::string& path)
{
    DebugProgram program;
    program.path = path;
    if (IsImageName(path)) {
        program.image = true;
        const FileRead read = ReadFileStart(path, *program.memory, Accept::AnyButDirectory);
        if (read.error) {
            program.error = read.error.Message();
            return program;
        }
        // The notice comes from the bytes read and whether the file was longer, and is kept only
        // when it is not empty.
        if (std::string notice = ImageNotice(ShownName(path), read.bytes, read.longer); !notice.empty())
            program.notices.push_back(std::move(notice));
        // An image defines every address, so all of them count as written.
        program.written.set();
        return program;
    }
    const TextRead source = ReadTextFile(path, Accept::AnyButDirectory);
    if (source.error) {
        program.error = source.error.Message();
        return program;
    }
    AssembleOptions options;
    options.keepReferences = false;  // the lines and names make the map; the uses are not needed
    const AssembleResult assembled = Assemble(source.text, path, options);
    // Every diagnostic is kept, even when assembly succeeds; a failure leaves the memory untouched
    // and sets error.
    for (const Diagnostic& diagnostic : assembled.diagnostics)
        program.diagnostics.push_back(FormatDiagnostic(diagnostic));
    if (!assembled.ok()) {
        program.error = ShownName(path) + " does not assemble";
        return program;
    }
    *program.memory = assembled.image;
    program.written = assembled.assembled;
    program.firstInstruction = assembled.firstInstruction;
    program.map = SourceMap(assembled);
    return program;
}

}  // namespace zolt::dap
