// The board's steps as the debugger takes them, and the way back over them.
//
// AccessesOf() tells, before an instruction runs, which bytes it will read and write: at most
// three written (JSR pushes two, a store or a read-modify-write one) and two read. The debugger's
// data breakpoints and the history both rest on it. History keeps one small undo record a step
// (the registers and flags before it and the bytes it overwrote) in a ring of a fixed number of
// records, so the newest `capacity` steps can be taken back in bounded memory: 18 bytes a step,
// 18 MB for 1,000,000 steps.
//
//     zolt::dap::History history(1'000'000);
//     history.Record(m, zolt::dap::AccessesOf(m));
//     zolt::dap::BoardStep(m);
//     history.Undo(m);                       // m is as it was before the step
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "machine_state.h"
#include "processor.h"

namespace zolt::dap {

struct MemoryAccess {
    int writes = 0;
    std::array<std::uint16_t, 3> written{};
    int reads = 0;
    std::array<std::uint16_t, 2> read{};
};

// The bytes the instruction at m.PC reads and writes, from the registers as they are now.
MemoryAccess AccessesOf(const MachineState& m);

// One step of the board: the instruction step and, on its two stop paths, the panel reset's
// one change to the machine, S := $01FF.
StepOutcome BoardStep(MachineState& m);

class History {
public:
    explicit History(std::size_t capacity);

    // Keeps what the step about to run from m will change; the oldest record goes when full.
    void Record(const MachineState& m, const MemoryAccess& access);
    // Takes the newest step back; false when there is none left.
    bool Undo(MachineState& m);
    void Clear() { m_size = 0; }

    std::size_t size() const { return m_size; }
    std::size_t capacity() const { return m_records.size(); }
    // The memory the records take, whatever their number: they are allocated once.
    std::size_t bytes() const { return m_records.capacity() * sizeof(Record_); }

private:
    struct Record_ {
        std::uint16_t PC, S;
        std::uint8_t A, X, Y, flags;  // flags: NVBDIZC in bits 6..0
        std::array<std::uint16_t, 3> address;
        std::array<std::uint8_t, 3> before;
        std::uint8_t count;  // of address/before used
    };
    std::vector<Record_> m_records;
    std::size_t m_next = 0;  // where the next record goes
    std::size_t m_size = 0;
};

}  // namespace zolt::dap
