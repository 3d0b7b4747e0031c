#include "processor.h"

#include "primitives.h"
#include "watched_run.h"

namespace zolt {
namespace {

// The operand byte of the immediate mode: the byte after the opcode, stepped over.
template <typename Machine>
[[gnu::always_inline]] inline std::uint8_t Immediate(Machine& m)
{
    ++m.PC;
    return m.Memory[m.PC];
}

template <typename Machine>
[[gnu::always_inline]] inline void Adc(Machine& m, std::uint8_t operand)
{
    const auto sum = static_cast<std::uint16_t>(m.A + operand + BoolToInt(m.C));
    m.A = std::uint8_t(sum);
    SetNZFlags(m, m.A);
    SetCFlag(m, sum);
}

template <typename Machine>
[[gnu::always_inline]] inline void Sbc(Machine& m, std::uint8_t operand)
{
    const int difference = m.A - operand - (1 - BoolToInt(m.C));
    m.A = std::uint8_t(difference);
    SetNZFlags(m, m.A);
    m.C = difference >= 0 ? 1 : 0;
}

template <typename Machine>
[[gnu::always_inline]] inline void Compare(Machine& m, std::uint8_t reg, std::uint8_t operand)
{
    SetNZFlags(m, std::uint16_t(reg - operand));
    m.C = reg >= operand ? 1 : 0;
}

// Loads, transfers, PLA and the logic operations put a byte in a register and set N and Z from it.
template <typename Machine>
[[gnu::always_inline]] inline void Load(Machine& m, std::uint8_t& reg, std::uint8_t value)
{
    reg = value;
    SetNZFlags(m, value);
}

template <typename Machine>
[[gnu::always_inline]] inline std::uint8_t Asl(Machine& m, std::uint8_t value)
{
    m.C = static_cast<std::uint8_t>(value >> 7);
    const auto result = std::uint8_t(value << 1);
    SetNZFlags(m, result);
    return result;
}

template <typename Machine>
[[gnu::always_inline]] inline std::uint8_t Lsr(Machine& m, std::uint8_t value)
{
    m.C = IntToBool(value & 1);
    const auto result = std::uint8_t(value >> 1);
    SetNZFlags(m, result);
    return result;
}

template <typename Machine>
[[gnu::always_inline]] inline std::uint8_t Rol(Machine& m, std::uint8_t value)
{
    const std::uint8_t result = RotateLeft(m, value);
    SetNZFlags(m, result);
    return result;
}

template <typename Machine>
[[gnu::always_inline]] inline std::uint8_t Ror(Machine& m, std::uint8_t value)
{
    const std::uint8_t result = RotateRight(m, value);
    SetNZFlags(m, result);
    return result;
}

// Read-modify-write of the byte at an effective address.
// The operation is a template argument, so that its call is direct and inlined like the others.
template <auto Operation, typename Machine>
[[gnu::always_inline]] inline void Modify(Machine& m, std::uint16_t address)
{
    Store(m, address, Operation(m, m.Memory[address]));
}

template <typename Machine>
[[gnu::always_inline]] inline std::uint8_t Increment(Machine& m, std::uint8_t value)
{
    const auto result = std::uint8_t(value + 1);
    SetNZFlags(m, result);
    return result;
}

template <typename Machine>
[[gnu::always_inline]] inline std::uint8_t Decrement(Machine& m, std::uint8_t value)
{
    const auto result = std::uint8_t(value - 1);
    SetNZFlags(m, result);
    return result;
}

// A taken branch loads PC and so ends the step without the final advance; a branch not taken
// steps over its offset byte here, and the final advance moves past it.
template <typename Machine>
[[gnu::always_inline]] inline bool Branch(Machine& m, bool condition)
{
    if (condition) {
        m.PC = GetBranch(m);
        return false;
    }
    ++m.PC;
    return true;
}

// The one instruction step, over any machine (see primitives.h): a MachineState for the single step,
// the registers in local variables for the batched loop.
template <typename Machine>
[[gnu::always_inline]] inline StepOutcome Step(Machine& m)
{
    bool advance = true;  // cleared by the instructions that load PC themselves
    auto& mem = m.Memory;

    // One opcode a line, its comment in a column: kept as written.
    // clang-format off
    switch (mem[m.PC]) {
    case 0x00:  // BRK: stops the run; the caller reports it
        ++m.PC;
        return StepOutcome::Break;

    // Loads
    case 0xA9: Load(m, m.A, Immediate(m)); break;                                // LDA #
    case 0xA5: Load(m, m.A, mem[GetZeroPage(m)]); break;                         // LDA zp
    case 0xB5: Load(m, m.A, mem[GetZeroPageIndexed(m, m.X)]); break;             // LDA zp,X
    case 0xAD: Load(m, m.A, mem[GetAbsolute(m)]); break;                         // LDA abs
    case 0xBD: Load(m, m.A, mem[GetAbsoluteIndexed(m, m.X)]); break;             // LDA abs,X
    case 0xB9: Load(m, m.A, mem[GetAbsoluteIndexed(m, m.Y)]); break;             // LDA abs,Y
    case 0xA2: Load(m, m.X, Immediate(m)); break;                                // LDX #
    case 0xA6: Load(m, m.X, mem[GetZeroPage(m)]); break;                         // LDX zp
    case 0xB6: Load(m, m.X, mem[GetZeroPageIndexed(m, m.Y)]); break;             // LDX zp,Y
    case 0xAE: Load(m, m.X, mem[GetAbsolute(m)]); break;                         // LDX abs
    case 0xBE: Load(m, m.X, mem[GetAbsoluteIndexed(m, m.Y)]); break;             // LDX abs,Y
    case 0xA0: Load(m, m.Y, Immediate(m)); break;                                // LDY #
    case 0xA4: Load(m, m.Y, mem[GetZeroPage(m)]); break;                         // LDY zp
    case 0xB4: Load(m, m.Y, mem[GetZeroPageIndexed(m, m.X)]); break;             // LDY zp,X
    case 0xAC: Load(m, m.Y, mem[GetAbsolute(m)]); break;                         // LDY abs
    case 0xBC: Load(m, m.Y, mem[GetAbsoluteIndexed(m, m.X)]); break;             // LDY abs,X

    // Stores
    case 0x85: Store(m, GetZeroPage(m), m.A); break;                                 // STA zp
    case 0x95: Store(m, GetZeroPageIndexed(m, m.X), m.A); break;                     // STA zp,X
    case 0x8D: Store(m, GetAbsolute(m), m.A); break;                                 // STA abs
    case 0x9D: Store(m, GetAbsoluteIndexed(m, m.X), m.A); break;                     // STA abs,X
    case 0x8E: Store(m, GetAbsolute(m), m.X); break;                                 // STX abs
    case 0x8C: Store(m, GetAbsolute(m), m.Y); break;                                 // STY abs

    // Transfers and the stack
    case 0xAA: Load(m, m.X, m.A); break;                                         // TAX
    case 0xA8: Load(m, m.Y, m.A); break;                                         // TAY
    case 0x8A: Load(m, m.A, m.X); break;                                         // TXA
    case 0x98: Load(m, m.A, m.Y); break;                                         // TYA
    case 0x48: PushByteToStack(m, m.A); break;                                   // PHA
    case 0x68: Load(m, m.A, PopByteFromStack(m)); break;                         // PLA

    // Logic
    case 0x29: Load(m, m.A, m.A & Immediate(m)); break;                          // AND #
    case 0x2D: Load(m, m.A, m.A & mem[GetAbsolute(m)]); break;                   // AND abs
    case 0x09: Load(m, m.A, m.A | Immediate(m)); break;                          // ORA #
    case 0x05: Load(m, m.A, m.A | mem[GetZeroPage(m)]); break;                   // ORA zp
    case 0x0D: Load(m, m.A, m.A | mem[GetAbsolute(m)]); break;                   // ORA abs
    case 0x49: Load(m, m.A, m.A ^ Immediate(m)); break;                          // EOR #
    case 0x4D: Load(m, m.A, m.A ^ mem[GetAbsolute(m)]); break;                   // EOR abs

    // Arithmetic and compares
    case 0x69: Adc(m, Immediate(m)); break;                                      // ADC #
    case 0x65: Adc(m, mem[GetZeroPage(m)]); break;                               // ADC zp
    case 0x75: Adc(m, mem[GetZeroPageIndexed(m, m.X)]); break;                   // ADC zp,X
    case 0x6D: Adc(m, mem[GetAbsolute(m)]); break;                               // ADC abs
    case 0xE9: Sbc(m, Immediate(m)); break;                                      // SBC #
    case 0xC9: Compare(m, m.A, Immediate(m)); break;                             // CMP #
    case 0xC5: Compare(m, m.A, mem[GetZeroPage(m)]); break;                      // CMP zp
    case 0xCD: Compare(m, m.A, mem[GetAbsolute(m)]); break;                      // CMP abs
    case 0xE0: Compare(m, m.X, Immediate(m)); break;                             // CPX #
    case 0xC0: Compare(m, m.Y, Immediate(m)); break;                             // CPY #

    // Increments and decrements
    case 0xEE: Modify<Increment<Machine>>(m, GetAbsolute(m)); break;             // INC abs
    case 0xCE: Modify<Decrement<Machine>>(m, GetAbsolute(m)); break;             // DEC abs
    case 0xE8: m.X = Increment(m, m.X); break;                                   // INX
    case 0xC8: m.Y = Increment(m, m.Y); break;                                   // INY
    case 0xCA: m.X = Decrement(m, m.X); break;                                   // DEX
    case 0x88: m.Y = Decrement(m, m.Y); break;                                   // DEY

    // Shifts and rotates
    case 0x0A: m.A = Asl(m, m.A); break;                                         // ASL A
    case 0x06: Modify<Asl<Machine>>(m, GetZeroPage(m)); break;                   // ASL zp
    case 0x0E: Modify<Asl<Machine>>(m, GetAbsolute(m)); break;                   // ASL abs
    case 0x4A: m.A = Lsr(m, m.A); break;                                         // LSR A
    case 0x4E: Modify<Lsr<Machine>>(m, GetAbsolute(m)); break;                   // LSR abs
    case 0x2A: m.A = Rol(m, m.A); break;                                         // ROL A
    case 0x26: Modify<Rol<Machine>>(m, GetZeroPage(m)); break;                   // ROL zp
    case 0x2E: Modify<Rol<Machine>>(m, GetAbsolute(m)); break;                   // ROL abs
    case 0x6A: m.A = Ror(m, m.A); break;                                         // ROR A
    case 0x6E: Modify<Ror<Machine>>(m, GetAbsolute(m)); break;                   // ROR abs

    // Jumps and subroutines
    case 0x4C:                                                                   // JMP abs
        m.PC = GetAbsolute(m);
        advance = false;
        break;
    case 0x20: {                                                                 // JSR abs
        // Pushes the address of its own last byte, high byte first, then reads the operand.
        const auto ret = std::uint16_t(m.PC + 2);
        PushByteToStack(m, std::uint8_t(ret >> 8));
        PushByteToStack(m, std::uint8_t(ret));
        m.PC = GetAbsolute(m);
        advance = false;
        break;
    }
    case 0x60: {                                                                 // RTS
        const std::uint8_t low = PopByteFromStack(m);
        const std::uint8_t high = PopByteFromStack(m);
        m.PC = std::uint16_t((high << 8 | low) + 1);
        advance = false;
        break;
    }

    // Branches
    case 0x10: advance = Branch(m, m.N == 0); break;                             // BPL
    case 0x30: advance = Branch(m, m.N == 1); break;                             // BMI
    case 0x90: advance = Branch(m, m.C == 0); break;                             // BCC
    case 0xB0: advance = Branch(m, m.C == 1); break;                             // BCS
    case 0xD0: advance = Branch(m, m.Z == 0); break;                             // BNE
    case 0xF0: advance = Branch(m, m.Z == 1); break;                             // BEQ

    // Flags
    case 0x18: m.C = 0; break;                                                   // CLC
    case 0x38: m.C = 1; break;                                                   // SEC
    case 0x58: m.I = 0; break;                                                   // CLI
    case 0x78: m.I = 1; break;                                                   // SEI
    case 0xB8: m.V = 0; break;                                                   // CLV
    case 0xD8: m.D = 0; break;                                                   // CLD
    case 0xF8: m.D = 1; break;                                                   // SED

    case 0xEA: break;                                                            // NOP

    // clang-format on
    default:  // the 177 opcodes outside the instruction set
        ++m.PC;
        return StepOutcome::Unimplemented;
    }

    if (advance)
        ++m.PC;
    return StepOutcome::Executed;
}

// The machine of the batched loop: the registers and flags as plain values and the memory behind
// a pointer. The loop keeps one as a local variable that nothing takes the address of (every
// function it reaches is inlined), so the compiler holds the registers in machine registers, and a
// byte store through Memory cannot alias them as it may alias the fields of a MachineState.
struct LocalMachine {
    std::uint8_t* Memory;
    std::uint16_t PC, S;
    std::uint8_t A, X, Y, N, V, B, D, I, Z, C;
    std::uint64_t steps = 0;           // of this run, the one running included
    std::uint64_t firstStackWrap = 0;  // see NoteStackWrap
};

// The batched loop's machine for a caller that watches the run (watched_run.h): LocalMachine's
// registers, and what it notes of the writes. A write to the one address that ends the run after
// its step drops the run's limit to 0, so that the loop's own test of the limit ends it.
struct WatchingMachine {
    std::uint8_t* Memory;
    std::uint16_t PC, S;
    std::uint8_t A, X, Y, N, V, B, D, I, Z, C;
    std::bitset<kMemorySize>* written;
    std::uint16_t stopAfter;
    std::uint64_t limit;
};

[[gnu::always_inline]] inline void Store(WatchingMachine& m, std::uint16_t address, std::uint8_t value)
{
    m.written->set(address);
    if (address == m.stopAfter)
        m.limit = 0;
    m.Memory[address] = value;
}

}  // namespace

StepOutcome ExecuteInstruction(MachineState& m) { return Step(m); }

InstructionRun ExecuteInstructions(MachineState& state, std::uint64_t maxSteps)
{
    LocalMachine m{state.Memory.data(),
                   state.PC,
                   state.S,
                   state.A,
                   state.X,
                   state.Y,
                   state.N,
                   state.V,
                   state.B,
                   state.D,
                   state.I,
                   state.Z,
                   state.C,
                   0,
                   0};
    InstructionRun run;
    while (m.steps < maxSteps) {
        ++m.steps;
        run.outcome = Step(m);
        if (run.outcome != StepOutcome::Executed)
            break;
    }
    run.steps = m.steps;
    run.firstStackWrap = m.firstStackWrap;
    state.PC = m.PC, state.S = m.S, state.A = m.A, state.X = m.X, state.Y = m.Y;
    state.N = m.N, state.V = m.V, state.B = m.B, state.D = m.D, state.I = m.I, state.Z = m.Z, state.C = m.C;
    return run;
}

WatchedRun ExecuteInstructionsWatched(MachineState& state, std::uint64_t maxSteps,
                                      const std::bitset<kMemorySize>& addresses, const std::array<bool, 256>& opcodes,
                                      WrittenBytes& written)
{
    WatchedRun watched;
    InstructionRun& run = watched.run;
    if (maxSteps == 0)
        return watched;
    WatchingMachine m{};
    m.Memory = state.Memory.data(), m.PC = state.PC, m.S = state.S, m.A = state.A, m.X = state.X, m.Y = state.Y;
    m.N = state.N, m.V = state.V, m.B = state.B, m.D = state.D, m.I = state.I, m.Z = state.Z, m.C = state.C;
    m.written = &written.bytes, m.stopAfter = written.stopAfter, m.limit = maxSteps;
    watched.lastAddress = m.PC;
    run.steps = 1;
    run.outcome = Step(m);
    // The watch is looked at before each step, as the loop of ExecuteInstructions is laid out.
    while (run.outcome == StepOutcome::Executed && run.steps < m.limit && !opcodes[m.Memory[m.PC]] &&
           !addresses[m.PC]) {
        watched.lastAddress = m.PC;
        ++run.steps;
        run.outcome = Step(m);
    }
    watched.wroteStopAddress = m.limit == 0;
    state.PC = m.PC, state.S = m.S, state.A = m.A, state.X = m.X, state.Y = m.Y;
    state.N = m.N, state.V = m.V, state.B = m.B, state.D = m.D, state.I = m.I, state.Z = m.Z, state.C = m.C;
    return watched;
}

}  // namespace zolt
