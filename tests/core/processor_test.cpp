/*
 * Runs single instructions through ExecuteInstruction against a heap-held MachineState and checks
 * registers, flags, memory and PC afterwards. Each test sets up registers, then places a short
 * program with Load, which also points PC at its first byte. It advances with Step, which returns
 * the StepOutcome, or with Run, which requires every step to execute. SetUp starts S at kStackTop,
 * which the JSR and PHA/PLA expectations show to be $01FF. SameState compares whole states, so the
 * BRK and NOP tests can prove that nothing but PC changed.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "instruction_set.h"
#include "processor.h"

namespace zolt {
namespace {

bool SameState(const MachineState& a, const MachineState& b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;  // MachineState has no padding bytes that vary
}

class Processor : public ::testing::Test {
protected:
    std::unique_ptr<MachineState> owned = std::make_unique<MachineState>();
    MachineState& m = *owned;

    void SetUp() override { m.S = kStackTop; }

    // Places a program at `at`, points PC at it.
    void Load(std::uint16_t at, std::initializer_list<std::uint8_t> bytes)
    {
        m.PC = at;
        for (auto b : bytes)
            m.Memory[at++] = b;
    }

    StepOutcome Step() { return ExecuteInstruction(m); }

    // ASSERT_EQ in a void helper returns from Run, not from the test, so after a failed step the
    // caller's later checks still run and report.
    void Run(int steps)
    {
        for (int i = 0; i < steps; ++i)
            ASSERT_EQ(Step(), StepOutcome::Executed) << "step " << i;
    }
};

TEST_F(Processor, BreakStopsPushesNothingAndMovesPcPastItself)
{
    // Nonzero A, a set C and a stack pointer below the top would reveal any push or flag change
    // BRK made.
    m.A = 0x42, m.S = 0x01F0, m.C = 1;
    Load(0x0205, {0x00, 0xEA});
    auto before = std::make_unique<MachineState>(m);
    EXPECT_EQ(Step(), StepOutcome::Break);
    // PC moves one byte, onto the NOP that follows.
    EXPECT_EQ(m.PC, 0x0206);
    // With PC brought in line, any other difference fails SameState.
    before->PC = 0x0206;
    EXPECT_TRUE(SameState(m, *before));
}

TEST_F(Processor, LoadsAndTransfersSetNAndZFromTheValue)
{
    // Each program leaves the value $00, $80 or $41 in the register the opcode loads, by a mode of
    // its own; the operand bytes point at $10 (zero page) or $1010 (absolute), X = Y = 1.
    struct Case { std::uint8_t op; std::uint8_t MachineState::*reg; };
    const Case cases[] = {
        {0xA9, &MachineState::A}, {0xA5, &MachineState::A}, {0xB5, &MachineState::A},
        {0xAD, &MachineState::A}, {0xBD, &MachineState::A}, {0xB9, &MachineState::A},
        {0xA2, &MachineState::X}, {0xA6, &MachineState::X}, {0xB6, &MachineState::X},
        {0xAE, &MachineState::X}, {0xBE, &MachineState::X}, {0xA0, &MachineState::Y},
        {0xA4, &MachineState::Y}, {0xB4, &MachineState::Y}, {0xAC, &MachineState::Y},
        {0xBC, &MachineState::Y},
    };
    for (const Case& c : cases) {
        for (std::uint8_t value : {0x00, 0x80, 0x41}) {
            SCOPED_TRACE(::testing::Message() << int(c.op) << " value " << int(value));
            *owned = MachineState{};
            // X = Y = 1 makes every indexed form read one byte past its base, so a load that
            // ignored the index would miss the value.
            m.X = m.Y = 1;
            m.N = m.Z = std::uint8_t(value == 0x41);  // stale flags the load must overwrite
            const bool indexed = c.op == 0xB5 || c.op == 0xBD || c.op == 0xB9 || c.op == 0xB6 ||
                                 c.op == 0xBE || c.op == 0xB4 || c.op == 0xBC;
            const bool immediate = c.op == 0xA9 || c.op == 0xA2 || c.op == 0xA0;
            const bool absolute = FindInstruction(c.op)->length == 3;
            // For example, LDA $1010,X ($BD) reads $1011 and LDX $10,Y ($B6) reads $0011.
            // Immediate forms take the value from the second byte instead.
            const std::uint16_t ea = std::uint16_t((absolute ? 0x1010 : 0x10) + (indexed ? 1 : 0));
            // The bytes $10, $10 form the little-endian address $1010 for three-byte forms;
            // two-byte forms stop before the third byte.
            Load(0x0300, {c.op, immediate ? value : std::uint8_t(0x10), 0x10});
            m.Memory[ea] = value;
            ASSERT_EQ(Step(), StepOutcome::Executed);
            EXPECT_EQ(m.*c.reg, value);
            EXPECT_EQ(m.Z, value == 0 ? 1 : 0);
            EXPECT_EQ(m.N, value == 0x80 ? 1 : 0);
        }
    }

    // Transfers and PLA: the same flag rule from the value moved.
    struct Transfer { std::uint8_t op; std::uint8_t MachineState::*from, MachineState::*to; };
    for (const Transfer& t : {Transfer{0xAA, &MachineState::A, &MachineState::X},
                              Transfer{0xA8, &MachineState::A, &MachineState::Y},
                              Transfer{0x8A, &MachineState::X, &MachineState::A},
                              Transfer{0x98, &MachineState::Y, &MachineState::A}}) {
        SCOPED_TRACE(int(t.op));
        // The state carries over from the loads, so only the source register is set; $80 must set
        // N and clear Z for the destination.
        m.*t.from = 0x80;
        Load(0x0300, {t.op});
        ASSERT_EQ(Step(), StepOutcome::Executed);
        EXPECT_EQ(m.*t.to, 0x80);
        EXPECT_EQ(m.N, 1);
        EXPECT_EQ(m.Z, 0);
    }
}

TEST_F(Processor, AddAndSubtractAreBinaryWithCarryAndNeverTouchV)
{
    struct Case { std::uint8_t op, a, operand, carryIn, result, carry, n, z; };
    // SBC subtracts the inverted carry: $05 - $03 gives $02 with C=1 and $01 with C=0. C comes out
    // clear only on a borrow, as in $03 - $05 = $FE.
    const Case cases[] = {
        {0x69, 0xFF, 0x01, 0, 0x00, 1, 0, 1},  // ADC
        {0x69, 0x7F, 0x01, 0, 0x80, 0, 1, 0},  // signed overflow: V stays as it was
        {0x69, 0xFF, 0xFF, 1, 0xFF, 1, 1, 0},
        {0x69, 0x09, 0x01, 0, 0x0A, 0, 0, 0},  // no decimal adjust
        {0xE9, 0x05, 0x03, 1, 0x02, 1, 0, 0},  // SBC
        {0xE9, 0x05, 0x03, 0, 0x01, 1, 0, 0},
        {0xE9, 0x03, 0x05, 1, 0xFE, 0, 1, 0},
        {0xE9, 0x00, 0x00, 0, 0xFF, 0, 1, 0},
        {0xE9, 0x10, 0x01, 1, 0x0F, 1, 0, 0},  // no decimal adjust
    };
    for (const Case& c : cases) {
        // Every case runs with D and V both clear and set, so the result must not depend on D, and
        // V must come out as it went in.
        for (std::uint8_t decimal : {0, 1}) {
            for (std::uint8_t overflow : {0, 1}) {
                SCOPED_TRACE(::testing::Message() << int(c.op) << " " << int(c.a) << " " << int(c.operand)
                                                  << " C" << int(c.carryIn) << " D" << int(decimal));
                m.A = c.a, m.C = c.carryIn, m.D = decimal, m.V = overflow;
                // All cases use the immediate forms, so the operand is the second byte.
                Load(0x0300, {c.op, c.operand});
                ASSERT_EQ(Step(), StepOutcome::Executed);
                EXPECT_EQ(m.A, c.result);
                EXPECT_EQ(m.C, c.carry);
                EXPECT_EQ(m.N, c.n);
                EXPECT_EQ(m.Z, c.z);
                EXPECT_EQ(m.V, overflow);
                EXPECT_EQ(m.D, decimal);
            }
        }
    }
}

TEST_F(Processor, AdcReadsItsOperandInEveryMode)
{
    // The three adds read $10, $20 and $40 with no carry between them: $01 + $10 + $20 + $40 =
    // $71.
    m.X = 0x05;
    m.Memory[0x0020] = 0x10;  // zero page
    m.Memory[0x0025] = 0x20;  // zero page,X
    m.Memory[0x1234] = 0x40;  // absolute
    m.A = 0x01, m.C = 0;
    Load(0x0300, {0x65, 0x20,          // ADC $20
                  0x75, 0x20,          // ADC $20,X
                  0x6D, 0x34, 0x12});  // ADC $1234
    Run(3);
    EXPECT_EQ(m.A, 0x71);
}

TEST_F(Processor, ComparesSetFlagsAndKeepBothOperands)
{
    struct Case { std::uint8_t op, reg, operand, n, z, c; };
    // C is set when the register is at least the operand, Z when they are equal, and N from bit 7
    // of the difference. $00 - $FF leaves $01, so N is clear; $80 - $00 leaves $80, so N is set.
    const Case cases[] = {
        {0xC9, 0x10, 0x10, 0, 1, 1}, {0xC9, 0x10, 0x20, 1, 0, 0}, {0xC9, 0x10, 0x05, 0, 0, 1},
        {0xC9, 0x00, 0xFF, 0, 0, 0}, {0xE0, 0x80, 0x00, 1, 0, 1}, {0xC0, 0x01, 0x02, 1, 0, 0},
        {0xC5, 0x10, 0x10, 0, 1, 1}, {0xCD, 0x10, 0x10, 0, 1, 1}, {0xCD, 0x10, 0x20, 1, 0, 0},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(::testing::Message() << int(t.op) << " " << int(t.reg) << " " << int(t.operand));
        // CPX ($E0) and CPY ($C0) compare X and Y; the rest compare A.
        std::uint8_t& reg = t.op == 0xE0 ? m.X : t.op == 0xC0 ? m.Y : m.A;
        reg = t.reg;
        m.Memory[0x0044] = m.Memory[0x1244] = t.operand;
        // For the zero-page and absolute compares, the operand bytes $44, $12 address $44 or
        // $1244, both filled above; immediate forms carry the value itself.
        Load(0x0300, {t.op, t.op == 0xC5 || t.op == 0xCD ? std::uint8_t(0x44) : t.operand, 0x12});
        ASSERT_EQ(Step(), StepOutcome::Executed);
        EXPECT_EQ(reg, t.reg);
        EXPECT_EQ(m.N, t.n);
        EXPECT_EQ(m.Z, t.z);
        EXPECT_EQ(m.C, t.c);
    }
}

TEST_F(Processor, ReadModifyWriteInstructions)
{
    struct Case { std::uint8_t op; std::uint8_t value, carryIn, result, n, z, c; };
    // Memory operand at $0040 (zero page) or $1240 (absolute); accumulator forms work on A.
    const Case cases[] = {
        {0xCE, 0x01, 0, 0x00, 0, 1, 0}, {0xCE, 0x00, 0, 0xFF, 1, 0, 0},  // DEC abs
        {0xEE, 0xFF, 1, 0x00, 0, 1, 1}, {0xEE, 0x7F, 0, 0x80, 1, 0, 0},  // INC abs (C untouched)
        {0x0A, 0x81, 0, 0x02, 0, 0, 1}, {0x06, 0x40, 1, 0x80, 1, 0, 0},  // ASL A, zp
        {0x0E, 0x80, 0, 0x00, 0, 1, 1},                                  // ASL abs
        {0x4A, 0x01, 0, 0x00, 0, 1, 1}, {0x4E, 0xFE, 1, 0x7F, 0, 0, 0},  // LSR A, abs
        {0x2A, 0x80, 1, 0x01, 0, 0, 1}, {0x26, 0x40, 0, 0x80, 1, 0, 0},  // ROL A, zp
        {0x2E, 0x00, 1, 0x01, 0, 0, 0},                                  // ROL abs
        {0x6A, 0x01, 0, 0x00, 0, 1, 1}, {0x6E, 0x02, 1, 0x81, 1, 0, 0},  // ROR A, abs
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(::testing::Message() << int(t.op) << " " << int(t.value));
        // Instruction length picks the target: one byte works on A, two on zero-page $0040, and
        // three on absolute $1240, which the shared operand bytes $40, $12 address.
        const int length = FindInstruction(t.op)->length;
        std::uint8_t& target = length == 1 ? m.A : length == 2 ? m.Memory[0x0040] : m.Memory[0x1240];
        target = t.value;
        // The carry goes in for ROL and ROR. For INC and DEC the expected C equals the carry in,
        // showing they leave it alone.
        m.C = t.carryIn;
        Load(0x0300, {t.op, 0x40, 0x12});
        ASSERT_EQ(Step(), StepOutcome::Executed);
        EXPECT_EQ(target, t.result);
        EXPECT_EQ(m.N, t.n);
        EXPECT_EQ(m.Z, t.z);
        EXPECT_EQ(m.C, t.c);
    }
}

TEST_F(Processor, RegisterIncrementsWrap)
{
    // INX rolls $FF to $00 and sets Z; DEY rolls $00 to $FF, setting N and clearing that Z.
    m.X = 0xFF, m.Y = 0x00;
    Load(0x0300, {0xE8,    // INX
                  0x88});  // DEY
    Run(1);
    EXPECT_EQ(m.X, 0x00);
    EXPECT_EQ(m.Z, 1);
    Run(1);
    EXPECT_EQ(m.Y, 0xFF);
    EXPECT_EQ(m.N, 1);
    EXPECT_EQ(m.Z, 0);
}

TEST_F(Processor, StoresWriteAnyAddressTheRomAndPortIncluded)
{
    m.A = 0xFF, m.X = 0x01, m.Y = 0x55;
    // Z is set beforehand so a store that touched flags would show.
    m.Z = 1;
    Load(0x0300, {0x8D, 0x01, 0x09,   // STA $0901
                  0x9D, 0xFF, 0xF7,   // STA $F7FF,X -> $F800
                  0x8C, 0xFF, 0xFF,   // STY $FFFF
                  0x8E, 0x40, 0x00,   // STX $0040
                  0x95, 0xFF,         // STA $FF,X -> $00 (wraps in page zero)
                  0x85, 0x41});       // STA $41
    Run(6);
    // PORT_A is checked for the $FF that the store to $0901 put there.
    EXPECT_EQ(m.Memory[PORT_A], 0xFF);
    EXPECT_EQ(m.Memory[0xF800], 0xFF);
    EXPECT_EQ(m.Memory[0xFFFF], 0x55);
    EXPECT_EQ(m.Memory[0x0040], 0x01);
    EXPECT_EQ(m.Memory[0x0000], 0xFF);
    EXPECT_EQ(m.Memory[0x0041], 0xFF);
    EXPECT_EQ(m.Memory[0x0100], 0x00);  // STA $FF,X did not carry into page one
    EXPECT_EQ(m.Z, 1);                  // stores change no flag
}

TEST_F(Processor, LogicCombinesIntoA)
{
    m.Memory[0x0010] = 0x0F;
    m.Memory[0x1234] = 0xF0;
    m.A = 0xCC;
    Load(0x0300, {0x29, 0xF0,         // AND #$F0   -> C0
                  0x05, 0x10,         // ORA $10    -> CF
                  0x4D, 0x34, 0x12,   // EOR $1234  -> 3F
                  0x2D, 0x34, 0x12,   // AND $1234  -> 30
                  0x49, 0x30,         // EOR #$30   -> 00
                  0x09, 0x80,         // ORA #$80   -> 80
                  0x0D, 0x34, 0x12}); // ORA $1234  -> F0
    const std::uint8_t expected[] = {0xC0, 0xCF, 0x3F, 0x30, 0x00, 0x80, 0xF0};
    for (std::uint8_t a : expected) {
        Run(1);
        EXPECT_EQ(m.A, a);
        // Z is compared with the boolean a == 0, and N with bit 7 of the expected value.
        EXPECT_EQ(m.Z, a == 0);
        EXPECT_EQ(m.N, a >> 7);
    }
}

TEST_F(Processor, BranchesFollowTheirFlag)
{
    struct Case { std::uint8_t op; std::uint8_t MachineState::*flag; std::uint8_t takenWhen; };
    // Opcodes $10, $30, $90, $B0, $D0 and $F0 are BPL, BMI, BCC, BCS, BNE and BEQ; each branches
    // when its flag equals takenWhen.
    for (const Case& t : {Case{0x10, &MachineState::N, 0}, Case{0x30, &MachineState::N, 1},
                          Case{0x90, &MachineState::C, 0}, Case{0xB0, &MachineState::C, 1},
                          Case{0xD0, &MachineState::Z, 0}, Case{0xF0, &MachineState::Z, 1}}) {
        for (std::uint8_t value : {0, 1}) {
            SCOPED_TRACE(::testing::Message() << int(t.op) << " flag " << int(value));
            m.*t.flag = value;
            Load(0x0200, {t.op, 0xFE});  // a branch to itself
            ASSERT_EQ(Step(), StepOutcome::Executed);
            // When taken, the -2 offset lands back on the branch at $0200; when not taken, PC is
            // past the two-byte instruction.
            EXPECT_EQ(m.PC, value == t.takenWhen ? 0x0200 : 0x0202);
        }
    }
}

TEST_F(Processor, JsrPushesItsLastByteAndRtsResumesAfterIt)
{
    // JSR pushes the address of its own last byte, $0302, high byte first, so $03 goes to $01FF
    // and $02 to $01FE. RTS pops it and adds one, giving $0303.
    Load(0x0300, {0x20, 0x00, 0x04});  // JSR $0400
    m.Memory[0x0400] = 0x60;           // RTS
    Run(1);
    EXPECT_EQ(m.PC, 0x0400);
    EXPECT_EQ(m.S, 0x01FD);
    EXPECT_EQ(m.Memory[0x01FF], 0x03);
    EXPECT_EQ(m.Memory[0x01FE], 0x02);
    Run(1);
    EXPECT_EQ(m.PC, 0x0303);
    EXPECT_EQ(m.S, 0x01FF);

    // The return address crosses a page: $02FE + 2 = $0300.
    Load(0x02FE, {0x20, 0x00, 0x04});
    Run(1);
    EXPECT_EQ(m.Memory[0x01FF], 0x03);
    EXPECT_EQ(m.Memory[0x01FE], 0x00);
    Run(1);
    EXPECT_EQ(m.PC, 0x0301);
}

TEST_F(Processor, JsrAndRtsWrapTheStackAndThePc)
{
    m.S = 0x0100;  // the pushes wrap from $0100 to $01FF
    // The pushed address is $FFFD + 2 = $FFFF. Its high byte goes to $0100 and its low byte, after
    // the wrap, to $01FF.
    Load(0xFFFD, {0x20, 0x00, 0x05});  // JSR $0500 straddling $FFFF
    m.Memory[0x0500] = 0x60;
    Run(1);
    EXPECT_EQ(m.Memory[0x0100], 0xFF);
    EXPECT_EQ(m.Memory[0x01FF], 0xFF);
    EXPECT_EQ(m.S, 0x01FE);
    Run(1);
    EXPECT_EQ(m.PC, 0x0000);  // $FFFF + 1
    EXPECT_EQ(m.S, 0x0100);
}

TEST_F(Processor, JmpAndPushPull)
{
    m.A = 0x80;
    Load(0x0300, {0x48,               // PHA
                  0xA9, 0x01,         // LDA #$01
                  0x68,               // PLA
                  0x4C, 0x00, 0x03}); // JMP $0300
    // PLA brings back $80 over the $01 that LDA put in A, and sets N from it. S returns to $01FF
    // after one push and one pop.
    Run(3);
    EXPECT_EQ(m.A, 0x80);
    EXPECT_EQ(m.S, 0x01FF);
    EXPECT_EQ(m.N, 1);
    EXPECT_EQ(m.Z, 0);
    Run(1);
    EXPECT_EQ(m.PC, 0x0300);
}

TEST_F(Processor, FlagInstructions)
{
    // V starts set so CLV has something to clear.
    m.V = 1;
    Load(0x0300, {0x38, 0x78, 0xF8, 0xB8});  // SEC SEI SED CLV
    Run(4);
    EXPECT_EQ(m.C + m.I + m.D, 3);
    EXPECT_EQ(m.V, 0);
    Load(0x0300, {0x18, 0x58, 0xD8});  // CLC CLI CLD
    Run(3);
    EXPECT_EQ(m.C + m.I + m.D, 0);
    // None of the flag instructions sets B.
    EXPECT_EQ(m.B, 0);
}

TEST_F(Processor, NopChangesNothingButPc)
{
    // A and N are nonzero, so a NOP that cleared them would differ.
    m.A = 1, m.N = 1;
    Load(0x0300, {0xEA});
    auto before = std::make_unique<MachineState>(m);
    Run(1);
    before->PC = 0x0301;
    EXPECT_TRUE(SameState(m, *before));
}

TEST_F(Processor, AnInstructionStraddlingFFFFTakesItsOperandFromPageZero)
{
    m.Memory[0x1234] = 0x99;
    // An instruction's bytes follow PC with 16-bit wrap, so the operand spans $FFFF and $0000 and
    // PC ends at $0001.
    Load(0xFFFE, {0xAD, 0x34});  // LDA $1234: low byte at $FFFF ...
    m.Memory[0x0000] = 0x12;     // ... high byte at $0000
    Run(1);
    EXPECT_EQ(m.A, 0x99);
    EXPECT_EQ(m.PC, 0x0001);

    Load(0xFFFF, {0xA9});  // LDA #$12 with its operand at $0000
    Run(1);
    EXPECT_EQ(m.A, 0x12);
    EXPECT_EQ(m.PC, 0x0001);
}

}  // namespace
}  // namespace zolt
