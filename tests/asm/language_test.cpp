// The assembler's language beyond the board's own guide: the directives students bring from
// other assemblers, full expressions, cheap local labels, forced forms, includes, the messages
// that teach, the scanner's handling of bytes and line ends, and what the result tells a
// language server (symbols with their uses, the files read, tokens with positions).
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "assembler.h"
#include "scanner.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Joins every diagnostic, formatted, one per line. The result serves as failure text, so a failed
// assertion shows all that the assembler said. With no diagnostics it gives an empty string.
std::string Messages(const zolt::AssembleResult& r)
{
    std::string all;
    for (const zolt::Diagnostic& d : r.diagnostics)
        all += zolt::FormatDiagnostic(d) + '\n';
    return all;
}

// The bytes from $0200 up to the last assembled byte after it.
Bytes At0200(const zolt::AssembleResult& r)
{
    // Starting one below $0200 makes the range empty when nothing at or above $0200 was assembled.
    // Then begin+0x0200 to begin+0x0200 gives no bytes. Example: bytes assembled at $0200 to $0203
    // leave last at $0203, so four bytes come back.
    unsigned last = 0x01FF;
    // The scan goes to the end of memory rather than stopping at the first gap, so a block placed
    // by a later .org still counts. Any unassembled bytes in between come back as the image holds
    // them.
    for (unsigned a = 0x0200; a < zolt::kMemorySize; ++a)
        if (r.assembled.test(a))
            last = a;
    // The end is one past last because the range is half-open while last is the address of the
    // final assembled byte.
    return Bytes(r.image.begin() + 0x0200, r.image.begin() + last + 1);
}

// Files from memory, as an editor's unsaved buffers are given to the assembler.
class Buffers final : public zolt::SourceReader {
public:
    // Maps a path to its text. A key must equal the path exactly as the assembler asks for it,
    // after it resolves the name beside the including file, e.g. "src/lib/io.s".
    std::map<std::string, std::string> files;
    // Records every path passed to Read, in call order, found or not, so a test can check which
    // paths the assembler resolved and how often.
    std::vector<std::string> asked;
    // On a miss it fills error with the text the tests compare and returns nullopt. On a hit it
    // returns the buffer's text.
    std::optional<std::string> Read(const std::string& path, std::string& error) override
    {
        asked.push_back(path);
        const auto found = files.find(path);
        if (found == files.end()) {
            error = "cannot open " + path + ": No such file or directory";
            return std::nullopt;
        }
        return found->second;
    }
};

// The main file's text is taken with at(), which throws if main is absent. It is handed to
// Assemble directly, with main as its path, so includes resolve beside it. The main file never
// passes through Read, so asked lists only included files.
zolt::AssembleResult AssembleWith(Buffers& buffers, const std::string& main)
{
    zolt::AssembleOptions options;
    options.reader = &buffers;
    return zolt::Assemble(buffers.files.at(main), main, options);
}

// ---- what assembles, and to which bytes

struct Case {
    const char* name;
    const char* source;  // after ".org $0200"
    // The expected bytes from $0200 up to the last assembled byte, compared against what At0200
    // returns.
    Bytes bytes;
};
// Lets gtest print a case by its name rather than dump its bytes in failure output and parameter
// listings.
void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

class Language : public ::testing::TestWithParam<Case> {};

TEST_P(Language, GivesTheseBytes)
{
    const Case& c = GetParam();
    const zolt::AssembleResult r = zolt::Assemble(std::string(" .org $0200\n") + c.source + "\n", "l.asm");
    ASSERT_TRUE(r.ok()) << c.source << '\n' << Messages(r);
    EXPECT_EQ(At0200(r), c.bytes) << c.source;
}

// Worked examples. In WordAliases, .dw fills $0200-$0201 and .addr L fills $0202-$0203, so L sits
// at $0204 and is stored low byte first as 04 02. In AlignPads, NOP at $0200 is padded with three
// zeros to $0204; then .align 2 pads $0205 with $FF before the 2. In ConstantFromALabelBelow, L
// lands at $0202 after the word, so N is $0201, giving 01 02.
INSTANTIATE_TEST_SUITE_P(
    Directives, Language,
    ::testing::Values(
        Case{"ByteAliases", ".byt 1\n .db 2, \"A\"\n .BYTE 3", {1, 2, 0x41, 3}},
        Case{"WordAliases", ".dw $1234\n .addr L\nL: .word 1", {0x34, 0x12, 0x04, 0x02, 1, 0}},
        Case{"Text", ".text \"hi\"\n .ascii \"!\", 13", {0x68, 0x69, 0x21, 13}},
        Case{"TextEndingInZero", ".asciiz \"ok\"", {0x6F, 0x6B, 0}},
        Case{"ReserveZeros", ".res 3\n NOP", {0, 0, 0, 0xEA}},
        Case{"ReserveWithAFill", ".ds 2, $EA\n .fill 3, 7", {0xEA, 0xEA, 7, 7, 7}},
        Case{"ReserveNothing", ".res 0\n NOP", {0xEA}},
        Case{"AlignPads", "NOP\n .align 4\n .byte 1\n .align 2, $FF\n .byte 2", {0xEA, 0, 0, 0, 1, 0xFF, 2}},
        Case{"AlignWhereAligned", ".align 256\n NOP", {0xEA}},
        Case{"Constants", "A1 = 1\nB1 equ 2\nC1 EQU A1+B1\n .equ D1, C1*2\n .byte A1, B1, C1, D1", {1, 2, 3, 6}},
        Case{"ConstantFromALabelBelow", "N equ L-1\n .word N\nL:", {0x01, 0x02}},
        Case{"EndStopsTheSource", "NOP\n .end\n this is not read", {0xEA}},
        Case{"ReserveSizesFromAConstantAbove", "N = 2\n .res N*2, 1", {1, 1, 1, 1}}));

// In Conditionals, D is 1, so only LDA #1 of the first block is kept. In the second block the
// outer .if 0 skips its nested .if with the NOP, .elseif 0 is false, and .else gives INX. In the
// cheap-locals case, N = 5 opens a new scope, so the second @l does not clash with the first. BNE
// to itself gives offset $FE, that is -2.
INSTANTIATE_TEST_SUITE_P(
    ConstructsOfRealCode, Language,
    ::testing::Values(
        Case{"Conditionals",
             "D = 1\n .if D\n LDA #1\n .elseif D-1\n LDA #2\n .else\n LDA #3\n .endif\n"
             " .if 0\n .if 1\n NOP\n .endif\n .elseif 0\n INY\n .else\n INX\n .endif",
             {0xA9, 1, 0xE8}},
        Case{"DefinedAboveOrNot", " .ifdef D\n NOP\n .endif\nD = 1\n .ifdef D\n INX\n .endif\n .ifndef E\n INY\n .endif",
             {0xE8, 0xC8}},
        Case{"LinesLeftOutAreNotRead", " .if 0\nL: this is $$ not read\n .org $0300\n .endif\nL: JMP L",
             {0x4C, 0x00, 0x02}},
        Case{"SetChangesAValueColonEqualsDefinesOne",
             "n .set 1\n .byte n\nn .set n + 1\n .byte n\nm := 7\n .byte m, n", {1, 2, 7, 2}},
        Case{"OneCharacterStringIsAValue", " LDA #\"?\"\n .byte \"A\"+1", {0xA9, 0x3F, 0x42}},
        Case{"ExportsHaveNoEffect", "zp = $10\n .export start, later\n .exportzp zp\n .global later\n .globalzp zp\n"
                                    "start: LDA zp\nlater: RTS",
             {0xA5, 0x10, 0x60}},
        Case{"ConstantBeginsAScopeOfCheapLocals", "one: NOP\n@l: NOP\nN = 5\n@l: BNE @l\ntwo:\n@l: BNE @l",
             {0xEA, 0xEA, 0xD0, 0xFE, 0xD0, 0xFE}}));

// In FewerArgumentsLeaveTheRestEmpty, .paramcount counts the arguments given: PUT 5 gives 1, 5, 0.
// PUT 6, 7 gives 2, 6, 7. A bare PUT gives 0, 0, 0. PUT , 8 gives 2, 0, 8, so an empty leading
// argument still counts. In the nested case, WAIT 2 starts at $0205 and its label two lands at
// $0207, hence JMP 4C 07 02. Each DEX/BNE pair branches back with FD, -3.
INSTANTIATE_TEST_SUITE_P(
    Macros, Language,
    ::testing::Values(
        Case{"ParametersTakeTheArguments", ".macro MOV src, dst\n LDA src\n STA dst\n.endmacro\n MOV #1, $10\n"
                                           " MOV $10, $2000",
             {0xA9, 1, 0x85, 0x10, 0xA5, 0x10, 0x8D, 0x00, 0x20}},
        Case{"FewerArgumentsLeaveTheRestEmpty", ".macro PUT v, w\n .byte .paramcount, v+0, w+0\n.endmacro\n PUT 5\n"
                                                " PUT 6, 7\n PUT\n PUT , 8",
             {1, 5, 0, 2, 6, 7, 0, 0, 0, 2, 0, 8}},
        Case{"BracesHoldACommaInOneArgument", ".macro PUT v\n .byte v\n.endmacro\n PUT {1, 2}\n PUT (3)", {1, 2, 3}},
        Case{"ExitmacroEndsTheExpansionAndItsIfs",
             ".macro ST v\n LDA #v\n .if v\n .exitmacro\n .endif\n STA $10\n.endmacro\n ST 0\n .if 1\n ST 1\n"
             " .endif\n NOP",
             {0xA9, 0, 0x85, 0x10, 0xA9, 1, 0xEA}},
        Case{"UsingItselfUntilAnIfEndsIt", ".macro DOWN n\n .byte n\n .if n\n DOWN n-1\n .endif\n.endmacro\n DOWN 3",
             {3, 2, 1, 0}},
        Case{"MacrosUsingMacrosWithLabelsForArguments",
             ".macro WAIT n, l\n LDX #n\nl: DEX\n BNE l\n.endmacro\n.macro TWICE\n WAIT 1, one\n WAIT 2, two\n"
             ".endmacro\n TWICE\n JMP two",
             {0xA2, 1, 0xCA, 0xD0, 0xFD, 0xA2, 2, 0xCA, 0xD0, 0xFD, 0x4C, 0x07, 0x02}},
        Case{"ALabelBeforeAUseAndNamesToldApartByCase", ".macro PUT v\n .byte v\n.endmacro\nput = 9\nhere: PUT put\n"
                                                        " .word here",
             {9, 0x00, 0x02}}));

// Worked values. -7/2 gives FD (-3) and -7%2 gives FF (-1), so division truncates toward zero as C
// does. -16>>2 gives FC (-4), a sign-keeping shift. <$12FF+1 takes the low byte of $1300, which is
// 0, while (<$1234)+1 is $35. $10000*$10000+1 wraps to 1 in 32 bits. In **2 the first star is the
// current address $0200, giving $0400. (1+2)*3 stays zero page, A5 09, not indirect.
INSTANTIATE_TEST_SUITE_P(
    Expressions, Language,
    ::testing::Values(
        Case{"MultiplicationBeforeAddition", ".byte 2+3*4, (2+3)*4", {14, 20}},
        Case{"DivisionAndRemainder", ".byte 20/3, 20%3, 20 .mod 3, -7/2, -7%2", {6, 2, 2, 0xFD, 0xFF}},
        Case{"BinaryNumberBesideRemainder", ".byte %101%2, %11\n sta %0110\nL: lda %1", {1, 3, 0x85, 6, 0xA5, 1}},
        Case{"Shifts", ".byte 1<<4, $80>>3, -16>>2", {0x10, 0x10, 0xFC}},
        Case{"BitOperators", ".byte $F0&$3C, $F0|$0F, $FF^$0F, ~0&$FF", {0x30, 0xFF, 0xF0, 0xFF}},
        // As C reads them: + before <<, << before &, & before ^, ^ before |.
        Case{"PrecedenceAsInC", ".byte 1+2<<1, $10|1&3, 6^3&5, 1|2^3", {6, 0x11, 7, 1}},
        Case{"UnaryOperators", ".byte -(-5), ~~7, +3, -~0, ~-1", {5, 7, 3, 1, 0}},
        Case{"LowAndHighTakeTheWholeExpression", ".byte <$12FF+1, >$12FF+1, (<$1234)+1", {0x00, 0x13, 0x35}},
        Case{"ThirtyTwoBitsInside", ".word $123456>>8, $FFFFFFFF, $10000*$10000+1", {0x34, 0x12, 0xFF, 0xFF, 1, 0}},
        Case{"GroupingWhereNotWhollyInParentheses", "LDA (1+2)*3\n LDA (1)+2,X", {0xA5, 9, 0xB5, 3}},
        Case{"CurrentAddressTimesTwo", ".word **2", {0x00, 0x04}}));

// In CheapLocalsInTwoScopes, the final JMP @next belongs to TWO's scope, so it reaches that @next
// at $0207, not ONE's. STA a:0 is forced to the absolute form 8D 00 00. In LabelNamedLikeAForce,
// a1: is a label, not the a: prefix. Its address $0200 does not fit a zero-page operand, so LDA a1
// is absolute, AD 00 02.
INSTANTIATE_TEST_SUITE_P(
    Labels, Language,
    ::testing::Values(
        Case{"CheapLocalsInTwoScopes",
             "ONE: LDX #2\n@next: DEX\n BNE @next\nTWO: LDY #2\n@next: DEY\n BNE @next\n JMP @next",
             {0xA2, 2, 0xCA, 0xD0, 0xFD, 0xA0, 2, 0x88, 0xD0, 0xFD, 0x4C, 0x07, 0x02}},
        Case{"CheapLocalForward", "L: BEQ @out\n NOP\n@out: RTS", {0xF0, 0x01, 0xEA, 0x60}},
        Case{"ForcedAbsolute", "LDA a:$10\n LDA A:$10,X\n STA a:0", {0xAD, 0x10, 0, 0xBD, 0x10, 0, 0x8D, 0, 0}},
        Case{"ForcedZeroPageOfALaterName", "LDA z:ZP\n LDX z:ZP,Y\nZP = $20", {0xA5, 0x20, 0xB6, 0x20}},
        Case{"LabelNamedLikeAForce", "a1: LDA a1", {0xAD, 0x00, 0x02}}));


// ---- warnings: what assembles but is rarely what was meant; the bytes are those without them

struct WarningCase {
    const char* name;
    const char* source;    // whole, so that the missing .org can be shown
    const char* expected;  // every diagnostic with its notes, one line each
    // An empty vector leaves the bytes unchecked, for cases that only need their diagnostics
    // compared.
    Bytes bytes;           // from $0200 on
};
// Names the case in gtest output instead of printing its source and byte vector.
void PrintTo(const WarningCase& c, std::ostream* out) { *out << c.name; }

// Like Messages, but each diagnostic is followed by its notes, every note on its own line. This is
// the shape the expected strings below are written in.
std::string WithNotes(const zolt::AssembleResult& r)
{
    std::string all;
    for (const zolt::Diagnostic& d : r.diagnostics)
        all += zolt::FormatDiagnosticWithNotes(d) + '\n';
    return all;
}

class Warnings : public ::testing::TestWithParam<WarningCase> {};

// Warnings leave ok() true, and every diagnostic in these cases must be a warning. The bytes are
// compared only when the case gives some, which lets NotWhereNo6502HasTheZeroPageForm check just
// that nothing is reported.
TEST_P(Warnings, AreReportedAndTheBytesKept)
{
    const WarningCase& c = GetParam();
    const zolt::AssembleResult r = zolt::Assemble(c.source, "w.asm");
    EXPECT_TRUE(r.ok()) << WithNotes(r);
    EXPECT_EQ(WithNotes(r), c.expected);
    for (const zolt::Diagnostic& d : r.diagnostics)
        EXPECT_EQ(d.severity, zolt::Severity::Warning);
    if (!c.bytes.empty()) {
        EXPECT_EQ(At0200(r), c.bytes);
    }
}

// Each case also holds lines that must stay silent. In AbsoluteFormForLackOfZeroPage, STX z1 of a
// name defined below and the forced STX a:$10 are not warned. LDX $05, written in hex, and STA 5,
// a store, get no missing-hash. The .byte 2 after RTS is not reported as run-into data. LDA $0150,
// a read, and STA $0200, outside the stack page, get no stack-store warning.
INSTANTIATE_TEST_SUITE_P(
    Source, Warnings,
    ::testing::Values(
        WarningCase{"AbsoluteFormForLackOfZeroPage", " .org $0200\n STX $10\n STX z1\n STX a:$10\nz1 = 1\n",
                    "w.asm:2:2: warning: the board has no zero-page STX, so STX $10 takes the 3-byte absolute form "
                    "8E 10 00, one byte more than on a 6502; write a:$10 to choose it and silence this "
                    "[-Wabsolute-form]\n",
                    {0x8E, 0x10, 0x00, 0x8E, 0x01, 0x00, 0x8E, 0x10, 0x00}},
        WarningCase{"NotWhereNo6502HasTheZeroPageForm", " .org $0200\n LDA $10,Y\n JMP $10\n", "", {}},
        WarningCase{"DecimalAddressWhereImmediateWasMeant", " .org $0200\n LDX 5\n LDX $05\n STA 5\n CMP 10\n",
                    "w.asm:2:6: warning: LDX 5 reads the byte at address 5; did you mean #5? [-Wmissing-hash]\n"
                    "w.asm:5:6: warning: CMP 10 reads the byte at address 10; did you mean #10? [-Wmissing-hash]\n",
                    {0xA6, 5, 0xA6, 5, 0x85, 5, 0xC5, 10}},
        WarningCase{"CodeRunsOnIntoData",
                    " .org $0200\n LDA #1\nT: .byte 1\n RTS\n .byte 2\n BNE T\n .org $0208\n .word 3\n",
                    "w.asm:3:4: warning: the instruction before runs on into these bytes as if they were code; end "
                    "it with JMP, RTS or BRK, or put the data elsewhere [-Wruns-into-data]\n",
                    {0xA9, 1, 1, 0x60, 2, 0xD0, 0xFB, 0, 3, 0}},
        WarningCase{"StoreIntoTheStackPage", " .org $0200\n STA $01FF\n INC $0100\n LDA $0150\n STA $0200\n",
                    "w.asm:2:6: warning: STA writes into the stack page at $01FF, where JSR and PHA keep their "
                    "bytes; keep data elsewhere, or write it with PHA [-Wstack-store]\n"
                    "w.asm:3:6: warning: INC writes into the stack page at $0100, where JSR and PHA keep their "
                    "bytes; keep data elsewhere, or write it with PHA [-Wstack-store]\n",
                    {0x8D, 0xFF, 0x01, 0xEE, 0x00, 0x01, 0xAD, 0x50, 0x01, 0x8D, 0x00, 0x02}}));

// Each warning is silenced by its name, -Wno-all silences all, and -Werror makes them errors
// (the image is then not worth writing), as compilers' options do.
TEST(WarningOptions, SilenceAndPromote)
{
    // Each line draws one warning: STX $10 absolute-form, LDX 5 missing-hash, STA $0100
    // stack-store, and LDA #1 followed by .byte 0 runs-into-data. There is no .org before START,
    // which matters only when missing-org is turned on.
    const std::string source = "START: STX $10\n LDX 5\n .org $0300\n STA $0100\n LDA #1\n .byte 0\n";
    // Flags are given without their -W. ApplyWarningOption returns nullopt when it accepts a flag
    // and an error text otherwise. Flags apply in order, so a later one can undo an earlier one,
    // as no-all followed by a name shows below.
    const auto run = [&](std::initializer_list<const char*> flags) {
        zolt::AssembleOptions options;
        for (const char* flag : flags)
            EXPECT_EQ(zolt::ApplyWarningOption(flag, options.warnings), std::nullopt) << flag;
        return zolt::Assemble(source, "o.asm", options);
    };
    // Collects each diagnostic's option name, the one shown in brackets, in the order the
    // diagnostics were reported.
    const auto options = [](const zolt::AssembleResult& r) {
        std::vector<std::string> names;
        for (const zolt::Diagnostic& d : r.diagnostics)
            names.push_back(d.option);
        return names;
    };
    using Names = std::vector<std::string>;
    // With no flags, four warnings come out in source order; missing-org is absent because it is
    // off by default.
    EXPECT_EQ(options(run({})), (Names{"absolute-form", "missing-hash", "stack-store", "runs-into-data"}));
    EXPECT_EQ(options(run({"no-absolute-form", "no-stack-store"})), (Names{"missing-hash", "runs-into-data"}));
    EXPECT_EQ(options(run({"all"})),
              (Names{"absolute-form", "missing-org", "missing-hash", "stack-store", "runs-into-data"}));
    EXPECT_TRUE(run({"all"}).ok());
    // Off unless asked for: sources for a quick try of a few instructions often have no address.
    const zolt::AssembleResult org = run({"no-all", "missing-org"});
    ASSERT_EQ(org.diagnostics.size(), 1u) << WithNotes(org);
    EXPECT_EQ(zolt::FormatDiagnostic(org.diagnostics[0]),
              "o.asm:1:8: warning: no .org above the first bytes, so they go to $0000; the board's programs start "
              "with .org $0200 [-Wmissing-org]");

    // no-all clears everything, stack-store turns one warning back on, and error promotes it. The
    // one diagnostic becomes an error, ok() turns false, and the option shows as
    // -Werror=stack-store.
    const zolt::AssembleResult promoted = run({"no-all", "stack-store", "error"});
    ASSERT_EQ(promoted.diagnostics.size(), 1u) << WithNotes(promoted);
    EXPECT_FALSE(promoted.ok());
    EXPECT_EQ(zolt::FormatDiagnostic(promoted.diagnostics[0]),
              "o.asm:4:6: error: STA writes into the stack page at $0100, where JSR and PHA keep their bytes; keep "
              "data elsewhere, or write it with PHA [-Werror=stack-store]");

    // A fresh settings object is used because only the return value matters here. An unknown name
    // is refused with a text listing the valid names.
    zolt::WarningSettings settings;
    EXPECT_EQ(zolt::ApplyWarningOption("no-absolute", settings),
              std::optional<std::string>("unknown warning 'absolute'; the warnings are absolute-form, missing-hash, "
                                         "missing-org, runs-into-data, stack-store (with no- before a name to silence "
                                         "it), all, and error"));
}

// The absolute forms taken for lack of zero-page ones move every later address: the errors they
// cause name them, also when their warning is silenced.
TEST(WarningOptions, TheErrorsAnAbsoluteFormCausesNameIt)
{
    // With no zero-page STX or STY on the board, each of these takes three bytes instead of two.
    std::string source = " .org $0200\nTOP: STX $10\n STY $11\n";
    for (int i = 0; i < 61; ++i)  // 130 bytes back; 128 without the two absolute forms
        source += " LDA #1\n";
    source += " BNE TOP\n .org $0300\n STX $12\n .org $0302\n NOP\n";
    zolt::AssembleOptions quiet;
    // The warning is silenced, yet the expected output still holds the notes naming both absolute
    // forms, because notes on errors do not depend on the warning setting.
    ASSERT_EQ(zolt::ApplyWarningOption("no-absolute-form", quiet.warnings), std::nullopt);
    const zolt::AssembleResult r = zolt::Assemble(source, "c.asm", quiet);
    EXPECT_EQ(WithNotes(r),
              "c.asm:65:6: error: the branch target $0200 is 130 bytes back of the next instruction; a branch "
              "reaches 128 bytes back and 127 ahead\n"
              "c.asm:65:6: note: to go further, branch on the opposite condition over a jump, which reaches any "
              "address: BEQ *+5, then JMP TOP\n"
              "c.asm:2:6: note: STX $10 took the 3-byte absolute form, as the board has no zero-page STX\n"
              "c.asm:3:2: note: STY $11 took the 3-byte absolute form, as the board has no zero-page STY\n"
              "c.asm:69:2: error: the address $0302 is already taken by line 67\n"
              "c.asm:67:2: note: STX $12 took the 3-byte absolute form, as the board has no zero-page STX\n");
}

// ---- messages that give the mend

struct TeachingCase {
    const char* name;
    const char* source;    // after ".org $0200"
    const char* expected;  // the one error with its notes
};
void PrintTo(const TeachingCase& c, std::ostream* out) { *out << c.name; }

class Teaching : public ::testing::TestWithParam<TeachingCase> {};

TEST_P(Teaching, MessagesSayHowToMendIt)
{
    const TeachingCase& c = GetParam();
    const zolt::AssembleResult r = zolt::Assemble(std::string(" .org $0200\n") + c.source + "\n", "t.asm");
    EXPECT_EQ(WithNotes(r), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Source, Teaching,
    ::testing::Values(
        TeachingCase{"ErrorInAMacroIsShownAtItsUse", ".macro LD v\n LDA #v\n.endmacro\n LD\n LD $1234",
                     "t.asm:5:2: error: expected an expression\n"
                     "t.asm:3:2: note: in macro 'LD', this line reads 'LDA #' (the use gave 0 of its 1 parameter)\n"
                     "t.asm:6:5: error: the value $1234 is too large for a byte\n"
                     "t.asm:3:2: note: in macro 'LD', this line reads 'LDA #$1234'\n"},
        TeachingCase{"LabelInAMacroUsedTwice", ".macro W\nloop: DEX\n BNE loop\n.endmacro\n W\n W",
                     "t.asm:7:2: error: label 'loop' is defined again by this use of macro 'W': a label in a macro is "
                     "defined at each use; give its name as a parameter\n"
                     "t.asm:3:1: note: in macro 'W', this line reads 'loop: DEX'\n"},
        TeachingCase{"ExtraLetter", " LDAA #1", "t.asm:2:2: error: unknown instruction 'LDAA'; did you mean 'LDA'?\n"},
        TeachingCase{"Transposed", " lad #1", "t.asm:2:2: error: unknown instruction 'LAD'; did you mean 'LDA'?\n"},
        TeachingCase{"SeveralNear", " LDZ #1",
                     "t.asm:2:2: error: unknown instruction 'LDZ'; did you mean 'LDA', 'LDX' or 'LDY'?\n"},
        TeachingCase{"LabelWithoutItsColon", "LOOP DEX",
                     "t.asm:2:1: error: unknown instruction 'LOOP'; a label needs a colon after it\n"},
        TeachingCase{"RegisterInTheName", " ASLA\n DECX\n INCA",
                     "t.asm:2:2: error: unknown instruction 'ASLA'; did you mean 'ASL A'?\n"
                     "t.asm:3:2: error: unknown instruction 'DECX'; did you mean 'DEX'?\n"
                     "t.asm:4:2: error: unknown instruction 'INCA'; the board has no INC A (a 65C02 form): add 1 to "
                     "A with CLC, then ADC #1\n"},
        TeachingCase{"TransposedLabel", "WAIT: DEX\n BNE WIAT",
                     "t.asm:3:6: error: undefined label 'WIAT'; did you mean 'WAIT'?\n"},
        TeachingCase{"DirectivesWithoutTheirDot", " org $0300\n db 1\n equ N, 1\nT db 2",
                     "t.asm:2:2: error: unknown instruction 'ORG'; a directive starts with a dot: write '.org'\n"
                     "t.asm:3:2: error: unknown instruction 'DB'; a directive starts with a dot: write '.db'\n"
                     "t.asm:4:2: error: unknown instruction 'EQU'; a directive starts with a dot: write '.equ'\n"
                     "t.asm:5:1: error: unknown instruction 'T'; a label needs a colon after it and a directive a "
                     "dot before it: T: .db\n"},
        TeachingCase{"DecAloneIsThe65C02s", " DEC",
                     "t.asm:2:2: error: DEC needs an operand; it has: absolute\n"
                     "t.asm:2:2: note: DEC A is a 65C02 instruction, not a 6502 one: take 1 from A with SEC, then "
                     "SBC #1\n"},
        TeachingCase{"IncAIsThe65C02s", " INC A",
                     "t.asm:2:2: error: INC has no accumulator form on this board; it has: absolute\n"
                     "t.asm:2:2: note: INC A is a 65C02 instruction, not a 6502 one: add 1 to A with CLC, then ADC "
                     "#1\n"},
        TeachingCase{"OnlyThe6502sFormIsNamedMissing", " STX $10,Y\n STY $1234,X",
                     "t.asm:2:2: error: STX has no zero page,Y form on this board; it has: absolute\n"
                     "t.asm:3:2: error: STY has no absolute,X form, on the 6502 or on this board; it has: "
                     "absolute\n"},
        TeachingCase{"BranchOutOfReach", " BCS FAR\n .org $0300\nFAR: RTS",
                     "t.asm:2:6: error: the branch target $0300 is 254 bytes ahead of the next instruction; a "
                     "branch reaches 128 bytes back and 127 ahead\n"
                     "t.asm:2:6: note: to go further, branch on the opposite condition over a jump, which reaches "
                     "any address: BCC *+5, then JMP FAR\n"}));

// Bytes outside ASCII are only errors outside strings and comments; a string keeps them.
TEST(Scanner, BytesOutsideAsciiInStringsAndComments)
{
    // The string holds two bytes above $7F and keeps them as written. The comment after the
    // semicolon and the whole comment line below hold more such bytes and raise no error.
    const zolt::AssembleResult r =
        zolt::Assemble(" .org $0200\n .byte \"\xC3\xA9\" ; caf\xC3\xA9\n; \xFF\xFE\n", "u.asm");
    ASSERT_TRUE(r.ok()) << Messages(r);
    EXPECT_EQ(At0200(r), (Bytes{0xC3, 0xA9}));
}

// A byte-order mark is not part of the first line; LF, CRLF and a lone CR each end a line.
TEST(Scanner, ByteOrderMarkAndLineEnds)
{
    const zolt::AssembleResult r =
        zolt::Assemble("\xEF\xBB\xBF .org $0200\r NOP\r\n INX\n\r INY\r JMP NOWHERE", "crlf.asm");
    ASSERT_EQ(r.diagnostics.size(), 1u) << Messages(r);
    EXPECT_EQ(zolt::FormatDiagnostic(r.diagnostics[0]), "crlf.asm:6:6: error: undefined label 'NOWHERE'");
    const zolt::AssembleResult ok = zolt::Assemble("\xEF\xBB\xBF .org $0200\r NOP\r\n INX\n\r INY\r", "crlf.asm");
    ASSERT_TRUE(ok.ok()) << Messages(ok);
    EXPECT_EQ(At0200(ok), (Bytes{0xEA, 0xE8, 0xC8}));
    ASSERT_EQ(ok.lines.size(), 5u);
    EXPECT_EQ(ok.lines[4].statement, "INY");
}

// The tokens of a line, with what a language server needs to find the one under the cursor.
TEST(Scanner, TokensOfALineWithTheirPositions)
{
    const std::vector<zolt::Token> t = zolt::ScanLine("@l: lda #<($12+'a'),x ; \"x\"", 2, 7);
    struct Expected {
        zolt::TokenKind kind;
        int column;
        const char* text;
    };
    using K = zolt::TokenKind;
    const Expected expected[] = {
        {K::LocalName, 1, "@l"}, {K::Operator, 3, ":"},  {K::Name, 5, "lda"},    {K::Operator, 9, "#"},
        {K::Operator, 10, "<"},  {K::Operator, 11, "("}, {K::Number, 12, "$12"}, {K::Operator, 15, "+"},
        {K::Char, 16, "'a'"},    {K::Operator, 19, ")"}, {K::Operator, 20, ","}, {K::Name, 21, "x"},
        {K::Comment, 23, "; \"x\""}, {K::End, 28, ""},
    };
    ASSERT_EQ(t.size(), std::size(expected));
    for (std::size_t i = 0; i < t.size(); ++i) {
        EXPECT_EQ(t[i].kind, expected[i].kind) << i;
        EXPECT_EQ(t[i].column, expected[i].column) << i;
        EXPECT_EQ(t[i].text, expected[i].text) << i;
        // length must equal the text's size for every token, End included with 0, so a cursor
        // column can be matched against column and length alone.
        EXPECT_EQ(t[i].length, int(t[i].text.size())) << i;
        EXPECT_EQ(t[i].file, 2);
        EXPECT_EQ(t[i].line, 7);
    }
}

// ---- includes

TEST(Include, ReadsTheFileBesideTheIncluderAndPointsErrorsIntoIt)
{
    Buffers b;
    // Includes resolve beside the including file. From src/main.s, lib/io.s becomes src/lib/io.s,
    // and from there ../consts.s becomes src/consts.s.
    b.files["src/main.s"] = " .org $0200\n .include \"lib/io.s\"\n JSR OUT\n";
    b.files["src/lib/io.s"] = "OUT: STA PORT_A\n .include \"../consts.s\"\n RTS\n";
    b.files["src/consts.s"] = "N = 1\n LDA #NOPE\n";
    const zolt::AssembleResult r = AssembleWith(b, "src/main.s");
    // files lists the main file first, then each included file in the order it was read.
    EXPECT_EQ(r.files, (std::vector<std::string>{"src/main.s", "src/lib/io.s", "src/consts.s"}));
    EXPECT_EQ(b.asked, (std::vector<std::string>{"src/lib/io.s", "src/consts.s"}));
    ASSERT_EQ(r.diagnostics.size(), 1u) << Messages(r);
    // The error is reported in the included file at its own line and column, not at the include
    // line in main.s.
    EXPECT_EQ(zolt::FormatDiagnostic(r.diagnostics[0]), "src/consts.s:2:7: error: undefined label 'NOPE'");

    // The buffer is replaced and assembled again; nothing from the first run is kept between
    // calls.
    b.files["src/consts.s"] = "N = 1\n";
    const zolt::AssembleResult ok = AssembleWith(b, "src/main.s");
    ASSERT_TRUE(ok.ok()) << Messages(ok);
    // OUT's STA PORT_A fills $0200 to $0202 as 8D 01 09, RTS is $0203, and the JSR OUT that
    // follows the include lands at $0204 as 20 00 02.
    EXPECT_EQ(At0200(ok), (Bytes{0x8D, 0x01, 0x09, 0x60, 0x20, 0x00, 0x02}));
    // The listing shows each line in its file.
    const std::string listing = zolt::Listing(ok);
    EXPECT_NE(listing.find("; file src/lib/io.s\n0200: 8D 01 09     ; OUT    STA PORT_A\n"), std::string::npos)
        << listing;
    EXPECT_NE(listing.find("; file src/main.s\n0204: 20 00 02     ;        JSR OUT\n"), std::string::npos) << listing;
    EXPECT_NE(zolt::KeyingSheet(ok).find("src/lib/io.s:1"), std::string::npos) << zolt::KeyingSheet(ok);
}

// A clash names the line that wrote the address first in its own file, before, inside and after
// an include, and when the same file is included again; finding that line leaves everything else
// of the result as it was (each use recorded once, each line kept once).
TEST(Include, TakenAddressesNameTheWriterInItsFile)
{
    Buffers b;
    b.files["main.s"] = " .org $0200\n .include \"a.s\"\nHERE: NOP\n .org $0201\n NOP\n .org $0202\n JMP HERE\n"
                        " .org $0202\n .include \"a.s\"\n";
    b.files["a.s"] = "; two bytes\n LDA #1\n";
    const zolt::AssembleResult r = AssembleWith(b, "main.s");
    ASSERT_EQ(r.diagnostics.size(), 3u) << Messages(r);
    EXPECT_EQ(zolt::FormatDiagnostic(r.diagnostics[0]),
              "main.s:5:2: error: the address $0201 is already taken by line 2 of a.s");
    EXPECT_EQ(zolt::FormatDiagnostic(r.diagnostics[1]),
              "main.s:7:2: error: the address $0202 is already taken by line 3");
    EXPECT_EQ(zolt::FormatDiagnostic(r.diagnostics[2]),
              "a.s:2:2: error: the address $0202 is already taken by line 3 of main.s");
    // Nine lines of main.s plus a.s's two lines for each of its two inclusions; the clashes add no
    // duplicate lines.
    EXPECT_EQ(r.lines.size(), 9u + 2 * 2);
    const auto here = std::find_if(r.symbols.begin(), r.symbols.end(), [](const auto& s) { return s.name == "HERE"; });
    ASSERT_NE(here, r.symbols.end());
    EXPECT_EQ(here->references.size(), 1u);
    EXPECT_EQ(r.firstInstruction, std::optional<std::uint16_t>(0x0200));
    // Only the first writers' bytes are in the image. Just $0200 to $0202 come back, so the
    // clashing JMP and the second LDA leave no assembled bytes.
    EXPECT_EQ(At0200(r), (Bytes{0xA9, 0x01, 0xEA}));
}

TEST(Include, CyclesDepthAndMissingFilesAreErrorsAtTheInclude)
{
    Buffers b;
    b.files["a.s"] = " .include \"b.s\"\n";
    b.files["b.s"] = "\n .include \"a.s\"\n";
    zolt::AssembleResult r = AssembleWith(b, "a.s");
    ASSERT_EQ(r.diagnostics.size(), 1u) << Messages(r);
    EXPECT_EQ(zolt::FormatDiagnostic(r.diagnostics[0]), "b.s:2:11: error: the include goes round in a circle: a.s > b.s > a.s");
    EXPECT_EQ(r.diagnostics[0].length, 5);

    b.files.clear();
    // Twenty files each including the next. The missing f20.s is never reached, because the depth
    // limit stops the chain first.
    for (int i = 0; i < 20; ++i)
        b.files["f" + std::to_string(i) + ".s"] = " .include \"f" + std::to_string(i + 1) + ".s\"\n";
    zolt::AssembleOptions options;
    options.reader = &b;
    // With a limit of 3, the include of f3.s from f2.s is the one refused, and the chain in the
    // message ends with the file that would have passed the limit.
    options.maxIncludeDepth = 3;
    r = zolt::Assemble(b.files["f0.s"], "f0.s", options);
    ASSERT_EQ(r.diagnostics.size(), 1u) << Messages(r);
    EXPECT_EQ(zolt::FormatDiagnostic(r.diagnostics[0]),
              "f2.s:1:11: error: includes nest deeper than 3 files: f0.s > f1.s > f2.s > f3.s");

    // The first include names a file that is not there. The second gives the name without quotes
    // and is refused for its form, before any read is tried.
    b.files = {{"m.s", " .include \"gone.s\"\n .include gone.s\n"}};
    r = AssembleWith(b, "m.s");
    ASSERT_EQ(r.diagnostics.size(), 2u) << Messages(r);
    EXPECT_EQ(zolt::FormatDiagnostic(r.diagnostics[0]), "m.s:1:11: error: cannot open gone.s: No such file or directory");
    EXPECT_EQ(r.files, (std::vector<std::string>{"m.s", "gone.s"}));  // watched, to be read when it appears
    EXPECT_EQ(zolt::FormatDiagnostic(r.diagnostics[1]),
              "m.s:2:11: error: .include takes a file name in double quotes: .include \"file.s\"");
}

// From the disk: a folder and a named pipe are refused at once, without waiting for a writer.
TEST(Include, FolderAndNamedPipeOnDiskAreRefused)
{
    // The process id in the folder name keeps separate runs of this test from sharing one folder.
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("zolt-include-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir / "sub");
    // No writer ever opens this pipe, so an open for reading would wait forever. The test only
    // finishes if the assembler refuses the pipe without opening it.
    ASSERT_EQ(::mkfifo((dir / "pipe.s").c_str(), 0600), 0);
    // The temporary stream is flushed and closed at the end of the statement, before the assembler
    // reads the file.
    std::ofstream(dir / "ok.s") << "V = 5\n";
    // No main.s exists. The path only sets the folder that includes resolve in, and with no reader
    // in the options, included files come from disk.
    const std::string main = (dir / "main.s").string();
    const zolt::AssembleResult r = zolt::Assemble(
        " .include \"ok.s\"\n .include \"sub\"\n .include \"pipe.s\"\n .org $0200\n .byte V\n", main);
    // The folder is removed before the assertions, so a failed ASSERT does not leave it behind.
    std::filesystem::remove_all(dir);
    ASSERT_EQ(r.diagnostics.size(), 2u) << Messages(r);
    EXPECT_EQ(r.diagnostics[0].line, 2);
    EXPECT_EQ(r.diagnostics[1].line, 3);
    EXPECT_EQ(r.image[0x0200], 5);
}

// ---- what the result tells a language server

TEST(Result, SymbolsWithTheirKindScopeDefinitionAndUses)
{
    Buffers b;
    b.files["m.s"] = " .org $0200\nN = 3\nLOOP: LDX #N\n@next: DEX\n BNE @next\n .include \"i.s\"\n";
    b.files["i.s"] = " JMP LOOP\n";
    const zolt::AssembleResult r = AssembleWith(b, "m.s");
    ASSERT_TRUE(r.ok()) << Messages(r);
    // A missing name records a failure and returns the first symbol, so the caller still gets a
    // reference and the remaining checks run.
    const auto find = [&](const std::string& name) -> const zolt::SymbolEntry& {
        for (const zolt::SymbolEntry& s : r.symbols)
            if (s.name == name)
                return s;
        ADD_FAILURE() << name;
        return r.symbols.front();
    };
    // PORT_A is listed as predefined although neither source defines it.
    EXPECT_EQ(find("PORT_A").kind, zolt::SymbolKind::Predefined);
    const zolt::SymbolEntry& n = find("N");
    EXPECT_EQ(n.kind, zolt::SymbolKind::Constant);
    EXPECT_EQ(n.value, 3);
    EXPECT_EQ(n.references.size(), 1u);
    const zolt::SymbolEntry& loop = find("LOOP");
    EXPECT_EQ(loop.kind, zolt::SymbolKind::Label);
    // LOOP follows .org $0200 and a constant, which takes no bytes, so it is at $0200.
    EXPECT_EQ(loop.value, 0x0200);
    EXPECT_EQ(loop.definition.line, 3);
    EXPECT_EQ(loop.definition.column, 1);
    EXPECT_EQ(loop.definition.length, 4);
    ASSERT_EQ(loop.references.size(), 1u);
    EXPECT_EQ(loop.references[0].file, 1);
    EXPECT_EQ(loop.references[0].line, 1);
    EXPECT_EQ(loop.references[0].column, 6);
    EXPECT_EQ(loop.references[0].length, 4);
    const zolt::SymbolEntry& next = find("@next");
    EXPECT_EQ(next.kind, zolt::SymbolKind::CheapLocal);
    // scope is an index into r.symbols, pointing at the label that opened the cheap local's scope.
    // @next is at $0202, after the two-byte LDX #N.
    EXPECT_EQ(&r.symbols[std::size_t(next.scope)], &loop);
    EXPECT_EQ(next.value, 0x0202);
    ASSERT_EQ(next.references.size(), 1u);
    EXPECT_EQ(next.references[0].line, 5);
    EXPECT_EQ(next.references[0].column, 6);
}

// A line whose fault lies elsewhere on it still uses its names: the editor finds, renames and
// explains TABLE in a store the board lacks, and @back in a branch with a bad mnemonic beside it.
TEST(Result, NamesOnALineWithAnErrorAreStillUses)
{
    Buffers b;
    b.files["m.s"] = " .org $0200\nLOOP: LDY #0\n STA TABLE,Y\n@back: LDQ TABLE\n BNE @back\n JMP LOOP, TABLE\nTABLE: .byte 1\n";
    const zolt::AssembleResult r = AssembleWith(b, "m.s");
    ASSERT_FALSE(r.ok());
    std::map<std::string, std::vector<int>> uses;
    for (const zolt::SymbolEntry& s : r.symbols)
        for (const zolt::SourcePosition& at : s.references)
            uses[s.name].push_back(at.line * 100 + at.column);
    // TABLE counts as used on the unsupported store (3:6), beside the unknown LDQ (4:12), and as
    // the extra operand after JMP LOOP (6:12). The unknown mnemonic LDQ is not recorded as a name.
    EXPECT_EQ(uses["TABLE"], (std::vector<int>{306, 412, 612}));
    EXPECT_EQ(uses["@back"], (std::vector<int>{506}));
    EXPECT_EQ(uses["LOOP"], (std::vector<int>{606}));
    EXPECT_EQ(uses.count("LDQ"), 0u);
}

// The lines of an expansion belong to the use of the macro: the listing, the source map and an
// address taken twice name the use's line. A name is used where its text stands, once for each
// place: in an argument on the use's line, in the body on the body's line; the macro itself is
// a name with its uses.
TEST(Macro, ExpandedLinesBelongToTheUse)
{
    const std::string source = " .org $0200\n"                          // 1
                               ".macro SHOW v\n"                        // 2
                               " LDA #v\n"                              // 3
                               " STA PORT_A\n"                          // 4
                               ".endmacro\n"                            // 5
                               "here: SHOW ONE\n"                       // 6
                               " SHOW ONE+1\n"                          // 7
                               "ONE = 1\n"                              // 8
                               " .org $0202\n"                          // 9
                               " NOP\n";                                // 10
    zolt::AssembleOptions options;
    // keepPlacements asks for r.placed, one entry per line that placed bytes, with the line and
    // column of the source it belongs to.
    options.keepPlacements = true;
    const zolt::AssembleResult r = zolt::Assemble(source, "m.asm", options);
    EXPECT_EQ(Messages(r), "m.asm:10:2: error: the address $0202 is already taken by line 6\n");
    std::vector<std::pair<std::uint32_t, std::uint16_t>> placed;
    for (const zolt::PlacedLine& p : r.placed)
        placed.emplace_back(p.line, p.address);
    EXPECT_EQ(placed, (std::vector<std::pair<std::uint32_t, std::uint16_t>>{
                          {6, 0x0200}, {6, 0x0202}, {7, 0x0205}, {7, 0x0207}}));
    EXPECT_EQ(r.placed[0].column, 7);
    std::vector<std::pair<int, std::string>> lines;
    for (const zolt::SourceLine& l : r.lines)
        if (!l.bytes.empty())
            lines.emplace_back(l.line, l.statement);
    // Each expanded line is recorded at the use's line, with the argument text put in place of v.
    EXPECT_EQ(lines, (std::vector<std::pair<int, std::string>>{
                         {6, "LDA #ONE"}, {6, "STA PORT_A"}, {7, "LDA #ONE+1"}, {7, "STA PORT_A"}}));

    std::map<std::string, std::vector<std::pair<int, int>>> uses;
    for (const zolt::SymbolEntry& s : r.symbols)
        for (const zolt::SourcePosition& p : s.references)
            uses[s.name].emplace_back(p.line, p.column);
    EXPECT_EQ(uses["ONE"], (std::vector<std::pair<int, int>>{{6, 12}, {7, 7}}));
    EXPECT_EQ(uses["PORT_A"], (std::vector<std::pair<int, int>>{{4, 6}}));
    EXPECT_EQ(uses["SHOW"], (std::vector<std::pair<int, int>>{{6, 7}, {7, 2}}));
    const auto show = std::find_if(r.symbols.begin(), r.symbols.end(), [](const auto& s) { return s.name == "SHOW"; });
    ASSERT_NE(show, r.symbols.end());
    EXPECT_EQ(show->kind, zolt::SymbolKind::Macro);
    EXPECT_EQ(show->definition.line, 2);
    // The macro is a symbol of its own kind, with its definition line and its parameter names in
    // order.
    EXPECT_EQ(show->parameters, std::vector<std::string>{"v"});
}

}  // namespace
