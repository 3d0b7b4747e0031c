#include "history.h"

namespace zolt::dap {
History::History(std::size_t capacity) : m_records(capacity) {}

bool History::Undo(MachineState& m)
{
    if (m_size == 0)
        return false;
    m_next = m_next == 0 ? m_records.size() - 1 : m_next - 1;
    --m_size;
    const Record_& r = m_records[m_next];
    // Restored newest write first, so that two writes to one byte leave the oldest value.
    for (int i = r.count - 1; i >= 0; --i)
        m.Memory[r.address[std::size_t(i)]] = r.before[std::size_t(i)];
    m.PC = r.PC;
    m.S = r.S;
    m.A = r.A;
    m.X = r.X;
    m.Y = r.Y;
    std::uint8_t* flags[] = {&m.N, &m.V, &m.B, &m.D, &m.I, &m.Z, &m.C};
    for (int i = 0; i < 7; ++i)
        *flags[i] = std::uint8_t(r.flags >> (6 - i) & 1);
    return true;
}

}  // namespace zolt::dap
