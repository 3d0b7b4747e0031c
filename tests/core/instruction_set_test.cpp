// The instruction table against the dispatch switch, opcode by opcode: which opcodes execute, how
// far each moves PC, and that each row's mnemonic names what the opcode does. The switch is the
// only place that says what an opcode does; the assembler, the disassembler and the guide read the
// table, so the two must never drift apart.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string_view>

#include "instruction_set.h"
#include "processor.h"

namespace zolt {
namespace {

bool SameState(const MachineState& a, const MachineState& b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;  // MachineState has no padding bytes that vary
}

bool LoadsPc(std::string_view mnemonic)
{
    return mnemonic == "BRK" || mnemonic == "JMP" || mnemonic == "JSR" || mnemonic == "RTS";
}

TEST(InstructionSet, RowsAreInOpcodeOrderWithTheLengthOfTheirMode)
{
    for (std::size_t i = 0; i < kInstructionSet.size(); ++i) {
        const Instruction& in = kInstructionSet[i];
        SCOPED_TRACE(in.mnemonic);
        if (i > 0) {
            EXPECT_LT(kInstructionSet[i - 1].opcode, in.opcode);
        }
        EXPECT_EQ(in.length, LengthOf(in.mode));
        EXPECT_EQ(FindInstruction(in.opcode), &in);
        EXPECT_EQ(FindInstruction(in.mnemonic, in.mode), &in);
    }
}

class Dispatch : public ::testing::Test {
protected:
    std::unique_ptr<MachineState> owned = std::make_unique<MachineState>();
    MachineState& m = *owned;

    void Place(std::uint16_t at, std::initializer_list<std::uint8_t> bytes)
    {
        m.PC = at;
        for (auto b : bytes)
            m.Memory[at++] = b;
    }
};

TEST_F(Dispatch, OpcodesOutsideTheTableStopAndOnlyMovePc)
{
    int unimplemented = 0;
    for (int op = 0; op < 256; ++op) {
        if (FindInstruction(std::uint8_t(op)))
            continue;
        ++unimplemented;
        SCOPED_TRACE(op);
        *owned = MachineState{};
        m.A = 0x12, m.X = 0x34, m.Y = 0x56, m.S = 0x01C0, m.N = m.Z = m.C = m.V = 1;
        Place(0x0203, {std::uint8_t(op), 0x11, 0x22});
        auto before = std::make_unique<MachineState>(m);
        EXPECT_EQ(ExecuteInstruction(m), StepOutcome::Unimplemented);
        EXPECT_EQ(m.PC, 0x0204);
        before->PC = 0x0204;
        EXPECT_TRUE(SameState(m, *before));
    }
    EXPECT_EQ(unimplemented, 256 - int(kInstructionSet.size()));
}

TEST_F(Dispatch, EveryRowThatDoesNotLoadPcMovesItByItsLength)
{
    for (const Instruction& in : kInstructionSet) {
        if (LoadsPc(in.mnemonic))
            continue;
        SCOPED_TRACE(in.mnemonic);
        *owned = MachineState{};
        m.S = kStackTop;
        // Each branch sees the flag it tests with the value that does not branch.
        const bool branchOnClear = in.mnemonic == "BPL" || in.mnemonic == "BCC" || in.mnemonic == "BNE";
        m.N = m.C = m.Z = branchOnClear ? 1 : 0;
        Place(0x0400, {in.opcode, 0x10, 0x20});
        EXPECT_EQ(ExecuteInstruction(m), StepOutcome::Executed);
        EXPECT_EQ(m.PC, 0x0400 + in.length);
    }
}

// What each mnemonic does, seen from outside: every row runs from two start states (all flags
// clear, all flags set) and its mnemonic's check must hold for both. A row whose mnemonic names
// another instruction, or whose mode reads a different operand, fails here.
struct Effect {
    const MachineState& before;
    const MachineState& after;
    std::uint16_t at;       // the instruction's address
    std::uint16_t ea;       // its effective address in its mode, where it has one
    std::uint8_t operand;   // the value it reads in its mode
    std::uint16_t next;     // the address after it

    bool Only(std::function<void(MachineState&)> change) const
    {
        auto expected = std::make_unique<MachineState>(before);
        expected->PC = next;
        change(*expected);
        return SameState(after, *expected);
    }
    std::uint8_t Mem() const { return after.Memory[ea]; }
    bool NZ(std::uint8_t value) const { return after.N == (value >> 7) && after.Z == (value == 0); }
};

using Check = std::function<bool(const Effect&)>;

const std::map<std::string_view, Check>& Checks()
{
    static const std::map<std::string_view, Check> checks = {
        {"LDA", [](const Effect& e) { return e.after.A == e.operand && e.NZ(e.operand); }},
        {"LDX", [](const Effect& e) { return e.after.X == e.operand && e.NZ(e.operand); }},
        {"LDY", [](const Effect& e) { return e.after.Y == e.operand && e.NZ(e.operand); }},
        {"STA", [](const Effect& e) { return e.Only([&](MachineState& s) { s.Memory[e.ea] = s.A; }); }},
        {"STX", [](const Effect& e) { return e.Only([&](MachineState& s) { s.Memory[e.ea] = s.X; }); }},
        {"STY", [](const Effect& e) { return e.Only([&](MachineState& s) { s.Memory[e.ea] = s.Y; }); }},
        {"TAX", [](const Effect& e) { return e.after.X == e.before.A && e.NZ(e.before.A); }},
        {"TAY", [](const Effect& e) { return e.after.Y == e.before.A && e.NZ(e.before.A); }},
        {"TXA", [](const Effect& e) { return e.after.A == e.before.X && e.NZ(e.before.X); }},
        {"TYA", [](const Effect& e) { return e.after.A == e.before.Y && e.NZ(e.before.Y); }},
        {"PHA", [](const Effect& e) {
             return e.Only([](MachineState& s) { s.Memory[s.S] = s.A; s.S = std::uint16_t(s.S - 1); });
         }},
        {"PLA", [](const Effect& e) {
             const std::uint8_t pulled = e.before.Memory[e.before.S + 1];
             return e.after.A == pulled && e.after.S == e.before.S + 1 && e.NZ(pulled);
         }},
        {"AND", [](const Effect& e) { return e.after.A == (e.before.A & e.operand) && e.NZ(e.after.A); }},
        {"ORA", [](const Effect& e) { return e.after.A == (e.before.A | e.operand) && e.NZ(e.after.A); }},
        {"EOR", [](const Effect& e) { return e.after.A == (e.before.A ^ e.operand) && e.NZ(e.after.A); }},
        {"ADC", [](const Effect& e) { return e.after.A == std::uint8_t(e.before.A + e.operand + e.before.C) && e.NZ(e.after.A); }},
        {"SBC", [](const Effect& e) {
             return e.after.A == std::uint8_t(e.before.A - e.operand - (1 - e.before.C)) && e.NZ(e.after.A);
         }},
        {"CMP", [](const Effect& e) { return e.after.A == e.before.A && e.after.C == (e.before.A >= e.operand) && e.after.Z == (e.before.A == e.operand); }},
        {"CPX", [](const Effect& e) { return e.after.X == e.before.X && e.after.C == (e.before.X >= e.operand) && e.after.Z == (e.before.X == e.operand); }},
        {"CPY", [](const Effect& e) { return e.after.Y == e.before.Y && e.after.C == (e.before.Y >= e.operand) && e.after.Z == (e.before.Y == e.operand); }},
        {"INC", [](const Effect& e) { return e.Mem() == std::uint8_t(e.operand + 1); }},
        {"DEC", [](const Effect& e) { return e.Mem() == std::uint8_t(e.operand - 1); }},
        {"INX", [](const Effect& e) { return e.after.X == std::uint8_t(e.before.X + 1) && e.after.Y == e.before.Y; }},
        {"INY", [](const Effect& e) { return e.after.Y == std::uint8_t(e.before.Y + 1) && e.after.X == e.before.X; }},
        {"DEX", [](const Effect& e) { return e.after.X == std::uint8_t(e.before.X - 1) && e.after.Y == e.before.Y; }},
        {"DEY", [](const Effect& e) { return e.after.Y == std::uint8_t(e.before.Y - 1) && e.after.X == e.before.X; }},
        // The shifts read A in the accumulator form and the operand otherwise.
        {"ASL", [](const Effect& e) { return e.after.C == (e.operand >> 7) && e.Mem() == std::uint8_t(e.operand << 1); }},
        {"LSR", [](const Effect& e) { return e.after.C == (e.operand & 1) && e.Mem() == (e.operand >> 1); }},
        {"ROL", [](const Effect& e) { return e.after.C == (e.operand >> 7) && e.Mem() == std::uint8_t(e.operand << 1 | e.before.C); }},
        {"ROR", [](const Effect& e) { return e.after.C == (e.operand & 1) && e.Mem() == std::uint8_t(e.operand >> 1 | e.before.C << 7); }},
        {"JMP", [](const Effect& e) { return e.after.PC == e.ea && e.after.S == e.before.S; }},
        {"JSR", [](const Effect& e) {
             return e.after.PC == e.ea && e.after.S == e.before.S - 2 &&
                    e.after.Memory[e.before.S] == std::uint8_t((e.at + 2) >> 8) &&
                    e.after.Memory[e.before.S - 1] == std::uint8_t(e.at + 2);
         }},
        {"RTS", [](const Effect& e) {
             const int ret = e.before.Memory[e.before.S + 2] << 8 | e.before.Memory[e.before.S + 1];
             return e.after.PC == std::uint16_t(ret + 1) && e.after.S == e.before.S + 2;
         }},
        {"BRK", [](const Effect& e) { return e.Only([](MachineState&) {}); }},
        {"NOP", [](const Effect& e) { return e.Only([](MachineState&) {}); }},
        {"CLC", [](const Effect& e) { return e.Only([](MachineState& s) { s.C = 0; }); }},
        {"SEC", [](const Effect& e) { return e.Only([](MachineState& s) { s.C = 1; }); }},
        {"CLI", [](const Effect& e) { return e.Only([](MachineState& s) { s.I = 0; }); }},
        {"SEI", [](const Effect& e) { return e.Only([](MachineState& s) { s.I = 1; }); }},
        {"CLV", [](const Effect& e) { return e.Only([](MachineState& s) { s.V = 0; }); }},
        {"CLD", [](const Effect& e) { return e.Only([](MachineState& s) { s.D = 0; }); }},
        {"SED", [](const Effect& e) { return e.Only([](MachineState& s) { s.D = 1; }); }},
    };
    return checks;
}

bool BranchTaken(std::string_view mnemonic, const MachineState& s)
{
    if (mnemonic == "BPL") return s.N == 0;
    if (mnemonic == "BMI") return s.N == 1;
    if (mnemonic == "BCC") return s.C == 0;
    if (mnemonic == "BCS") return s.C == 1;
    if (mnemonic == "BNE") return s.Z == 0;
    if (mnemonic == "BEQ") return s.Z == 1;
    ADD_FAILURE() << "not a branch: " << mnemonic;
    return false;
}

TEST_F(Dispatch, EveryRowDoesWhatItsMnemonicAndModeSay)
{
    constexpr std::uint16_t at = 0x0300;
    // The first operand byte: an immediate value, a zero-page address, an address's low byte and
    // a backward branch offset; A, X and Y are chosen so that AND, ORA, EOR, ADC and SBC, and the
    // three compares, all give different results from it.
    constexpr std::uint8_t kLow = 0xC3;
    for (const Instruction& in : kInstructionSet) {
        for (const std::uint8_t flags : {0, 1}) {
            SCOPED_TRACE(::testing::Message() << in.mnemonic << " " << ModeName(in.mode) << " flags " << int(flags));
            *owned = MachineState{};
            m.A = 0x5A, m.X = 0x41, m.Y = 0xD0, m.S = 0x01F0;
            m.N = m.V = m.D = m.I = m.Z = m.C = flags;
            m.Memory[0x01F1] = 0x77, m.Memory[0x01F2] = 0x12;  // what PLA and RTS pull
            Place(at, {in.opcode, kLow, 0x12});

            // Every mode's effective address holds its own value, so a row that reads the wrong
            // mode reads the wrong value.
            std::uint16_t ea = 0;
            std::uint8_t operand = 0;
            switch (in.mode) {
            case AddressingMode::Implied: break;
            case AddressingMode::Accumulator: operand = m.A; break;
            case AddressingMode::Immediate: operand = kLow; break;
            case AddressingMode::Relative: break;
            case AddressingMode::ZeroPage: ea = kLow, operand = 0x3C; break;
            case AddressingMode::ZeroPageX: ea = std::uint8_t(kLow + m.X), operand = 0x81; break;
            case AddressingMode::ZeroPageY: ea = std::uint8_t(kLow + m.Y), operand = 0x22; break;
            case AddressingMode::Absolute: ea = 0x1200 + kLow, operand = 0x3D; break;
            case AddressingMode::AbsoluteX: ea = std::uint16_t(0x1200 + kLow + m.X), operand = 0xE7; break;
            case AddressingMode::AbsoluteY: ea = std::uint16_t(0x1200 + kLow + m.Y), operand = 0x01; break;
            }
            if (ea != 0)
                m.Memory[ea] = operand;
            auto before = std::make_unique<MachineState>(m);

            const StepOutcome outcome = ExecuteInstruction(m);
            EXPECT_EQ(outcome, in.mnemonic == "BRK" ? StepOutcome::Break : StepOutcome::Executed);

            if (in.mode == AddressingMode::Relative) {
                const bool taken = BranchTaken(in.mnemonic, *before);
                EXPECT_EQ(m.PC, std::uint16_t(at + 2 + (taken ? std::int8_t(kLow) : 0)));
                continue;
            }
            const auto check = Checks().find(in.mnemonic);
            ASSERT_NE(check, Checks().end()) << "no check for " << in.mnemonic;
            // The accumulator forms of the shifts leave their result in A; point Mem() there.
            MachineState& result = m;
            if (in.mode == AddressingMode::Accumulator) {
                result.Memory[0] = result.A;
                ea = 0;
            }
            const Effect effect{*before, result, at, ea, operand, std::uint16_t(at + in.length)};
            EXPECT_TRUE(check->second(effect));
        }
    }
}

}  // namespace
}  // namespace zolt
