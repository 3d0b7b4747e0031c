#include "history.h"

#include "board.h"

namespace zolt::dap {

History::History(std::size_t capacity, std::size_t interval)
    : m_capacity(capacity),
      m_interval(std::max<std::size_t>(interval, 1)),
      // Enough copies that the oldest lies at least `capacity` steps back once the ring is full.
      m_slots(capacity == 0 ? 0 : capacity / m_interval + 2),
      m_copies(std::make_unique<MachineState[]>(m_slots)),
      m_at(std::make_unique<std::uint64_t[]>(m_slots)),
      m_buffer(std::make_unique<Entry[]>(capacity == 0 ? 0 : m_interval)),
      m_scratch(std::make_unique<MachineState>())
{
}

std::size_t History::bytes() const
{
    return m_slots * (sizeof(MachineState) + sizeof(std::uint64_t)) +
           (m_capacity == 0 ? 0 : m_interval) * sizeof(Entry) + sizeof(MachineState) + sizeof *this;
}

void History::Clear()
{
    m_position = 0;
    m_size = 0;
    m_count = 0;
    m_buffered = 0;
}

void History::TakeCopy(const MachineState& m)
{
    std::size_t slot;
    if (m_count < m_slots) {
        slot = (m_first + m_count++) % m_slots;
    } else {
        slot = m_first;  // the oldest goes
        m_first = (m_first + 1) % m_slots;
    }
    m_copies[slot] = m;
    m_at[slot] = m_position;
    m_sinceCopy = 0;
}

void History::Replay()
{
    // The newest copy taken before the current step; copies from here on are of the future.
    while (m_count > 0 && m_at[(m_first + m_count - 1) % m_slots] >= m_position)
        --m_count;
    const std::size_t slot = (m_first + m_count - 1) % m_slots;
    MachineState& m = *m_scratch;
    m = m_copies[slot];
    const std::uint64_t steps = m_position - m_at[slot];
    for (std::uint64_t i = 0; i < steps; ++i) {
        Entry& r = m_buffer[i];
        r.PC = m.PC, r.S = m.S, r.A = m.A, r.X = m.X, r.Y = m.Y;
        r.flags = {m.N, m.V, m.B, m.D, m.I, m.Z, m.C};
        const MemoryAccess access = AccessesOf(m);
        // A step writes at most two bytes: a store or a push one, JSR two (the stop paths none).
        r.writes = std::uint8_t(std::min(access.writes, 2));
        for (std::size_t w = 0; w < r.writes; ++w) {
            r.address[w] = access.written[w];
            r.before[w] = m.Memory[access.written[w]];
        }
        StepBoard(m);
    }
    m_buffered = std::size_t(steps);
    m_sinceCopy = 0;  // the copy at slot is the newest now
}

bool History::Undo(MachineState& m)
{
    if (m_size == 0)
        return false;
    if (m_buffered == 0)
        Replay();
    const Entry& r = m_buffer[--m_buffered];
    // Restored newest write first, so that two writes to one byte leave the oldest value.
    for (std::size_t i = r.writes; i-- > 0;)
        m.Memory[r.address[i]] = r.before[i];
    m.PC = r.PC, m.S = r.S, m.A = r.A, m.X = r.X, m.Y = r.Y;
    m.N = r.flags[0], m.V = r.flags[1], m.B = r.flags[2], m.D = r.flags[3];
    m.I = r.flags[4], m.Z = r.flags[5], m.C = r.flags[6];
    --m_position;
    --m_size;
    m_sinceCopy = m_buffered;  // the steps from the newest copy to here
    return true;
}

}  // namespace zolt::dap
