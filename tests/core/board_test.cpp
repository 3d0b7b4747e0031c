// The board step and the batched run: what a stop path does to the machine, the texts the board
// says, and that the batched loop, which keeps the registers in local variables, ends every run
// on exactly the machine that one board step at a time gives.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bitset>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "board.h"
#include "instruction_set.h"
#include "watched_run.h"

namespace zolt {
namespace {

bool SameState(const MachineState& a, const MachineState& b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;  // MachineState has no padding bytes that vary
}

struct StopCase {
    const char* name;
    std::uint16_t at;
    std::uint8_t opcode;
    StepOutcome outcome;
    const char* message;
};
void PrintTo(const StopCase& c, std::ostream* out) { *out << c.name; }  // not its bytes, in a test's name

const StopCase kStopCases[] = {
    {"Break", 0x0205, 0x00, StepOutcome::Break, "Break instruction encountered"},
    {"Unimplemented", 0x0203, 0xFF, StepOutcome::Unimplemented, "instruction code at 0203 not implemented"},
    {"UnimplementedAtTheTop", 0xFFFF, 0x02, StepOutcome::Unimplemented, "instruction code at FFFF not implemented"},
    {"BreakAtTheTop", 0xFFFF, 0x00, StepOutcome::Break, "Break instruction encountered"},
};

class StopPaths : public ::testing::TestWithParam<StopCase> {};

// Both forms: the one step, and a batch whose last step stops.
TEST_P(StopPaths, ResetTheStackAndSayWhy)
{
    const StopCase& c = GetParam();
    for (const bool batched : {false, true}) {
        SCOPED_TRACE(batched ? "RunBoard" : "StepBoard");
        auto m = std::make_unique<MachineState>();
        const std::uint16_t start = batched ? std::uint16_t(c.at - 1) : c.at;
        m->Memory[start] = 0x48;  // PHA, run first in the batch
        m->Memory[c.at] = c.opcode;
        m->PC = start, m->S = 0x01F0, m->A = 0x12, m->X = 0x34, m->Y = 0x56, m->C = 1, m->N = 1;
        BoardStep stop;
        if (batched) {
            const BoardRun run = RunBoard(*m, 10);
            EXPECT_EQ(run.steps, 2u);
            stop = run.stop;
        } else {
            stop = StepBoard(*m);
        }
        EXPECT_EQ(stop.outcome, c.outcome);
        EXPECT_EQ(stop.address, c.at);
        EXPECT_EQ(stop.stackPointer, batched ? 0x01EF : 0x01F0);  // S as the instructions left it
        EXPECT_EQ(StopMessage(stop), c.message);
        EXPECT_EQ(m->S, kStackTop);
        EXPECT_EQ(m->PC, std::uint16_t(c.at + 1));
        EXPECT_EQ(m->A, 0x12);
        EXPECT_EQ(m->X, 0x34);
        EXPECT_EQ(m->C, 1);
        EXPECT_EQ(m->N, 1);
    }
}

INSTANTIATE_TEST_SUITE_P(Board, StopPaths, ::testing::ValuesIn(kStopCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Board, AnExecutedStepLeavesTheStackAndSaysNothing)
{
    auto m = std::make_unique<MachineState>();
    m->Memory[0x0300] = 0x48;  // $0300 PHA
    m->PC = 0x0300, m->S = 0x01FF;
    const BoardStep step = StepBoard(*m);
    EXPECT_EQ(step.outcome, StepOutcome::Executed);
    EXPECT_EQ(step.address, 0x0300);
    EXPECT_EQ(step.stackPointer, 0x01FE);
    EXPECT_EQ(m->S, 0x01FE);
    EXPECT_EQ(StopMessage(step), "");

    // A limit of nothing runs nothing; a limit reached reports where the run stands.
    const BoardRun none = RunBoard(*m, 0);
    EXPECT_EQ(none.steps, 0u);
    EXPECT_EQ(none.stop.outcome, StepOutcome::Executed);
    EXPECT_EQ(m->PC, 0x0301);
    m->Memory[0x0301] = 0x4C, m->Memory[0x0302] = 0x01, m->Memory[0x0303] = 0x03;  // $0301 JMP $0301
    const BoardRun limit = RunBoard(*m, 1000);
    EXPECT_EQ(limit.steps, 1000u);
    EXPECT_EQ(limit.stop.outcome, StepOutcome::Executed);
    EXPECT_EQ(limit.stop.address, 0x0301);
    EXPECT_EQ(limit.stop.stackPointer, 0x01FE);
}

// Random memory and registers, run a random number of steps both ways from the same machine,
// restarted at a random address after each stop. Memory is drawn mostly from the implemented
// opcodes, so that runs go on for a while, and from every byte value now and then; every opcode
// must have been the one that a step executed.
TEST(Board, TheBatchedLoopAgreesWithOneStepAtATime)
{
    std::vector<std::uint8_t> implemented;
    for (const Instruction& in : kInstructionSet)
        if (in.opcode != 0x00)
            implemented.push_back(in.opcode);
    std::bitset<256> seen;
    auto single = std::make_unique<MachineState>();
    auto batched = std::make_unique<MachineState>();
    for (std::uint32_t seed = 1; seed <= 60; ++seed) {
        SCOPED_TRACE(seed);
        std::mt19937 rng(seed);
        MachineState& m = *single;
        for (auto& byte : m.Memory)
            byte = rng() % 8 == 0 ? std::uint8_t(rng()) : implemented[rng() % implemented.size()];
        m.A = std::uint8_t(rng()), m.X = std::uint8_t(rng()), m.Y = std::uint8_t(rng());
        m.S = std::uint16_t(kStackPageFirst + std::uint8_t(rng()));
        m.PC = std::uint16_t(rng());
        m.N = rng() & 1, m.V = rng() & 1, m.B = rng() & 1, m.D = rng() & 1, m.I = rng() & 1, m.Z = rng() & 1;
        m.C = rng() & 1;
        *batched = m;

        for (int run = 0; run < 100; ++run) {
            const std::uint64_t limit = run % 10 == 0 ? rng() % 4 : rng() % 2000;
            const BoardRun got = RunBoard(*batched, limit);
            BoardRun want;
            while (want.steps < limit) {
                seen.set(m.Memory[m.PC]);
                ++want.steps;
                want.stop = StepBoard(m);
                if (want.stop.outcome != StepOutcome::Executed)
                    break;
            }
            if (want.stop.outcome == StepOutcome::Executed)
                want.stop = {StepOutcome::Executed, m.PC, m.S};
            ASSERT_EQ(got.steps, want.steps) << "run " << run;
            ASSERT_EQ(got.stop.outcome, want.stop.outcome) << "run " << run;
            ASSERT_EQ(got.stop.address, want.stop.address) << "run " << run;
            ASSERT_EQ(got.stop.stackPointer, want.stop.stackPointer) << "run " << run;
            ASSERT_TRUE(SameState(*batched, m)) << "run " << run << " after " << want.steps << " steps";
            if (got.stop.outcome != StepOutcome::Executed)
                m.PC = batched->PC = std::uint16_t(rng());
        }
    }
    EXPECT_EQ(seen.count(), 256u);
}

// The watched loop runs the instruction at PC, then stops before a watched address or opcode
// without running it, and otherwise ends as one instruction step at a time: random programs, a
// few watched addresses among them, JSR watched.
TEST(Board, TheWatchedLoopStopsBeforeWhatItWatches)
{
    std::array<bool, 256> opcodes{};
    opcodes[0x20] = true;  // JSR
    auto single = std::make_unique<MachineState>();
    auto watched = std::make_unique<MachineState>();
    std::bitset<kMemorySize> bytes;
    WrittenBytes written{bytes, 0x0901};
    int stoppedOnAddress = 0, stoppedOnOpcode = 0;
    for (std::uint32_t seed = 1; seed <= 40; ++seed) {
        SCOPED_TRACE(seed);
        std::mt19937 rng(seed);
        MachineState& m = *single;
        for (auto& byte : m.Memory)
            byte = std::uint8_t(rng());
        m.S = std::uint16_t(kStackPageFirst + std::uint8_t(rng()));
        m.PC = std::uint16_t(rng());
        *watched = m;
        std::bitset<kMemorySize> addresses;
        for (int i = 0; i < 2000; ++i)
            addresses.set(rng() % kMemorySize);
        for (int run = 0; run < 50; ++run) {
            const std::uint64_t limit = rng() % 500;
            const WatchedRun got = ExecuteInstructionsWatched(*watched, limit, addresses, opcodes, written);
            InstructionRun want;
            std::uint16_t last = m.PC;
            while (want.steps < got.run.steps) {
                last = m.PC;
                ++want.steps;
                want.outcome = ExecuteInstruction(m);
            }
            ASSERT_EQ(got.run.outcome, want.outcome) << "run " << run;
            ASSERT_TRUE(SameState(*watched, m)) << "run " << run;
            if (got.run.steps > 0) {
                ASSERT_EQ(got.lastAddress, last) << "run " << run;
            }
            // Short of the limit and of a stop path and a write to port A: a watched one is next.
            const bool early = got.run.steps < limit && got.run.outcome == StepOutcome::Executed;
            if (early && !got.wroteStopAddress) {
                ASSERT_TRUE(addresses[m.PC] || opcodes[m.Memory[m.PC]]) << "run " << run;
            }
            stoppedOnAddress += early && addresses[m.PC];
            stoppedOnOpcode += early && opcodes[m.Memory[m.PC]];
            // On from a stop path somewhere else; the next call runs a watched instruction.
            if (got.run.outcome != StepOutcome::Executed)
                m.PC = watched->PC = std::uint16_t(rng());
        }
    }
    EXPECT_GT(stoppedOnAddress, 0);
    EXPECT_GT(stoppedOnOpcode, 0);
}

// Every byte a store, a read-modify-write or a push writes is noted, and a write to the watched
// address ends the run after its step.
TEST(Board, TheWatchedLoopNotesEachByteWrittenAndStopsAfterTheWatchedWrite)
{
    MachineState m;
    const std::uint8_t program[] = {
        0xA9, 0x5A,        // LDA #$5A
        0x85, 0x10,        // STA $10
        0xA2, 0x02,        // LDX #2
        0x95, 0x20,        // STA $20,X
        0x8D, 0x00, 0x03,  // STA $0300
        0x9D, 0x00, 0x03,  // STA $0300,X
        0x8E, 0x10, 0x03,  // STX $0310
        0x8C, 0x11, 0x03,  // STY $0311
        0xEE, 0x01, 0x09,  // INC $0901
        0x48,              // PHA
        0x0E, 0x13, 0x03,  // ASL $0313
        0x00,              // BRK
    };
    std::copy(std::begin(program), std::end(program), m.Memory.begin() + 0x0200);
    m.PC = 0x0200;
    m.S = kStackTop;
    std::bitset<kMemorySize> bytes;
    WrittenBytes written{bytes, PORT_A};
    const auto noted = [&] {
        std::vector<int> at;
        for (std::size_t a = 0; a < kMemorySize; ++a)
            if (bytes[a])
                at.push_back(int(a));
        return at;
    };
    const WatchedRun first = ExecuteInstructionsWatched(m, 100, {}, {}, written);
    EXPECT_TRUE(first.wroteStopAddress);
    EXPECT_EQ(first.run.steps, 9u);
    EXPECT_EQ(first.lastAddress, 0x0214);  // the INC
    EXPECT_EQ(m.PC, 0x0217);
    EXPECT_EQ(noted(), (std::vector<int>{0x10, 0x22, 0x0300, 0x0302, 0x0310, 0x0311, 0x0901}));
    const WatchedRun rest = ExecuteInstructionsWatched(m, 100, {}, {}, written);
    EXPECT_FALSE(rest.wroteStopAddress);
    EXPECT_EQ(rest.run.outcome, StepOutcome::Break);
    EXPECT_EQ(rest.run.steps, 3u);
    EXPECT_EQ(noted(), (std::vector<int>{0x10, 0x22, 0x01FF, 0x0300, 0x0302, 0x0310, 0x0311, 0x0313, 0x0901}));
}

}  // namespace
}  // namespace zolt
