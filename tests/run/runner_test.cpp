// The run loop and its texts, on programs placed straight into memory.
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "runner.h"
#include "trace.h"

namespace zolt::run {
namespace {

class Runner : public ::testing::Test {
protected:
    // The machine lives on the heap through owned, and m is a reference to it; owned is declared
    // first, so it is built before m binds to it.
    std::unique_ptr<MachineState> owned = std::make_unique<MachineState>();
    MachineState& m = *owned;

    // Writes the bytes one after another from at; at is a uint16_t, so a program loaded near $FFFF
    // carries on at $0000.
    void Load(std::uint16_t at, std::initializer_list<std::uint8_t> bytes)
    {
        for (auto b : bytes)
            m.Memory[at++] = b;
    }
};

// How each way of stopping leaves the machine, and what the runner says about it.
struct StopCase {
    const char* name;
    // Each pair is a start address and the bytes written from it, so code and a subroutine can sit
    // apart.
    std::vector<std::pair<std::uint16_t, std::vector<std::uint8_t>>> program;
    // The step budget handed to run::Run; 0 allows no step at all.
    std::uint64_t maxSteps;
    StopReason reason;
    std::uint64_t steps;
    // The count of bytes left on the stack that the result reports, taken before the stop path
    // puts S back at $01FF.
    int stackLeft;
    const char* text;
    const char* state;
    // The step number on which S went round its page; 0 in every case whose stack stays within it,
    // since steps count from 1.
    std::uint64_t stackWrapStep = 0;
};

// Worked counts: in StepLimitInALoop, seven steps run INX, JMP three times and a last INX, leaving
// X=04 and PC=0201. In PushesRoundThePage each loop pass is PHA, DEX, BNE, so push k falls on step
// 3k-1; the 256th is step 767, and 1 + 768 + the BRK gives 770 steps. In Unimplemented the unknown
// byte still counts as the third step and moves PC past it to $0204.
const StopCase kStops[] = {
    {"BreakAtOnce", {{0x0200, {0x00}}}, 100, StopReason::Break, 1, 0, "Break instruction encountered",
     "PC=0201 A=00 X=00 Y=00 S=01FF NVBDIZC=0000000"},
    // The break comes inside a subroutine: the stop path's panel reset puts S back at $01FF.
    {"BreakInsideSubroutineResetsS",
     {{0x0200, {0x20, 0x00, 0x03}},  // $0200 JSR $0300
      {0x0300, {0xA9, 0x80,          // $0300 LDA #$80
                0x00}}},             // $0302 BRK
     100, StopReason::Break, 3, 2, "Break instruction encountered", "PC=0303 A=80 X=00 Y=00 S=01FF NVBDIZC=1000000"},
    {"Unimplemented",
     {{0x0200, {0xA2, 0x05,           // $0200 LDX #$05
                0x48,                 // $0202 PHA
                0xFF}}},              // $0203 not an instruction of the board
     100, StopReason::Unimplemented, 3, 1, "instruction code at 0203 not implemented",
     "PC=0204 A=00 X=05 Y=00 S=01FF NVBDIZC=0000000"},
    {"StepLimitInALoop", {{0x0200, {0xE8, 0x4C, 0x00, 0x02}}},  // INX; JMP $0200
     7, StopReason::StepLimit, 7, 0, "Step limit of 7 steps reached", "PC=0201 A=00 X=04 Y=00 S=01FF NVBDIZC=0000000"},
    {"NoStepsAtAll", {{0x0200, {0x00}}}, 0, StopReason::StepLimit, 0, 0, "Step limit of 0 steps reached",
     "PC=0200 A=00 X=00 Y=00 S=01FF NVBDIZC=0000000"},
    // A break on the last step allowed is still a break.
    {"BreakOnTheLastStep", {{0x0200, {0xEA, 0x00}}}, 2, StopReason::Break, 2, 0, "Break instruction encountered",
     "PC=0202 A=00 X=00 Y=00 S=01FF NVBDIZC=0000000"},
    // The 256th push takes S from $0100 round to $01FF: the count of bytes left reads 0 again.
    {"PushesRoundThePage",
     {{0x0200, {0xA2, 0x00,           // $0200 LDX #$00
                0x48,                 // $0202 PHA
                0xCA,                 // $0203 DEX
                0xD0, 0xFC,           // $0204 BNE $0202
                0x00}}},              // $0206 BRK
     1000, StopReason::Break, 770, 0, "Break instruction encountered", "PC=0207 A=00 X=00 Y=00 S=01FF NVBDIZC=0000010",
     767},
    {"PullFromAnEmptyStack", {{0x0200, {0x68, 0x00}}},  // PLA; BRK
     100, StopReason::Break, 2, 255, "Break instruction encountered", "PC=0202 A=00 X=00 Y=00 S=01FF NVBDIZC=0000010", 1},
    // 254 pushes leave S at $0101, so JSR's second push wraps; the step limit keeps the wrap too.
    {"JsrRoundThePage",
     {{0x0200, {0xA2, 0xFE,           // $0200 LDX #$FE
                0x48,                 // $0202 PHA
                0xCA,                 // $0203 DEX
                0xD0, 0xFC,           // $0204 BNE $0202
                0x20, 0x00, 0x03}},   // $0206 JSR $0300
      {0x0300, {0x4C, 0x00, 0x03}}},  // $0300 JMP $0300
     770, StopReason::StepLimit, 770, 0, "Step limit of 770 steps reached",
     "PC=0300 A=00 X=00 Y=00 S=01FF NVBDIZC=0000010", 764},
};

// gtest calls PrintTo to show a parameter in its messages, so a failing case is named rather than
// dumped as bytes.
void PrintTo(const StopCase& c, std::ostream* os) { *os << c.name; }

class Stops : public Runner, public ::testing::WithParamInterface<StopCase> {};

TEST_P(Stops, EndAsThePanelsRunDoes)
{
    const StopCase& c = GetParam();
    // The uint16_t cast keeps each address within memory, wrapping past $FFFF.
    for (const auto& [at, bytes] : c.program)
        for (std::size_t i = 0; i < bytes.size(); ++i)
            m.Memory[std::uint16_t(at + i)] = bytes[i];
    // Default start state: PC=$0200, S=$01FF, registers and flags zero.
    ApplyStartState(m, StartState{});

    const RunResult result = run::Run(m, c.maxSteps);
    EXPECT_EQ(result.reason, c.reason);
    EXPECT_EQ(result.steps, c.steps);
    EXPECT_EQ(result.stackLeft, c.stackLeft);
    EXPECT_EQ(result.stackWrapStep, c.stackWrapStep);
    EXPECT_EQ(StopText(result), c.text);
    EXPECT_EQ(FormatState(m), c.state);

    // With an observer the run ends the same way, and the observer sees every step.
    struct Counter : StepObserver {
        std::uint64_t seen = 0;
        void AfterStep(const StepRecord& step, const MachineState&) override { EXPECT_EQ(step.number, ++seen); }
    } counter;
    // A fresh machine, because the first run has already changed m.
    auto again = std::make_unique<MachineState>();
    for (const auto& [at, bytes] : c.program)
        for (std::size_t i = 0; i < bytes.size(); ++i)
            again->Memory[std::uint16_t(at + i)] = bytes[i];
    ApplyStartState(*again, StartState{});
    const RunResult observed = run::Run(*again, c.maxSteps, &counter);
    EXPECT_EQ(observed.reason, c.reason);
    EXPECT_EQ(observed.steps, c.steps);
    EXPECT_EQ(observed.stackLeft, c.stackLeft);
    EXPECT_EQ(observed.stackWrapStep, c.stackWrapStep);
    // The case holds no stop address, so the observed run must simply match the plain one.
    EXPECT_EQ(observed.stopAddress, result.stopAddress);
    EXPECT_EQ(counter.seen, c.steps);
    EXPECT_EQ(FormatState(*again), c.state);
}

// The fourth argument turns each case's name into the test's name, so the names must be unique and
// usable as identifiers.
INSTANTIATE_TEST_SUITE_P(Runner, Stops, ::testing::ValuesIn(kStops),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Runner, StartStateSetsRegistersFlagsAndTheStackOnly)
{
    // S and a memory byte are set first, to show that the start state overwrites S but leaves
    // memory alone.
    m.S = 0x0123, m.Memory[0x0200] = 0x5A;
    StartState start;
    EXPECT_EQ(start.PC, 0x0200);
    ApplyStartState(m, start);
    EXPECT_EQ(FormatState(m), "PC=0200 A=00 X=00 Y=00 S=01FF NVBDIZC=0000000");

    start.PC = 0xFFFF, start.A = 0x12, start.X = 0xAB, start.Y = 0xFF;
    start.N = 1, start.B = 1, start.I = 1, start.C = 1;
    ApplyStartState(m, start);
    EXPECT_EQ(FormatState(m), "PC=FFFF A=12 X=AB Y=FF S=01FF NVBDIZC=1010101");
    EXPECT_EQ(m.Memory[0x0200], 0x5A);
}

// The record holds the bytes fetched before the step ran, while opcodeAfter reads memory once the
// step is done. STA stores A (zero) over its own opcode at $0200, so the second step fetches $00
// and breaks.
TEST_F(Runner, ObserverSeesTheInstructionAsItWasBeforeItRan)
{
    // The store overwrites its own opcode with 0: the record keeps the store, the next step breaks.
    Load(0x0200, {0x8D, 0x00, 0x02});  // $0200 STA $0200
    // A port value other than zero, so that portBefore is shown to be read from PORT_A before the
    // step.
    m.Memory[PORT_A] = 0x42;
    ApplyStartState(m, StartState{});
    struct Recorder : StepObserver {
        std::vector<StepRecord> steps;
        std::vector<std::uint8_t> opcodeAfter;
        void AfterStep(const StepRecord& step, const MachineState& after) override
        {
            steps.push_back(step);
            opcodeAfter.push_back(after.Memory[step.address]);
        }
    } recorder;
    const RunResult result = run::Run(m, 10, &recorder);
    ASSERT_EQ(result.reason, StopReason::Break);
    ASSERT_EQ(recorder.steps.size(), 2u);
    const StepRecord& store = recorder.steps[0];
    EXPECT_EQ(store.address, 0x0200);
    EXPECT_EQ(store.length, 3);
    EXPECT_EQ(store.bytes, (std::array<std::uint8_t, 3>{0x8D, 0x00, 0x02}));
    EXPECT_EQ(store.outcome, StepOutcome::Executed);
    EXPECT_EQ(store.portBefore, 0x42);
    EXPECT_EQ(recorder.opcodeAfter[0], 0x00);
    EXPECT_EQ(recorder.steps[1].outcome, StepOutcome::Break);
    EXPECT_EQ(recorder.steps[1].length, 1);
}

// An observer that pauses the run once PC reaches an address, as a debugger's breakpoint does.
struct Breakpoint : StepObserver {
    std::uint16_t at;
    std::uint16_t pc = 0;
    explicit Breakpoint(std::uint16_t address) : at(address) {}
    void AfterStep(const StepRecord&, const MachineState& m) override { pc = m.PC; }
    std::string PauseReason() const override { return pc == at ? "breakpoint" : ""; }
};

// Steps: PHA 1, LDX 2, then DEX/BNE pairs at 3-4, 5-6 and 7-8. The last DEX sets Z, so BNE at step
// 8 falls through to $0206, where the breakpoint pauses the run before the BRK.
TEST_F(Runner, AnObserverPausesTheRunWhichThenRunsOn)
{
    Load(0x0200, {0x48,         // $0200 PHA
                  0xA2, 0x03,   // $0201 LDX #$03
                  0xCA,         // $0203 DEX
                  0xD0, 0xFD,   // $0204 BNE $0203
                  0x00});       // $0206 BRK
    ApplyStartState(m, StartState{});
    Breakpoint breakpoint(0x0206);
    const RunResult paused = run::Run(m, 100, &breakpoint);
    EXPECT_EQ(paused.reason, StopReason::Paused);
    EXPECT_EQ(paused.steps, 8u);
    EXPECT_EQ(paused.stopAddress, 0x0206);
    EXPECT_EQ(paused.stackLeft, 1);  // no panel reset: the pushed byte is still there
    EXPECT_EQ(StopText(paused), "Paused after 8 steps: breakpoint");
    EXPECT_EQ(StopName(paused.reason), "paused");
    EXPECT_EQ(FormatState(m), "PC=0206 A=00 X=00 Y=00 S=01FE NVBDIZC=0000010");

    // The machine runs on from where it paused.
    const RunResult resumed = run::Run(m, 100);
    EXPECT_EQ(resumed.reason, StopReason::Break);
    EXPECT_EQ(resumed.steps, 1u);
    EXPECT_EQ(resumed.stackLeft, 1);
}

TEST_F(Runner, APauseOnTheLastStepIsAPauseAndAStopPathWinsOverOne)
{
    Load(0x0200, {0xEA,    // $0200 NOP
                  0x00});  // $0201 BRK
    ApplyStartState(m, StartState{});
    Breakpoint onNop(0x0201);
    // One step is allowed and NOP brings PC to the breakpoint, so both a step limit and a pause
    // are due; the result says Paused.
    const RunResult last = run::Run(m, 1, &onNop);
    EXPECT_EQ(last.reason, StopReason::Paused);
    EXPECT_EQ(last.steps, 1u);

    struct Always : StepObserver {
        void AfterStep(const StepRecord&, const MachineState&) override {}
        std::string PauseReason() const override { return "always"; }
    } always;
    // m is still at $0201 from the run above, so the BRK runs at once; its stop path is reported
    // even though the observer asks for a pause.
    const RunResult broke = run::Run(m, 10, &always);
    EXPECT_EQ(broke.reason, StopReason::Break);
    EXPECT_EQ(StopText(broke), "Break instruction encountered");
}

// An output whose reader can go away: from then on it takes nothing.
class Sink final : public cli::TextOut {
public:
    std::string text;
    bool gone = false;

private:
    // Once gone is set, text is dropped and Good reports the failure that TraceWriter checks.
    void Put(const char* data, std::size_t size) override
    {
        if (!gone)
            text.append(data, size);
    }
    bool Good() const override { return !gone; }
};

TEST_F(Runner, ATraceThatCannotBeWrittenPausesTheRun)
{
    Load(0x0200, {0x4C, 0x00, 0x02});  // $0200 JMP $0200
    ApplyStartState(m, StartState{});
    Sink sink;
    // In Full mode the trace writes one line per step, which gives the three newlines after three
    // steps.
    TraceWriter trace(sink, TraceMode::Full);
    EXPECT_EQ(run::Run(m, 3, &trace).reason, StopReason::StepLimit);
    EXPECT_EQ(std::count(sink.text.begin(), sink.text.end(), '\n'), 3);

    sink.gone = true;  // the reader went away
    // The first step's trace line cannot be written, so the run pauses after that single step,
    // although the step budget is far from used.
    const RunResult gone = run::Run(m, 1000, &trace);
    EXPECT_EQ(gone.reason, StopReason::Paused);
    EXPECT_EQ(gone.steps, 1u);
    EXPECT_EQ(StopText(gone), "Paused after 1 step: the trace's reader went away");
}

TEST_F(Runner, InstructionBytesWrapPastTheTopOfMemory)
{
    // The operand's two bytes sit at $FFFF and $0000, so the fetch must wrap to build $1234.
    Load(0xFFFE, {0xAD, 0x34});  // $FFFE LDA $1234 with its high byte at $0000
    m.Memory[0x0000] = 0x12;
    m.Memory[0x1234] = 0x99;
    StartState start;
    start.PC = 0xFFFE;
    ApplyStartState(m, start);
    struct First : StepObserver {
        StepRecord record;
        void AfterStep(const StepRecord& step, const MachineState&) override
        {
            if (step.number == 1)
                record = step;
        }
    } first;
    run::Run(m, 1, &first);
    EXPECT_EQ(first.record.bytes, (std::array<std::uint8_t, 3>{0xAD, 0x34, 0x12}));
    // PC wraps from $FFFE by 3 to $0001; $99 has bit 7 set, so N=1.
    EXPECT_EQ(FormatState(m), "PC=0001 A=99 X=00 Y=00 S=01FF NVBDIZC=1000000");
}

TEST(RunnerText, FlagsEachInTheirPlace)
{
    const char* const expected[] = {"1000000", "0100000", "0010000", "0001000", "0000100", "0000010", "0000001"};
    // Pointers to members in NVBDIZC order, so each pass sets exactly one flag, and that flag's 1
    // must land in its own column.
    std::uint8_t MachineState::*flags[] = {&MachineState::N, &MachineState::V, &MachineState::B, &MachineState::D,
                                           &MachineState::I, &MachineState::Z, &MachineState::C};
    for (std::size_t i = 0; i < 7; ++i) {
        auto m = std::make_unique<MachineState>();
        m->PC = 0xBEEF, m->A = 0x0A, m->X = 0xB0, m->Y = 0x0C, m->S = 0x01D0;
        (*m).*flags[i] = 1;
        EXPECT_EQ(FormatState(*m), std::string("PC=BEEF A=0A X=B0 Y=0C S=01D0 NVBDIZC=") + expected[i]);
    }
}

TEST(RunnerText, LightsAndBoardTime)
{
    // Bit 7 is drawn leftmost, '*' for a lit bit and '.' for a dark one; $5A = 01011010 gives
    // .*.**.*.
    EXPECT_EQ(DrawLights(0x00), "........");
    EXPECT_EQ(DrawLights(0x01), ".......*");  // PA0 on the right
    EXPECT_EQ(DrawLights(0x80), "*.......");
    EXPECT_EQ(DrawLights(0x81), "*......*");
    EXPECT_EQ(DrawLights(0x5A), ".*.**.*.");
    EXPECT_EQ(DrawLights(0xFF), "********");

    // Board time is steps divided by 50 seconds, with two decimals: 1 step is 0.02s and 49 steps
    // 0.98s. The largest step count is expected to the last digit, which a double could not hold.
    EXPECT_EQ(BoardTime(0), "0.00s");
    EXPECT_EQ(BoardTime(1), "0.02s");
    EXPECT_EQ(BoardTime(49), "0.98s");
    EXPECT_EQ(BoardTime(50), "1.00s");
    EXPECT_EQ(BoardTime(1'000'000), "20000.00s");
    EXPECT_EQ(BoardTime(std::numeric_limits<std::uint64_t>::max()), "368934881474191032.30s");
}

}  // namespace
}  // namespace zolt::run
