// The student's assembler and disassembler for the board's 79 instructions: Qt-free, on the
// core's instruction table, used by the command-line tools and called directly by the tests.
//
// Assemble() reads a whole source in the common 6502 syntax in two passes (so a label may be
// used before it is defined), with the files it includes, and gives the 65,536-byte memory
// image, one record per source line for the listing and the keying sheet, every error it found
// with its file, line, column and length, every name with where it is defined and used, and the
// files it read. The image is only worth writing when there are no errors. The phases behind
// it: scanner.h (tokens), expression.h, symbols.h, directives.h (one row a directive),
// encoder.h (the instruction table's forms) and the two-pass driver in assembler.cpp.
//
//     const zolt::AssembleResult result = zolt::Assemble(source, "chaser.s");
//     for (const zolt::Diagnostic& d : result.diagnostics)
//         std::cerr << zolt::FormatDiagnostic(d) << '\n';   // chaser.s:4:9: error: ...
//     if (result.ok())
//         Write(result.image), Write(zolt::Listing(result)), Write(zolt::KeyingSheet(result));
//
// The disassembler goes the other way: DisassembleInstruction() turns the one instruction at an
// address into text ("LDA #$01", "BNE $0207"); Disassemble() turns a range of memory into a
// source that Assemble() turns back into the same bytes.
#pragma once

#include <array>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "machine_state.h"
#include "warnings.h"

namespace zolt {

enum class Severity { Error, Warning };

// A second thought on a diagnostic, at a place of its own: how to mend it, or the line that
// caused it ("STX $10 on line 4 took the 3-byte absolute form").
struct DiagnosticNote {
    std::string file;
    int line = 0;
    int column = 0;
    int length = 0;
    std::string message;
};

// One error or warning of a source, at a position counted from 1 (the column in bytes of its
// line), in the file that holds it (an included file has its own name).
struct Diagnostic {
    std::string file;
    int line = 0;
    int column = 0;
    std::string message;
    int length = 0;  // bytes of the offending text from column on; 0 for a point (the end of a line)
    Severity severity = Severity::Error;
    std::string option{};                 // a warning's name ("absolute-form"), also when -Werror made it an error
    std::vector<DiagnosticNote> notes{};  // in the order they are shown
};

// "FILE:LINE:COLUMN: error: text", the form compilers and editors understand; a warning's
// option follows its text as compilers show it ("... [-Wabsolute-form]").
std::string FormatDiagnostic(const Diagnostic& diagnostic);
// "FILE:LINE:COLUMN: note: text".
std::string FormatNote(const DiagnosticNote& note);
// The diagnostic's line, then one line for each note, without a last line end.
std::string FormatDiagnosticWithNotes(const Diagnostic& diagnostic);

// A place in the sources: file is an index in AssembleResult::files.
struct SourcePosition {
    int file = 0;
    int line = 0;
    int column = 0;
    int length = 0;
};

enum class SymbolKind { Label, Constant, CheapLocal, Predefined, Macro };

// The names the board gives a source before it defines any, with what each is: the assembler
// defines them, the language server explains them.
struct PredefinedName {
    std::string_view name;
    std::int64_t value;
    std::string_view meaning;
};
inline constexpr PredefinedName kPredefinedNames[] = {
    {"PORT_A", PORT_A, "the port A register, whose bits light the lamps"},
};

// A name the source defined (or the board predefines), with where it is defined and used.
struct SymbolEntry {
    std::string name;  // as written: "Loop", "@next", "PORT_A"
    int scope = -1;    // a cheap local: the index in AssembleResult::symbols of the label it belongs to
    SymbolKind kind = SymbolKind::Label;
    bool known = false;  // the value is final
    std::int32_t value = 0;
    SourcePosition definition;               // line 0 for a predefined name
    std::vector<SourcePosition> references;  // every use in an expression (a macro's: each use), in source order
    std::vector<std::string> parameters{};   // a macro's
};

// What one source line gave: the address it starts at and the bytes it put there (none for a
// blank line, a comment, a bare label or `name = expr`), with its parts as written, for the
// listing.
struct SourceLine {
    int file = 0;               // index in AssembleResult::files
    int line = 0;               // 1-based line number in its file
    bool hasAddress = false;    // the line assembled bytes, or defines a label at an address
    std::uint16_t address = 0;  // where its bytes (or its label) sit
    std::vector<std::uint8_t> bytes;
    std::string label;        // the label defined on the line, without the colon
    std::string statement;    // the instruction or directive, as written (trimmed)
    std::string comment;      // the comment after ';', without the ';' and one space after it
    bool hasComment = false;  // the line has a ';', even with nothing after it
};

// Where one source line put its bytes, in a few bytes, for a source map (the loader's): one for
// each line that wrote memory, kept when AssembleOptions::keepPlacements is set.
struct PlacedLine {
    std::uint32_t file = 0;  // index in AssembleResult::files
    std::uint32_t line = 0;
    std::uint16_t column = 0;  // of its instruction or directive; 65535 for one further right
    std::uint16_t address = 0;
    std::uint16_t last = 0;  // the offset of its last byte: its size less one
    bool data = false;       // a directive's bytes (.byte, .word, a string, .res), not an instruction
};

// The budgets of one assembly, whatever the source. An assembly lists its first
// kDiagnosticLimit diagnostics in source order and only counts the rest: then one more line, at
// the place of the first not listed, says how many there were. The text that includes bring in,
// each inclusion counted again when a file is included twice, may total kIncludeBudget bytes; the
// include that would pass it is an error that names its chain, and no include is read after it.
// Macros are bounded alike: expansions nest at most kMacroDepth deep, and the text of all
// expansions together may total kExpansionBudget bytes; the use of a macro that would pass either
// is an error, and after the budget is spent no macro is expanded.
inline constexpr int kDiagnosticLimit = 100;
inline constexpr std::size_t kIncludeBudget = std::size_t(4) << 20;
inline constexpr int kMacroDepth = 255;
inline constexpr std::size_t kExpansionBudget = std::size_t(1) << 20;

// Where a file is included: the `.include` line's file and the position of its file name, and
// the file it brings in (indices in AssembleResult::files).
struct IncludeSite {
    SourcePosition at;
    int included = 0;
};

// The memory an assembly fills: 64 KiB reading 0 wherever nothing was assembled, on fresh zero
// pages of its own taken at the first byte written, so that a program of a few hundred bytes
// touches the page its bytes are on rather than all sixteen. It notes the blocks of
// kMemoryBlock bytes that bytes were written in, so that a writer or a loader can take only
// those (every other block is all 0). It reads as a MemoryImage.
class AssembledImage {
public:
    AssembledImage() = default;
    AssembledImage(const AssembledImage& other) { *this = other; }
    AssembledImage& operator=(const AssembledImage& other);
    AssembledImage(AssembledImage&& other) noexcept = default;  // leaves `other` without its bytes
    AssembledImage& operator=(AssembledImage&& other) noexcept = default;

    void Set(std::size_t address, std::uint8_t byte)
    {
        if (!m_pages)
            m_pages = MakeZeroed<MemoryImage>();
        (*m_pages)[address] = byte;
        m_blocks.set(address / kMemoryBlock);
    }

    const MemoryImage& memory() const { return m_pages ? *m_pages : Zeros(); }
    operator const MemoryImage&() const { return memory(); }
    std::uint8_t operator[](std::size_t address) const { return memory()[address]; }
    const std::uint8_t* data() const { return memory().data(); }
    static constexpr std::size_t size() { return kMemorySize; }
    MemoryImage::const_iterator begin() const { return memory().begin(); }
    MemoryImage::const_iterator end() const { return memory().end(); }
    bool operator==(const MemoryImage& other) const { return memory() == other; }

    // The blocks a byte was written in; the others hold only zeros.
    const MemoryBlocks& blocks() const { return m_blocks; }

private:
    // The image of a source that assembled nothing: never written, so its pages cost nothing
    // until read.
    static const MemoryImage& Zeros();

    ZeroedPtr<MemoryImage> m_pages;
    MemoryBlocks m_blocks;
};

// Which addresses an assembly wrote, one bit each, on zero pages of their own taken at the first
// as the image's bytes are, rather than 8 KiB zeroed on the stack for every assembly. Reads as a
// std::bitset.
class AssembledAddresses {
public:
    using Bits = std::bitset<kMemorySize>;

    AssembledAddresses() = default;
    AssembledAddresses(const AssembledAddresses& other) { *this = other; }
    AssembledAddresses& operator=(const AssembledAddresses& other);
    AssembledAddresses(AssembledAddresses&& other) noexcept = default;  // leaves `other` empty
    AssembledAddresses& operator=(AssembledAddresses&& other) noexcept = default;

    void set(std::size_t address)
    {
        if (!m_record)
            m_record = MakeZeroed<Record>();
        m_record->bits.set(address);
    }
    bool test(std::size_t address) const { return m_record && m_record->bits.test(address); }
    bool operator[](std::size_t address) const { return test(address); }
    std::size_t count() const { return m_record ? m_record->bits.count() : 0; }
    operator Bits() const { return m_record ? m_record->bits : Bits(); }

private:
    struct Record {
        Bits bits;
    };
    ZeroedPtr<Record> m_record;
};

struct AssembleResult {
    AssembledImage image;            // every byte not assembled is 0
    AssembledAddresses assembled;    // which addresses the source wrote
    std::vector<SourceLine> lines;   // one per source line, included lines in their place
    std::vector<PlacedLine> placed;  // one per line that wrote bytes, in source order
    // The first kDiagnosticLimit errors in source order, then, when there were more, one line
    // saying how many more (itself an error when any of them is), and after it the error that
    // ended the assembly early (a budget spent) when it was among them.
    std::vector<Diagnostic> diagnostics;
    std::size_t unlisted = 0;        // how many diagnostics were found past the limit, not listed
    std::size_t unlistedErrors = 0;  // the errors among them
    // Where the first instruction of the source (in source order) was assembled: where the
    // program starts, past any data put before it.
    std::optional<std::uint16_t> firstInstruction;
    // The source given first, then each file an include read or tried to read, in that order.
    std::vector<std::string> files;
    std::deque<SymbolEntry> symbols;  // every name, in the order of definition
    // Each `.include` line that brought a file in, once (with keepSymbols): where an editor shows
    // an included file's errors in the file that includes it.
    std::vector<IncludeSite> includes;

    // Every diagnostic found, listed or not.
    std::size_t found() const { return unlisted > 0 ? diagnostics.size() - 1 + unlisted : diagnostics.size(); }

    bool ok() const
    {
        for (const Diagnostic& d : diagnostics)
            if (d.severity == Severity::Error)
                return false;
        return true;
    }
};

// Where the assembler gets the text of an included file: from the disk by default, from an
// editor's unsaved buffers in the language server.
class SourceReader {
public:
    virtual ~SourceReader() = default;
    // The text of the file at path (as the include resolved it), or std::nullopt with error set
    // to one line naming the file and the reason.
    virtual std::optional<std::string> Read(const std::string& path, std::string& error) = 0;
};
// Reads from the disk; refuses a folder, and a named pipe without waiting for a writer.
SourceReader& DiskSourceReader();

struct AssembleOptions {
    SourceReader* reader = nullptr;  // nullptr: DiskSourceReader()
    bool keepLines = true;           // fill AssembleResult::lines (the listing needs them)
    bool keepPlacements = false;     // fill AssembleResult::placed (a source map needs them)
    bool keepSymbols = true;         // fill AssembleResult::symbols
    bool keepReferences = true;      // fill SymbolEntry::references (with keepSymbols)
    int maxIncludeDepth = 16;        // files open inside one another, the source given included
    WarningSettings warnings;        // which warnings are reported, and whether as errors
};

// Assembles a whole source; fileName labels its diagnostics and places its includes.
AssembleResult Assemble(std::string_view source, std::string_view fileName, const AssembleOptions& options = {});

// The annotated hex listing of an assembled source: each line with bytes as
// "0200: A9 01        ; START  LDA #$01       comment", the form of the samples' listings, and
// every other source line (comments, blank lines, definitions) kept as a comment line, so that
// the bytes can be read back from the address-and-bytes part of each line alone.
std::string Listing(const AssembleResult& result);

// The keypad presses that enter the assembled bytes on the panel, run by run of consecutive
// addresses: M, the four address digits, M, then each byte's two digits and +; last, G and the
// address of the first instruction (data keyed in before it is not started).
std::string KeyingSheet(const AssembleResult& result);

// The one instruction at address: its text in assembler syntax and its length in bytes. A byte
// that is not one of the board's opcodes gives ".byte $XX" and length 1; operand bytes read past
// $FFFF wrap to $0000, as the processor reads them.
struct DisassembledInstruction {
    std::string text;
    int length = 1;
    bool known = true;  // the opcode is one of the board's instructions
};
DisassembledInstruction DisassembleInstruction(const MemoryImage& memory, std::uint16_t address);
// The same from the instruction's bytes alone (opcode first; bytes past its length are not read),
// as they stood at `address`: for an instruction recorded before it ran.
using InstructionBytes = std::array<std::uint8_t, 3>;
DisassembledInstruction DisassembleInstruction(const InstructionBytes& bytes, std::uint16_t address);

// An assembly source for the memory from `from` to `to`, both included: `.org`, then one
// instruction a line with its address and bytes in a comment, branch targets inside the range
// as generated labels, and bytes that are no instruction of the board as marked `.byte` lines.
// Assembling it gives the same bytes in that range.
std::string Disassemble(const MemoryImage& memory, std::uint16_t from, std::uint16_t to);

}  // namespace zolt
