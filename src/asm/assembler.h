// The student's assembler and disassembler for the board's 79 instructions: Qt-free, on the
// core's instruction table, used by the command-line tools and called directly by the tests.
//
// Assemble() reads a whole source in the common 6502 syntax in two passes (so a label may be
// used before it is defined) and gives the 65,536-byte memory image, one record per source line
// for the listing and the keying sheet, and every error it found with its line and column. The
// image is only worth writing when there are no diagnostics.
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
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "machine_state.h"

namespace zolt {

// One error of a source, at a position counted from 1 (the column in bytes of its line).
struct Diagnostic {
    std::string file;
    int line = 0;
    int column = 0;
    std::string message;
};

// "FILE:LINE:COLUMN: error: text", the form compilers and editors understand.
std::string FormatDiagnostic(const Diagnostic& diagnostic);

// What one source line gave: the address it starts at and the bytes it put there (none for a
// blank line, a comment, a bare label or `name = expr`), with its parts as written, for the
// listing.
struct SourceLine {
    int line = 0;               // 1-based line number in the source
    bool hasAddress = false;    // the line assembled bytes, or defines a label at an address
    std::uint16_t address = 0;  // where its bytes (or its label) sit
    std::vector<std::uint8_t> bytes;
    std::string label;        // the label defined on the line, without the colon
    std::string statement;    // the instruction or directive, as written (trimmed)
    std::string comment;      // the comment after ';', without the ';' and one space after it
    bool hasComment = false;  // the line has a ';', even with nothing after it
};

struct AssembleResult {
    MemoryImage image{};                  // every byte not assembled is 0
    std::bitset<kMemorySize> assembled;   // which addresses the source wrote
    std::vector<SourceLine> lines;        // one per source line, in order
    std::vector<Diagnostic> diagnostics;  // every error, in source order
    // Where the first instruction of the source (in source order) was assembled: where the
    // program starts, past any data put before it.
    std::optional<std::uint16_t> firstInstruction;

    bool ok() const { return diagnostics.empty(); }
};

// Assembles a whole source. fileName only labels the diagnostics.
AssembleResult Assemble(std::string_view source, std::string_view fileName);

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
