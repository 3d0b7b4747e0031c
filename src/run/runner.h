// The board without a window: runs a program one instruction a step, as the panel's run timer
// does one instruction a tick, until a break, an unimplemented opcode, a step limit, or a pause
// that an observer asks for.
//
// A step is the board step of board.h, what a tick of the panel does to the machine: the
// instruction step, and on its two stop paths the panel reset's one change to the machine,
// S := $01FF. The step that stops the run counts as a step. Without an observer the run is the
// board's batched loop and does nothing else, so that it runs as fast as the instruction step
// allows; an observer sees every step with the instruction's address and bytes as they were
// before it ran, and the machine as it is after, and can pause the run there (a breakpoint, a
// watch, a reader gone): the run then ends as StopReason::Paused with the observer's reason, the
// machine ready to run on from PC.
//
//     zolt::MachineState m;                 // memory from the program file
//     zolt::run::StartState start;          // PC=$0200, A X Y and every flag 0, S=$01FF
//     zolt::run::ApplyStartState(m, start);
//     const zolt::run::RunResult result = zolt::run::Run(m, 1'000'000);
//     std::puts(zolt::run::StopText(result).c_str());   // "Break instruction encountered"
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "board.h"
#include "machine_state.h"
#include "processor.h"

namespace zolt::run {

inline constexpr std::uint16_t kDefaultStart = 0x0200;
inline constexpr std::uint64_t kDefaultMaxSteps = 1'000'000;
inline constexpr int kMillisecondsPerStep = 20;  // one instruction per tick of the run timer

// The registers and flags a run starts from. S is not among them: a run on the board starts
// after the panel reset, which sets it to $01FF.
struct StartState {
    std::uint16_t PC = kDefaultStart;
    std::uint8_t A = 0, X = 0, Y = 0;
    std::uint8_t N = 0, V = 0, B = 0, D = 0, I = 0, Z = 0, C = 0;
};

// Sets the registers and flags of the start state and S := $01FF; memory is left alone.
void ApplyStartState(MachineState& m, const StartState& start);

enum class StopReason {
    Break,          // opcode $00
    Unimplemented,  // an opcode outside the board's instruction set
    StepLimit,      // the step limit was reached with the program still running
    Paused,         // the observer paused the run after a step; the program could run on
};

struct RunResult {
    StopReason reason = StopReason::StepLimit;
    std::uint64_t steps = 0;  // steps taken, the stopping one included
    // The opcode that stopped the run (break, unimplemented), or for a pause the instruction the
    // run paused before (PC).
    std::uint16_t stopAddress = 0;
    // Bytes on the stack just before the stop, $01FF - S, before a stop path's panel reset sets
    // S := $01FF and hides them: what a program that pushes more than it pulls leaves behind.
    int stackLeft = 0;
    std::string pauseReason;  // the observer's, for a pause: "the trace's reader went away"
    // The first step whose push took S from $0100 round to $01FF, or whose pull took it from
    // $01FF to $0100; 0 when it never did. After one, stackLeft counts from where S wrapped to,
    // not what the program left: the bytes left are unknown.
    std::uint64_t stackWrapStep = 0;
};

// One step as an observer sees it: the instruction as it stood in memory before it ran.
struct StepRecord {
    std::uint64_t number = 0;  // 1 for the first step
    std::uint16_t address = 0;
    std::array<std::uint8_t, 3> bytes{};  // the first `length` are the instruction's
    int length = 1;                       // 1 for an opcode outside the instruction set
    StepOutcome outcome = StepOutcome::Executed;
    std::uint8_t portBefore = 0;  // the byte at PORT_A before the step
};

class StepObserver {
public:
    virtual ~StepObserver() = default;
    // Called after every step, the stopping one included, with the machine after it.
    virtual void AfterStep(const StepRecord& step, const MachineState& m) = 0;
    // Asked after every step that did not take a stop path, once AfterStep has seen it: a reason
    // pauses the run there ("breakpoint at 0210"), on the last step allowed too; empty lets it
    // go on.
    virtual std::string PauseReason() const { return {}; }
};

// Runs from m.PC until a stop path, a pause or maxSteps steps (0 runs nothing and stops at the
// limit).
RunResult Run(MachineState& m, std::uint64_t maxSteps, StepObserver* observer = nullptr);

// --- Text ------------------------------------------------------------------------------------

// Why the run stopped, as the panel's message box says it for the two stop paths
// ("Break instruction encountered", "instruction code at 0203 not implemented"); "Step limit of
// 7 steps reached"; "Paused after 12 steps: the trace's reader went away".
std::string StopText(const RunResult& result);

// "the stack went round its page at step 3177", for a run whose stack did; "" otherwise.
std::string StackWrapText(const RunResult& result);

// The stop in one word, as conditions and the machine-readable reports name it: "break",
// "unimplemented", "limit", "paused".
std::string StopName(StopReason reason);

// The registers, the flags and port A of a machine, without its memory: what a report keeps of
// a finished run.
struct Registers {
    std::uint16_t PC = 0, S = 0;
    std::uint8_t A = 0, X = 0, Y = 0;
    std::uint8_t N = 0, V = 0, B = 0, D = 0, I = 0, Z = 0, C = 0;
    std::uint8_t port = 0;  // the byte at PORT_A
};
Registers RegistersOf(const MachineState& m);

// "PC=0202 A=01 X=00 Y=00 S=01FF NVBDIZC=0000000": upper-case hexadecimal, the seven flags as
// 0/1 digits in that order.
std::string FormatState(const Registers& r);
inline std::string FormatState(const MachineState& m) { return FormatState(RegistersOf(m)); }

// The seven flags as 0/1 digits in the order NVBDIZC: "0000011".
std::string FlagDigits(const Registers& r);

// The eight port A lights, PA7 on the left to PA0 on the right, as the byte reads in binary:
// "*" for a lit light, "." for a dark one.
std::string DrawLights(std::uint8_t port);

// The time on the board after `steps` steps of 20 ms, in seconds with two decimals: "0.12s".
std::string BoardTime(std::uint64_t steps);

}  // namespace zolt::run
