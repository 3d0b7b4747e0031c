// The assembler and the disassembler, called directly: every form of the board's instruction
// table both ways, the form choice, each error with its message and position, forward
// references and the round trip from memory to source and back.
#include <algorithm>
#include <cstdio>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "assembler.h"
#include "disassembly.h"
#include "instruction_set.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// The bytes a source put at $0200 and on, up to the last assembled byte.
Bytes AssembledAt0200(const zolt::AssembleResult& r)
{
    Bytes bytes;
    // Reading stops at the first address the assembler did not mark, so bytes after a gap, such as
    // a later .org elsewhere, are not collected; it also stops at the top of memory.
    for (unsigned a = 0x0200; a < zolt::kMemorySize && r.assembled.test(a); ++a)
        bytes.push_back(r.image[a]);
    return bytes;
}

// Joins every diagnostic in its formatted form, one per line, for use as the failure text of an
// assertion.
std::string Messages(const zolt::AssembleResult& r)
{
    std::string all;
    for (const zolt::Diagnostic& d : r.diagnostics)
        all += zolt::FormatDiagnostic(d) + '\n';
    return all;
}

Bytes Assemble0200(const std::string& body)
{
    // The body is wrapped in an .org line and a closing newline, so its first line lands at $0200
    // and its last line is ended; EXPECT rather than ASSERT lets the calling test go on and
    // compare whatever was assembled.
    const zolt::AssembleResult r = zolt::Assemble("  .org $0200\n" + body + "\n", "t.asm");
    EXPECT_TRUE(r.ok()) << Messages(r);
    return AssembledAt0200(r);
}

// ---- every row of the table, assembled from its usual spelling and disassembled back

// The operand each mode is written with here, and the bytes it gives after the opcode. The
// branch at $0200 goes to $0210, 14 bytes past the next instruction.
struct ModeOperand {
    // Written straight after the mnemonic, so each non-empty text begins with its own space.
    const char* text;
    // The operand bytes in memory order: a 16-bit address goes low byte first, so $1234 gives 34
    // 12.
    Bytes bytes;
};
// Relative worked through: the branch at $0200 is two bytes long, so the next instruction is at
// $0202, and $0210 - $0202 = $0E is the offset byte.
ModeOperand OperandFor(zolt::AddressingMode mode)
{
    using M = zolt::AddressingMode;
    switch (mode) {
    case M::Implied: return {"", {}};
    case M::Accumulator: return {" A", {}};
    case M::Immediate: return {" #$42", {0x42}};
    case M::ZeroPage: return {" $42", {0x42}};
    case M::ZeroPageX: return {" $42,X", {0x42}};
    case M::ZeroPageY: return {" $42,Y", {0x42}};
    case M::Relative: return {" $0210", {0x0E}};
    case M::Absolute: return {" $1234", {0x34, 0x12}};
    case M::AbsoluteX: return {" $1234,X", {0x34, 0x12}};
    case M::AbsoluteY: return {" $1234,Y", {0x34, 0x12}};
    }
    // Reached only for a mode value outside the listed cases; it gives an empty operand text and
    // no bytes.
    return {};
}

}  // namespace
namespace zolt {
// An instruction's form in a test's name, not its bytes (which hold a pointer).
void PrintTo(const Instruction& in, std::ostream* out) { *out << in.mnemonic << ' ' << int(in.opcode); }
}  // namespace zolt
namespace {

// One test instance per row of the board's instruction table.
class EveryForm : public ::testing::TestWithParam<zolt::Instruction> {};

TEST_P(EveryForm, AssemblesToItsOpcodeAndDisassemblesBack)
{
    const zolt::Instruction& in = GetParam();
    // The operand is chosen by the row's mode alone, so each row is checked with the fixed sample
    // operand of its mode.
    const ModeOperand operand = OperandFor(in.mode);
    const std::string text = std::string(in.mnemonic) + operand.text;
    // The expected bytes are the row's opcode followed by the mode's operand bytes, e.g. LDA
    // immediate gives A9 42.
    Bytes expected{in.opcode};
    expected.insert(expected.end(), operand.bytes.begin(), operand.bytes.end());

    const Bytes bytes = Assemble0200("  " + text);
    EXPECT_EQ(bytes, expected) << text;
    // ASSERT stops here on a wrong length, since the disassembly below would then read a different
    // instruction than the one in the row.
    ASSERT_EQ(int(bytes.size()), in.length);

    // The mnemonic in lower case is the same instruction.
    std::string lower = text;
    // Subtracting 'A' and adding 'a' turns an upper-case letter into its lower-case one, and only
    // the first three characters are changed, so "LDA #$42" becomes "lda #$42" while the operand
    // keeps its spelling.
    std::transform(lower.begin(), lower.begin() + 3, lower.begin(), [](char c) { return char(c - 'A' + 'a'); });
    EXPECT_EQ(Assemble0200("  " + lower), expected) << lower;

    // Memory starts all zero and gets the bytes at $0200, the same address they were assembled
    // for, so a relative offset of $0E disassembles to the same target $0210.
    zolt::MemoryImage memory{};
    std::copy(bytes.begin(), bytes.end(), memory.begin() + 0x0200);
    const zolt::DisassembledInstruction back = zolt::DisassembleInstruction(memory, 0x0200);
    EXPECT_TRUE(back.known);
    EXPECT_EQ(back.length, in.length);
    // The text must match the spelling that was assembled exactly, upper-case mnemonic and
    // four-digit branch target included, which ties assembler input and disassembler output to one
    // format.
    EXPECT_EQ(back.text, text);
}

// Each instance is named by mnemonic and opcode in decimal, e.g. LDA immediate, opcode $A9,
// becomes LDA_169.
INSTANTIATE_TEST_SUITE_P(Table, EveryForm, ::testing::ValuesIn(zolt::kInstructionSet),
                         [](const auto& info) {
                             return std::string(info.param.mnemonic) + '_' + std::to_string(info.param.opcode);
                         });

// Three cases: a byte outside the table, an operand read across the top of memory, and a backward
// branch.
TEST(Disassembler, OneInstruction)
{
    zolt::MemoryImage memory{};
    memory[0x0300] = 0x02;  // not one of the board's opcodes
    memory[0xFFFF] = 0xAD;  // LDA absolute: its operand wraps to $0000 and $0001
    memory[0x0000] = 0x01;
    memory[0x0001] = 0x09;
    memory[0x0400] = 0xD0;  // BNE back 3
    memory[0x0401] = 0xFD;
    // An opcode outside the table is shown as a data byte and reported as not known.
    EXPECT_EQ(zolt::DisassembleInstruction(memory, 0x0300).text, ".byte $02");
    EXPECT_FALSE(zolt::DisassembleInstruction(memory, 0x0300).known);
    // The operand bytes of the LDA at $FFFF are read from $0000 and $0001, 01 then 09, low byte
    // first, giving $0901.
    EXPECT_EQ(zolt::DisassembleInstruction(memory, 0xFFFF).text, "LDA $0901");
    // The offset $FD is -3; the next instruction is at $0402, and $0402 - 3 = $03FF.
    EXPECT_EQ(zolt::DisassembleInstruction(memory, 0x0400).text, "BNE $03FF");
}

// ---- the form and the value of an operand

struct Case {
    const char* name;
    // The source is passed to Assemble0200, which supplies the .org line.
    const char* source;  // assembled after .org $0200
    Bytes bytes;
};
// Makes a failing case print under its name rather than as raw bytes.
void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

class Forms : public ::testing::TestWithParam<Case> {};

// Each case assembles at $0200 and must give exactly its bytes, no more and no fewer.
TEST_P(Forms, GiveTheseBytes)
{
    EXPECT_EQ(Assemble0200(GetParam().source), GetParam().bytes) << GetParam().source;
}

// How the form is chosen: zero page where the value fits and the instruction has that form ($0010
// fits too), absolute where the board lacks the zero page form (STX, STY, INC, LDA with Y), and
// absolute for a name not yet defined when the line is read, even if its value later turns out to
// be $20.
INSTANTIATE_TEST_SUITE_P(
    Choice, Forms,
    ::testing::Values(
        Case{"ZeroPageWhereTheValueFits", "LDA $10", {0xA5, 0x10}},
        Case{"ZeroPageForAFourDigitSmallValue", "LDA $0010", {0xA5, 0x10}},
        Case{"AbsoluteAboveThePage", "LDA $0100", {0xAD, 0x00, 0x01}},
        Case{"AbsoluteWhereTheBoardHasNoZeroPageForm", "STX $10", {0x8E, 0x10, 0x00}},
        Case{"AbsoluteForSTYToo", "STY $10", {0x8C, 0x10, 0x00}},
        Case{"AbsoluteYForLDAInPageZero", "LDA $10,Y", {0xB9, 0x10, 0x00}},
        Case{"ZeroPageYForLDX", "LDX $10,Y", {0xB6, 0x10}},
        Case{"AbsoluteYForLDX", "LDX $1234,Y", {0xBE, 0x34, 0x12}},
        Case{"ZeroPageXOnlyForADC", "ADC $10,X", {0x75, 0x10}},
        Case{"AbsoluteXForSTA", "STA $0901,X", {0x9D, 0x01, 0x09}},
        Case{"AccumulatorWithoutOperand", "ASL\n rol a", {0x0A, 0x2A}},
        Case{"NamedZeroPageDefinedAbove", "ZP = $20\n INC ZP\n LDA ZP", {0xEE, 0x20, 0x00, 0xA5, 0x20}},
        Case{"ForwardReferenceIsAbsolute", " LDA LATER\nLATER = $20", {0xAD, 0x20, 0x00}},
        Case{"PredefinedPortA", "STA PORT_A", {0x8D, 0x01, 0x09}}));

// How values are read; e.g. >T+1 with T = $12FF takes the high byte of the whole sum $1300, giving
// $13; -1 as a byte is $FF; $10+$20-8 is $28; the second JMP sits at $0203, so *+3-1 is $0205.
INSTANTIATE_TEST_SUITE_P(
    Values, Forms,
    ::testing::Values(
        Case{"Hexadecimal", "LDA #$1f", {0xA9, 0x1F}},
        Case{"Binary", "LDA #%0101", {0xA9, 0x05}},
        Case{"Decimal", "LDA #200", {0xA9, 0xC8}},
        Case{"Character", "LDA #'c'\n CMP #';' ; a comment", {0xA9, 0x63, 0xC9, 0x3B}},
        Case{"LowAndHighByte", "LDA #<$1234\n LDX #>$1234\n LDY #>T+1\nT = $12FF",
             {0xA9, 0x34, 0xA2, 0x12, 0xA0, 0x13}},
        Case{"NegativeByte", "LDA #-1", {0xA9, 0xFF}},
        Case{"SumsAndDifferences", "LDA $10+$20-8,X", {0xB5, 0x28}},
        Case{"CurrentAddress", "JMP *\n JMP *+3-1", {0x4C, 0x00, 0x02, 0x4C, 0x05, 0x02}},
        Case{"BranchToItself", "BNE *", {0xD0, 0xFE}},
        Case{"BytesWordsAndText", ".byte 1, $FF, 'A', \"hi\"\n .word $1234, END\nEND:",
             {0x01, 0xFF, 0x41, 0x68, 0x69, 0x34, 0x12, 0x09, 0x02}},
        Case{"StarEqualsSetsTheAddress", "NOP\n*= $0201\n .BYTE 7", {0xEA, 0x07}}));

// Labels used before they are defined: branches, jumps, data and names defined from names.
TEST(Assembler, ForwardReferences)
{
    // Addresses traced: BEQ at $0200, JSR at $0202, LDA at $0205, JMP at $0207, DONE at $020A, SUB
    // at $020B and TABLE at $020C; SECOND is then $020C and FIRST $020D, and the BEQ offset is
    // $020A - $0202 = 8.
    const zolt::AssembleResult r = zolt::Assemble(
        "        .org $0200\n"
        "START:  BEQ DONE        ; forward branch\n"
        "        JSR SUB\n"
        "        LDA #<TABLE\n"
        "        JMP START\n"
        "DONE:   BRK\n"
        "FIRST = SECOND + 1      ; defined from a name defined further down\n"
        "SECOND = TABLE\n"
        "SUB:    RTS\n"
        "TABLE:  .word FIRST, START\n",
        "f.asm");
    // ASSERT keeps the byte comparison from running on a failed assembly.
    ASSERT_TRUE(r.ok()) << Messages(r);
    EXPECT_EQ(AssembledAt0200(r), (Bytes{0xF0, 0x08,                // BEQ $020A
                                         0x20, 0x0B, 0x02,          // JSR $020B
                                         0xA9, 0x0C,                // LDA #<$020C
                                         0x4C, 0x00, 0x02,          // JMP $0200
                                         0x00,                      // BRK
                                         0x60,                      // RTS
                                         0x0D, 0x02, 0x00, 0x02}));  // .word $020D, $0200
}

// Names defined from names further down, in a chain as long as a source can make: resolved
// without going over the chain again and again; a definition that uses itself is an error.
TEST(Assembler, ChainsOfDefinitions)
{
    // N0 = N1 + 1, N1 = N2 + 1 and so on, so N0 equals N50000 plus 50000; N50000 is -(50000 - 7),
    // which makes N0 exactly 7.
    constexpr int kLength = 50000;
    std::string source = " .org $0200\n LDA #N0\n";
    for (int i = 0; i < kLength; ++i)
        source += "N" + std::to_string(i) + " = N" + std::to_string(i + 1) + " + 1\n";
    source += "N" + std::to_string(kLength) + " = -" + std::to_string(kLength - 7) + "\n";
    const zolt::AssembleResult r = zolt::Assemble(source, "c.asm");
    // The message text is cut to its first thousand characters, since a failure here could report
    // a diagnostic for each of the 50000 lines.
    ASSERT_TRUE(r.ok()) << Messages(r).substr(0, 1000);
    EXPECT_EQ(AssembledAt0200(r), (Bytes{0xA9, 0x07}));

    const zolt::AssembleResult loop = zolt::Assemble(" .org $0200\nP = Q\nQ = P + 1\n LDA #P\n", "l.asm");
    ASSERT_FALSE(loop.diagnostics.empty());
    EXPECT_EQ(zolt::FormatDiagnostic(loop.diagnostics[0]),
              "l.asm:2:5: error: 'Q' has no value: its definition uses itself or an undefined label");
}

// A line of any length is read without running the stack out.
TEST(Assembler, LongChainsOfSigns)
{
    // An odd count of minus signs, 500001, negates 1 an odd number of times, so the value is -1,
    // the byte $FF.
    EXPECT_EQ(Assemble0200("  LDA #" + std::string(500001, '-') + "1"), (Bytes{0xA9, 0xFF}));
    // Each "+1-1" leaves the sum unchanged, so 100000 of them after 0 still give 0.
    std::string sum = "  LDX #0";
    for (int i = 0; i < 100000; ++i)
        sum += "+1-1";
    EXPECT_EQ(Assemble0200(sum), (Bytes{0xA2, 0x00}));
}

// ---- errors: each with its message, position and length; all of them reported

struct ErrorCase {
    const char* name;
    const char* source;  // the faulty line comes after ".org $0200" on line 1, so it is line 2
    // Line and column both count from 1, as "  FOO #1" giving column 3 shows.
    int line, column;
    int length;          // the bytes of the offending text that an editor underlines
    const char* message;
};
void PrintTo(const ErrorCase& c, std::ostream* out) { *out << c.name; }

class Errors : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(Errors, AreReportedWithTheirPositionAndLength)
{
    const ErrorCase& c = GetParam();
    // The closing newline ends the last line of every case.
    const zolt::AssembleResult r = zolt::Assemble(std::string(" .org $0200\n") + c.source + "\n", "e.asm");
    // Exactly one diagnostic: a case that also set off a second error would fail here.
    ASSERT_EQ(r.diagnostics.size(), 1u) << Messages(r);
    EXPECT_EQ(zolt::FormatDiagnostic(r.diagnostics[0]),
              "e.asm:" + std::to_string(c.line) + ':' + std::to_string(c.column) + ": error: " + c.message);
    EXPECT_EQ(r.diagnostics[0].length, c.length);
}

// Sample positions: "  ADC $1234,X" points at column 7 with length 5, the "$1234"; BNE at $0200
// has its next instruction at $0202, so $0300 is $FE = 254 ahead; BCC at $0300 has $0302 next, so
// $0200 is $102 = 258 back; LDA #1 fills $0200-$0201, so .org $0201 lands on taken bytes; a 3-byte
// JMP at $FFFE runs past $FFFF; $20000 reserved is 131072.
INSTANTIATE_TEST_SUITE_P(
    Source, Errors,
    ::testing::Values(
        ErrorCase{"UnknownInstruction", "  FOO #1", 2, 3, 3, "unknown instruction 'FOO'; a label needs a colon after it"},
        ErrorCase{"InstructionTheBoardLacks", "L: BIT $10", 2, 4, 3, "the board has no BIT instruction"},
        ErrorCase{"TransferTheBoardLacks", "  tsx", 2, 3, 3, "the board has no TSX instruction"},
        ErrorCase{"IndirectMode", "  LDA ($10),Y", 2, 3, 3,
                  "LDA has no indirect form on this board; it has: immediate, zero page, zero page,X, absolute, "
                  "absolute,X, absolute,Y"},
        ErrorCase{"IndexedModeTheBoardLacks", "  ORA $10,X", 2, 3, 3,
                  "ORA has no zero page,X or absolute,X form on this board; it has: immediate, zero page, absolute"},
        ErrorCase{"ImmediateTheBoardLacks", "  STA #1", 2, 3, 3,
                  "STA has no immediate form on this board; it has: zero page, zero page,X, absolute, absolute,X"},
        ErrorCase{"AccumulatorTheBoardLacks", "  INC A", 2, 3, 3,
                  "INC has no accumulator form on this board; it has: absolute"},
        ErrorCase{"MissingOperand", "  LDA", 2, 3, 3,
                  "LDA needs an operand; it has: immediate, zero page, zero page,X, absolute, absolute,X, absolute,Y"},
        ErrorCase{"OperandOfAnImpliedInstruction", "  INX $10", 2, 7, 3, "INX takes no operand"},
        ErrorCase{"ZeroPageOnlyFormWithAWideAddress", "  ADC $1234,X", 2, 7, 5,
                  "the address $1234 is not in page zero, and ADC has no absolute,X form on this board; it has: "
                  "immediate, zero page, zero page,X, absolute"},
        ErrorCase{"BranchTooFarAhead", "  BNE FAR\n .org $0300\nFAR: RTS", 2, 7, 3,
                  "the branch target $0300 is 254 bytes ahead of the next instruction; a branch reaches 128 bytes "
                  "back and 127 ahead"},
        ErrorCase{"BranchTooFarBack", " .org $0300\n BCC $0200", 3, 6, 5,
                  "the branch target $0200 is 258 bytes back of the next instruction; a branch reaches 128 bytes "
                  "back and 127 ahead"},
        ErrorCase{"TwoPiecesOfCodeOnOneAddress", "  LDA #1\n .org $0201\n NOP", 4, 2, 3,
                  "the address $0201 is already taken by line 2"},
        ErrorCase{"PastTheEndOfMemory", " .org $FFFE\n JMP $0200", 3, 2, 3, "the code runs past $FFFF: 3 bytes from $FFFE"},
        ErrorCase{"OrgOutsideMemory", " .org $FFFF+1", 2, 7, 7, "the address $10000 is outside $0000-$FFFF"},
        ErrorCase{"AddressTooLarge", "  LDA $12345", 2, 7, 6, "the address $12345 is outside $0000-$FFFF"},
        ErrorCase{"NumberTooLarge", "  LDA $123456789", 2, 7, 10, "the number $123456789 is larger than $FFFFFFFF"},
        ErrorCase{"UndefinedLabel", "  JMP NOWHERE", 2, 7, 7, "undefined label 'NOWHERE'"},
        ErrorCase{"LabelDefinedTwice", "X1: NOP\nX1: NOP", 3, 1, 2, "label 'X1' is already defined on line 2"},
        ErrorCase{"PredefinedNameRedefined", "PORT_A = 1", 2, 1, 6, "'PORT_A' is predefined as $0901"},
        ErrorCase{"RegisterAsLabel", "x: NOP", 2, 1, 1, "'x' is a register name and cannot be a label"},
        ErrorCase{"ByteTooLarge", "  LDA #$100", 2, 8, 4, "the value $0100 is too large for a byte"},
        ErrorCase{"DataByteTooLarge", "  .byte 1, 256", 2, 12, 3, "the value $0100 is too large for a byte"},
        ErrorCase{"OrgFromALabelBelow", " .org LATER\nLATER:", 2, 7, 5,
                  "the address of .org may only use labels defined above it"},
        ErrorCase{"UnknownDirective", " .asci \"x\"", 2, 2, 5,
                  "unknown directive '.asci'; the directives are .org, .byte/.byt/.db, .word/.dw/.addr, "
                  ".text/.ascii, .asciiz, .res/.ds, .fill, .align, .include, .equ and .end"},
        ErrorCase{"BadIndexRegister", "  LDA $10,Z", 2, 11, 1, "expected X or Y after the comma, found 'Z'"},
        ErrorCase{"BadCharacterInExpression", "  LDA #1+?", 2, 10, 1, "expected a number, a label or '*', found '?'"},
        ErrorCase{"BadDigit", "  LDA #%102", 2, 11, 1, "'2' is not a digit of this number"},
        // the language beyond the board's guide: expressions, directives, locals, forced forms
        ErrorCase{"DivisionByZero", " .byte 1/(2-2)", 2, 9, 1, "division by zero"},
        ErrorCase{"RemainderByZero", " LDA #5 % 0", 2, 9, 1, "division by zero"},
        ErrorCase{"ShiftPast31", " .word 1<<32", 2, 9, 2, "the shift count 32 is outside 0 to 31"},
        ErrorCase{"NegativeShift", " .word 1>>-1", 2, 9, 2, "the shift count -1 is outside 0 to 31"},
        ErrorCase{"ValueTooLargeForAWord", " .word $10000", 2, 8, 6, "the value $10000 is too large for a word"},
        ErrorCase{"NegativeReserve", " .res -1", 2, 7, 2, "the count -1 is outside 0 to 65536"},
        ErrorCase{"HugeReserve", " .ds $20000, 1", 2, 6, 6, "the count 131072 is outside 0 to 65536"},
        ErrorCase{"ReserveOfALabelBelow", " .res L\nL:", 2, 7, 1,
                  "the count of .res may only use labels defined above it"},
        ErrorCase{"AlignNotAPowerOfTwo", " .align 3", 2, 9, 1, "the alignment 3 is not a power of two"},
        ErrorCase{"FillTooLarge", " .fill 2, 256", 2, 11, 3, "the value $0100 is too large for a byte"},
        ErrorCase{"HexadecimalAsC", " LDA #0x1F", 2, 7, 4, "hexadecimal numbers are written with '$' here: write $1F"},
        ErrorCase{"BinaryAsC", " .byte 0b101", 2, 8, 5, "binary numbers are written with '%' here: write %101"},
        ErrorCase{"LaterProcessorMnemonic", " stz $10", 2, 2, 3, "STZ is not a 6502 instruction, so not on the board"},
        ErrorCase{"LaterBitMnemonic", "L: BBR3 $10, L", 2, 4, 4, "BBR3 is not a 6502 instruction, so not on the board"},
        ErrorCase{"NameDiffersInCase", "Loop: DEX\n BNE loop", 3, 6, 4, "undefined label 'loop'; did you mean 'Loop'?"},
        ErrorCase{"PredefinedNameDiffersInCase", " STA port_a", 2, 6, 6, "undefined label 'port_a'; did you mean 'PORT_A'?"},
        ErrorCase{"NameOneLetterOff", "COUNT = 1\n LDA #CONT", 3, 7, 4, "undefined label 'CONT'; did you mean 'COUNT'?"},
        ErrorCase{"LocalBeforeAnyLabel", "@x: NOP", 2, 1, 2,
                  "the local label '@x' comes before any ordinary label; it belongs between two of them"},
        ErrorCase{"LocalUsedBeforeAnyLabel", " JMP @x", 2, 6, 2,
                  "'@x' is a local label: it needs an ordinary label above it"},
        ErrorCase{"LocalOfAnotherScope", "A1: NOP\n@x: NOP\nB1: JMP @x", 4, 9, 2, "undefined label '@x'"},
        ErrorCase{"ZeroPageForcedTooLarge", " LDA z:$1234", 2, 8, 5,
                  "the address $1234 is not in page zero, where z: puts it"},
        ErrorCase{"ZeroPageForcedWhereThereIsNone", " JMP z:$12", 2, 2, 3,
                  "JMP has no zero page form on this board; it has: absolute"},
        ErrorCase{"ForcedBranch", " BNE a:$0200", 2, 2, 3,
                  "BNE is a branch: its target is always an offset, so a: and z: do not apply"},
        ErrorCase{"IndirectStaysIndirect", " JMP ($1234)", 2, 2, 3,
                  "JMP has no indirect form on this board; it has: absolute"},
        ErrorCase{"LowByteInsideAnExpression", " LDA #1+<2", 2, 9, 1,
                  "'<' takes the whole expression after it: write it first, or put its part in parentheses"},
        ErrorCase{"UnclosedParenthesis", " .byte (1+2", 2, 8, 1, "'(' without its ')'"},
        ErrorCase{"UnclosedString", " .byte \"abc", 2, 8, 4, "the string has no closing '\"'"},
        ErrorCase{"ByteOutsideAscii", " LDA #1 \xEF\xBB", 2, 9, 1, "unexpected byte $EF"},
        ErrorCase{"NulByte", " NOP\x01", 2, 5, 1, "unexpected byte $01"},
        ErrorCase{"EquWithoutAName", " .equ 5", 2, 7, 1, ".equ takes a name, a comma and a value: .equ NAME, 5"},
        ErrorCase{"IfWithoutEndif", " .if 1\n NOP", 2, 2, 3, "this .if has no .endif to end it"},
        ErrorCase{"ElseWithoutIf", " .else", 2, 2, 5, "'.else' without an '.if' above it"},
        ErrorCase{"EndifWithoutIf", " NOP\n .endif", 3, 2, 6, "'.endif' without an '.if' above it"},
        ErrorCase{"ElseifAfterElse", " .if 0\n .else\n .elseif 1\n .endif", 4, 2, 7,
                  "'.elseif' after the '.else' of its '.if'; it belongs before it"},
        ErrorCase{"IfdefOfANumber", " .ifdef 5\n .endif", 2, 9, 1, ".ifdef takes one name: .ifdef NAME"},
        ErrorCase{"ConditionFromBelow", " .if L\n .endif\nL:", 2, 6, 1,
                  "the condition of .if may only use labels defined above it"},
        ErrorCase{"Import", " .import getc", 2, 2, 7,
                  ".import needs a linker, and the board's image is one program: define the name in this source, or "
                  ".include the file that defines it"},
        ErrorCase{"SetOfAConstant", "N = 1\nN .set 2", 3, 1, 1,
                  "'N' is already defined on line 2; .set may change only a name .set made"},
        ErrorCase{"SetWithoutItsName", " .set 5", 2, 2, 4, ".set follows the name it sets: NAME .set 5"},
        ErrorCase{"LongStringAsValue", " LDA #\"ab\"", 2, 7, 4,
                  "a string is not a value; a character is written between single quotes, as 'A'"},
        ErrorCase{"MacroWithoutEndmacro", " .macro M\n NOP", 2, 9, 1, "this .macro has no .endmacro to end it"},
        ErrorCase{"EndmacroWithoutMacro", " NOP\n .endmacro", 3, 2, 9, "'.endmacro' without a '.macro' above it"},
        ErrorCase{"ExitmacroOutsideAMacro", " .exitmac", 2, 2, 8,
                  "'.exitmac' outside a macro: it ends a macro's expansion early"},
        ErrorCase{"MoreArgumentsThanParameters", ".macro M p, q\n .byte p\n.endmacro\n M 1, 2, 3 + 4", 5, 10, 5,
                  "macro 'M' takes 2 parameters (p, q), not 3 arguments"},
        ErrorCase{"MacroUsingItselfWithoutEnd", ".macro R\n NOP\n R\n.endmacro\n R", 6, 2, 1,
                  "macro expansions nest deeper than 255: 'R' uses itself without end; an .if around its use of "
                  "itself ends it"},
        ErrorCase{"MacroNamedLikeAnInstruction", ".macro lda p\n.endmacro", 2, 8, 3,
                  "'lda' is an instruction and cannot name a macro"},
        ErrorCase{"MacroDefinedTwice", ".macro M\n.endmacro\n.macro M\n.endmacro", 4, 8, 1,
                  "macro 'M' is already defined on line 2"},
        ErrorCase{"MacroInsideAMacro", ".macro M\n .macro N\n .endmacro\n.endmacro", 3, 2, 6,
                  "a .macro inside the body of another macro; end the first with .endmacro above it"}));

TEST(Assembler, ReportsEveryErrorInTheFileInLineOrder)
{
    const zolt::AssembleResult r = zolt::Assemble(
        " .org $0200\n"
        " BNE NOWHERE\n"   // 2: undefined, found in the second pass
        " BIT $10\n"       // 3: found in the first pass
        " LDA #$100\n"     // 4
        "OK: NOP\n"
        " JMP NOWHERE\n",  // 6
        "m.asm");
    std::vector<int> lines;
    for (const zolt::Diagnostic& d : r.diagnostics)
        lines.push_back(d.line);
    EXPECT_EQ(lines, (std::vector<int>{2, 3, 4, 6})) << Messages(r);
    EXPECT_FALSE(r.ok());
}

// The image notes the blocks its bytes are in (a line across a block's end marks both), reads 0
// elsewhere, and a copy, or an assignment over an image with bytes of its own, is the same image
// with the same addresses marked.
TEST(Assembler, TheImageKnowsTheBlocksItsBytesAreIn)
{
    // The JMP at $0FFF spans $0FFF-$1001 and so crosses from the block of $0xxx into the block of
    // $1xxx, and the .byte at $E000 lies in block $E.
    const zolt::AssembleResult r = zolt::Assemble(" .org $0FFF\n JMP $1234\n .org $E000\n .byte 0\n", "b.asm");
    ASSERT_TRUE(r.ok()) << Messages(r);
    zolt::MemoryImage expected{};
    // Only these bytes are nonzero; every other address of the image must read 0.
    expected[0x0FFF] = 0x4C, expected[0x1000] = 0x34, expected[0x1001] = 0x12;
    EXPECT_TRUE(r.image == expected);
    // One bit per block, indexed by the address's top hex digit: blocks 0, 1 and E here.
    EXPECT_EQ(r.image.blocks(), zolt::MemoryBlocks((1u << 0x0) | (1u << 0x1) | (1u << 0xE)));
    // Four bytes in all: the three of the JMP and the one data byte.
    EXPECT_EQ(r.assembled.count(), 4u);
    // A default-constructed result holds an all-zero image.
    EXPECT_TRUE(zolt::AssembleResult().image == zolt::MemoryImage{});

    // This result already has a byte at $2000, so the assignment below must drop that mark and
    // byte rather than merge them with r's.
    zolt::AssembleResult other = zolt::Assemble(" .org $2000\n .byte 9\n", "o.asm");
    const zolt::AssembleResult copy = r;
    other = r;
    for (const zolt::AssembleResult* c : std::initializer_list<const zolt::AssembleResult*>{&copy, &other}) {
        EXPECT_TRUE(c->image == expected);
        EXPECT_EQ(c->image.blocks(), r.image.blocks());
        // The assembled addresses are compared as raw bits, so every mark must match and not only
        // the count.
        EXPECT_EQ(zolt::AssembledAddresses::Bits(c->assembled), zolt::AssembledAddresses::Bits(r.assembled));
    }
}

// ---- from memory to source and back

// Memory from `from` to `to` disassembled, assembled again: the same bytes there, and nothing
// written outside the range.
void ExpectRoundTrip(const zolt::MemoryImage& memory, std::uint16_t from, std::uint16_t to)
{
    // The disassembly is assembled as it stands, with no .org put in front, so the text itself
    // must place the bytes starting at from.
    const std::string source = zolt::Disassemble(memory, from, to);
    const zolt::AssembleResult r = zolt::Assemble(source, "round.asm");
    ASSERT_TRUE(r.ok()) << Messages(r) << source;
    // Every address is checked: inside the range it must be marked and hold the original byte;
    // outside it must stay unmarked.
    for (unsigned a = 0; a < zolt::kMemorySize; ++a) {
        const bool inside = a >= from && a <= to;
        // ASSERT ends only this helper on the first mismatch, so callers check HasFatalFailure to
        // stop.
        ASSERT_EQ(r.assembled.test(a), inside) << std::hex << a << '\n' << source;
        if (inside) {
            ASSERT_EQ(r.image[a], memory[a]) << std::hex << a << '\n' << source;
        }
    }
}

// The awkward cases below: absolute LDA of $0010 is kept as bytes because "LDA $0010" would
// assemble to the zero page form; the branch at $020A has $020C next, and $F6 is -10, giving
// $0202; the branch at $0212 has $0214 next, and $80 is -128, giving $0194, outside the range; the
// STA's operand lies past the end of the range.
TEST(RoundTrip, AProgramWithLabelsDataAndTheAwkwardCases)
{
    zolt::MemoryImage memory{};
    const std::uint8_t program[] = {
        0xA2, 0x00,        // $0200 LDX #$00
        0xE8,              // $0202 INX          branch target: a label
        0x8E, 0x01, 0x09,  // $0203 STX $0901
        0xAD, 0x10, 0x00,  // $0206 LDA $0010    absolute with a page-zero address: kept as bytes
        0x02,              // $0209              not an instruction of the board
        0xD0, 0xF6,        // $020A BNE $0202
        0x20, 0x20, 0x03,  // $020C JSR $0320    outside the range: an address
        0x4C, 0x00, 0x02,  // $020F JMP $0200
        0xD0, 0x80,        // $0212 BNE $0194    outside the range, back 128
        0x8D,              // $0214 STA ...      cut off by the end of the range
    };
    std::copy(std::begin(program), std::end(program), memory.begin() + 0x0200);
    // A byte just past the range, which the round trip must neither take into the STA nor write.
    memory[0x0215] = 0x34;  // beyond the range
    ExpectRoundTrip(memory, 0x0200, 0x0214);

    const std::string source = zolt::Disassemble(memory, 0x0200, 0x0214);
    // A branch target inside the range becomes a label named by its address, and each line carries
    // its address and bytes in a comment.
    EXPECT_NE(source.find("L0202:  INX             ; 0202: E8\n"), std::string::npos) << source;
    EXPECT_NE(source.find("BNE L0202"), std::string::npos) << source;
    EXPECT_NE(source.find("JSR $0320"), std::string::npos) << source;
    EXPECT_NE(source.find(".byte $02       ; 0209: 02  not an instruction of the board"),
              std::string::npos) << source;
}

// A fixed seed makes each of the forty trials repeat from run to run.
TEST(RoundTrip, RandomMemoryAndTheEndsOfTheAddressSpace)
{
    std::mt19937 rng(10);
    zolt::MemoryImage memory{};
    for (int trial = 0; trial < 40; ++trial) {
        std::generate(memory.begin(), memory.end(), [&] { return std::uint8_t(rng()); });
        const std::uint16_t from = std::uint16_t(rng());
        // The range is up to 599 bytes past from and clipped at $FFFF, so it never wraps around
        // the top of memory.
        const std::uint16_t to = std::uint16_t(std::min<unsigned>(0xFFFF, from + rng() % 600));
        SCOPED_TRACE(from);
        ExpectRoundTrip(memory, from, to);
        // A fatal failure in the helper returns only from the helper, so the loop stops here
        // instead of adding more failures.
        if (HasFatalFailure())
            return;
    }
    // The first and last pages, filled by the last trial's random memory, test both ends of the
    // address space.
    ExpectRoundTrip(memory, 0x0000, 0x00FF);
    ExpectRoundTrip(memory, 0xFF00, 0xFFFF);
}

// All of memory is megabytes of text: it comes in several pieces, each of whole lines, which
// together assemble back to the same bytes.
TEST(RoundTrip, AllOfMemoryInPiecesOfWholeLines)
{
    std::mt19937 rng(11);
    zolt::MemoryImage memory{};
    std::generate(memory.begin(), memory.end(), [&] { return std::uint8_t(rng()); });
    std::vector<std::string> pieces;
    // The callback form hands over the text in pieces; each is copied, as the view may not outlive
    // the call.
    zolt::Disassemble(memory, 0x0000, 0xFFFF, [&](std::string_view piece) { pieces.emplace_back(piece); });
    // At least two pieces are expected for the whole 64 KiB.
    ASSERT_GT(pieces.size(), 1u);
    std::string source;
    for (const std::string& piece : pieces) {
        ASSERT_FALSE(piece.empty());
        // Each piece ends on a newline, so no line is split between pieces.
        EXPECT_EQ(piece.back(), '\n');
        source += piece;
    }
    // Joined, the pieces must equal the text of the one-string form.
    EXPECT_EQ(source, zolt::Disassemble(memory, 0x0000, 0xFFFF));
    ExpectRoundTrip(memory, 0x0000, 0xFFFF);
}

// ---- the listing and the keying sheet

TEST(Listing, HasTheColumnsOfTheSamples)
{
    // The expected listing shows its columns: address and bytes, then a semicolon, the label
    // without its colon, the source as written and the source's own comment; lines with no bytes
    // leave the address column blank.
    const zolt::AssembleResult r = zolt::Assemble(
        "; A comment line stays as it is\n"
        "        .org $0200\n"
        "\n"
        "START:  LDA #$01        ; the light at PA0 comes first\n"
        "SHOW:   sta PORT_A\n"
        "WAIT:\n",
        "l.asm");
    ASSERT_TRUE(r.ok()) << Messages(r);
    EXPECT_EQ(zolt::Listing(r),
              "; A comment line stays as it is\n"
              "                   ;        .org $0200\n"
              "\n"
              "0200: A9 01        ; START  LDA #$01       the light at PA0 comes first\n"
              "0202: 8D 01 09     ; SHOW   sta PORT_A\n"
              "                   ; WAIT\n");
}

// The sheet sorts runs by address ($0200 before $0300, though the source has them the other way),
// opens each run with M and the address digits, puts up to eight bytes on a line, each digit pair
// followed by +, and ends the line with the range it covers.
TEST(KeyingSheet, EntersEachRunOfAddressesWithMAddressM)
{
    const zolt::AssembleResult r = zolt::Assemble(
        " .org $0300\n"
        "GO: JMP GO\n"
        " .org $0200\n"
        " .byte 1, 2, 3, 4, 5, 6, 7, 8, 9\n"
        " .org $FFFF\n"
        " .byte $AB\n",
        "k.asm");
    ASSERT_TRUE(r.ok()) << Messages(r);
    const std::string sheet = zolt::KeyingSheet(r);
    // Only the text from the Reset line on is compared exactly.
    const std::string keys = sheet.substr(sheet.find("Reset\n"));
    EXPECT_EQ(keys,
              "Reset\n"
              "M 0 2 0 0 M\n"
              "0 1 +  0 2 +  0 3 +  0 4 +  0 5 +  0 6 +  0 7 +  0 8 +    ; 0200-0207\n"
              "0 9 +                                                     ; 0208\n"
              "M 0 3 0 0 M\n"
              "4 C +  0 0 +  0 3 +                                       ; 0300-0302\n"
              "\n"
              "; To run the program from its first instruction: G 0 3 0 0 G\n");
    // The byte at $FFFF gets no key line; the sheet names it under $F800-$FFFF instead.
    EXPECT_NE(sheet.find("Left out: 1 byte at $F800-$FFFF"), std::string::npos) << sheet;
}

// The program starts at its first instruction in source order: data before it is keyed in but
// not run, and a source of data alone, or whose first instruction sits in the ROM region, has
// no G line.
TEST(KeyingSheet, StartsAtTheFirstInstructionNotAtTheFirstData)
{
    // A source and the address where its first instruction in source order sits, or none.
    struct Case {
        const char* source;
        std::optional<std::uint16_t> first;
    };
    // In order: data at $0300 comes first in the source but the first instruction is at $0200; a
    // word fills $0200-$0201, so START is $0202, and the later NOP at $0100 does not count though
    // its address is lower; data and a name alone give none; the first instruction at $F900 has no
    // G line.
    const Case cases[] = {
        {" .org $0300\nTABLE: .byte 1, 2\n .org $0200\nSTART: LDA TABLE\n", 0x0200},
        {" .org $0200\n .word $1234\nSTART: NOP\n .org $0100\n NOP\n", 0x0202},
        {" .org $0200\nT: .byte 1\nN = 5\n", std::nullopt},
        {" .org $F900\n NOP\n .org $0200\n NOP\n", 0xF900},
    };
    for (const Case& c : cases) {
        const zolt::AssembleResult r = zolt::Assemble(c.source, "g.asm");
        ASSERT_TRUE(r.ok()) << c.source << Messages(r);
        EXPECT_EQ(r.firstInstruction, c.first) << c.source;
        const std::string sheet = zolt::KeyingSheet(r);
        const std::size_t g = sheet.find("G ");
        // A G line is expected only for a start address below kRomFirst; otherwise the sheet must
        // have no "G " at all.
        if (c.first && *c.first < zolt::kRomFirst) {
            char keys[16];
            // Each hex digit of the start address is keyed on its own, e.g. $0202 gives "G 0 2 0 2
            // G", eleven characters, within the buffer.
            std::snprintf(keys, sizeof keys, "G %X %X %X %X G", *c.first >> 12, (*c.first >> 8) & 15,
                          (*c.first >> 4) & 15, *c.first & 15);
            EXPECT_NE(sheet.find(keys), std::string::npos) << sheet;
        } else {
            EXPECT_EQ(g, std::string::npos) << sheet;
        }
    }
}

}  // namespace
