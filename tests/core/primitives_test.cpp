/*
 * Checks the helpers from primitives.h one at a time against a MachineState the fixture allocates.
 * Each case sets PC, S or flags, places operand bytes with Place, calls one helper, and checks
 * both its result and how far PC or S moved. The expected values pin down the wrap rules:
 * zero-page sums stay in page zero, 16-bit addresses and PC roll over past $FFFF, and the stack
 * pointer cycles within page one.
 */
#include <gtest/gtest.h>

#include <memory>

#include "primitives.h"

namespace zolt {
namespace {

class Primitives : public ::testing::Test {
protected:
    std::unique_ptr<MachineState> owned = std::make_unique<MachineState>();
    MachineState& m = *owned;

    // The address is a uint16_t, so a run of bytes that passes $FFFF continues at $0000.
    void Place(std::uint16_t at, std::initializer_list<std::uint8_t> bytes)
    {
        for (auto b : bytes)
            m.Memory[at++] = b;
    }
};

TEST_F(Primitives, Conversions)
{
    EXPECT_EQ(BoolToInt(0), 0);
    EXPECT_EQ(BoolToInt(1), 1);
    // Any nonzero value counts as true, not only 1.
    EXPECT_EQ(BoolToInt(0x80), 1);
    EXPECT_EQ(IntToBool(0), 0);
    EXPECT_EQ(IntToBool(1), 1);
    // Only exactly 1 reads as true, so 2 maps to 0.
    EXPECT_EQ(IntToBool(2), 0);
}

TEST_F(Primitives, FlagSetters)
{
    struct Case { std::uint16_t value; std::uint8_t n, z, c; };
    // In these cases N follows bit 7, and Z is set only for $0000; $0100, whose low byte is zero,
    // leaves Z clear. C is set whenever a bit above the low byte is.
    for (const Case& t : {Case{0x0000, 0, 1, 0}, Case{0x0080, 1, 0, 0}, Case{0xFF80, 1, 0, 1},
                          Case{0x0100, 0, 0, 1}, Case{0x00FF, 1, 0, 0}, Case{0xFFFF, 1, 0, 1}}) {
        SCOPED_TRACE(t.value);
        m.V = m.D = m.I = 1;
        SetNZFlags(m, t.value);
        SetCFlag(m, t.value);
        EXPECT_EQ(m.N, t.n);
        EXPECT_EQ(m.Z, t.z);
        EXPECT_EQ(m.C, t.c);
        EXPECT_EQ(m.V + m.D + m.I, 3);
    }
}

TEST_F(Primitives, ZeroPageAddressesWrapWithinPageZero)
{
    m.PC = 0x0300;
    Place(0x0301, {0x42});
    EXPECT_EQ(GetZeroPage(m), 0x0042);
    EXPECT_EQ(m.PC, 0x0301);

    m.PC = 0x0300;
    Place(0x0301, {0xF0});
    // $F0 + $20 = $110 keeps only its low byte, $10, rather than reaching page one.
    EXPECT_EQ(GetZeroPageIndexed(m, 0x20), 0x0010);
    EXPECT_EQ(m.PC, 0x0301);
}

TEST_F(Primitives, AbsoluteAddressesAreLowByteFirstAndWrapPastFFFF)
{
    struct Case { std::uint16_t pc; std::uint8_t index; std::uint16_t expected, pcAfter; };
    Place(0x0200, {0x00, 0x34, 0x12});
    Place(0xFFFF, {0x78});
    Place(0x0000, {0x56, 0x9A});
    for (const Case& t : {Case{0x0200, 0, 0x1234, 0x0202},
                          Case{0xFFFE, 0, 0x5678, 0x0000},   // low at $FFFF, high at $0000
                          Case{0xFFFF, 0, 0x9A56, 0x0001},   // reads $0000 and $0001
                          Case{0x0200, 0x20, 0x1254, 0x0202}}) {
        SCOPED_TRACE(t.pc);
        m.PC = t.pc;
        EXPECT_EQ(t.index ? GetAbsoluteIndexed(m, t.index) : GetAbsolute(m), t.expected);
        EXPECT_EQ(m.PC, t.pcAfter);
    }
    // $FFF0 + $20 = $10010, which rolls over to $0010.
    Place(0x0201, {0xF0, 0xFF});
    m.PC = 0x0200;
    EXPECT_EQ(GetAbsoluteIndexed(m, 0x20), 0x0010);
}

TEST_F(Primitives, BranchTargetIsRelativeToTheNextInstruction)
{
    struct Case { std::uint16_t pc; std::uint8_t offset; std::uint16_t target; };
    // Target = PC + 2 + signed offset. $FE is -2, so the branch returns to $0200. $80 is -128, so
    // $0202 - 128 = $0182. $FFF2 + $20 rolls over to $0012, and $0002 - 128 rolls under to $FF82.
    for (const Case& t : {Case{0x0200, 0x05, 0x0207}, Case{0x0200, 0xFE, 0x0200},
                          Case{0x0200, 0x80, 0x0182}, Case{0x0200, 0x7F, 0x0281},
                          Case{0xFFF0, 0x20, 0x0012}, Case{0x0000, 0x80, 0xFF82}}) {
        SCOPED_TRACE(t.pc * 256 + t.offset);
        m.PC = t.pc;
        m.Memory[std::uint16_t(t.pc + 1)] = t.offset;
        EXPECT_EQ(GetBranch(m), t.target);
        EXPECT_EQ(m.PC, std::uint16_t(t.pc + 2));
    }
}

TEST_F(Primitives, RotatesGoThroughTheCarry)
{
    struct Case { bool left; std::uint8_t value, carryIn, result, carryOut; };
    // The carry enters the vacated bit and the bit shifted out becomes the carry: ROL of $01 with
    // C=1 gives $03, and ROR of $01 with C=1 gives $80 with C=1.
    for (const Case& t : {Case{true, 0x80, 0, 0x00, 1}, Case{true, 0x01, 1, 0x03, 0},
                          Case{true, 0xFF, 1, 0xFF, 1}, Case{false, 0x01, 1, 0x80, 1},
                          Case{false, 0x02, 0, 0x01, 0}, Case{false, 0xFF, 0, 0x7F, 1}}) {
        SCOPED_TRACE(::testing::Message() << t.left << " " << int(t.value) << " " << int(t.carryIn));
        m.C = t.carryIn;
        m.N = m.Z = 0;
        EXPECT_EQ(t.left ? RotateLeft(m, t.value) : RotateRight(m, t.value), t.result);
        EXPECT_EQ(m.C, t.carryOut);
        EXPECT_EQ(m.N + m.Z, 0);  // the caller sets N and Z
    }
}

TEST_F(Primitives, StackWrapsWithinItsPageBothWays)
{
    // S holds the full address of the next free byte in page one. A push writes there and then
    // moves down, and from $0100 it moves to $01FF.
    m.S = 0x01FF;
    PushByteToStack(m, 0x11);
    EXPECT_EQ(m.Memory[0x01FF], 0x11);
    EXPECT_EQ(m.S, 0x01FE);

    m.S = 0x0100;
    PushByteToStack(m, 0x22);
    EXPECT_EQ(m.Memory[0x0100], 0x22);
    EXPECT_EQ(m.S, 0x01FF);

    // A pop moves S up first and then reads, so from $01FE it reads the $11 pushed at $01FF.
    m.S = 0x01FE;
    EXPECT_EQ(PopByteFromStack(m), 0x11);
    EXPECT_EQ(m.S, 0x01FF);

    EXPECT_EQ(PopByteFromStack(m), 0x22);  // from $01FF up to $0100
    EXPECT_EQ(m.S, 0x0100);
}

TEST_F(Primitives, TheTwoHundredFiftySeventhPushOverwritesTheOldest)
{
    m.S = 0x01FF;
    PushByteToStack(m, 0xAA);  // the oldest byte, at $01FF
    // The first push plus these 255 makes 256, one per byte of page one, which brings S back round
    // to $01FF.
    for (int i = 0; i < 255; ++i)
        PushByteToStack(m, 0x00);
    EXPECT_EQ(m.S, 0x01FF);
    PushByteToStack(m, 0x55);
    EXPECT_EQ(m.Memory[0x01FF], 0x55);
    EXPECT_EQ(m.S, 0x01FE);
}

}  // namespace
}  // namespace zolt
