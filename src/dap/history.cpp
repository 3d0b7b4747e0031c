#include "history.h"

namespace zolt::dap {

History::History(std::size_t capacity)
    // Zeroed now, so that the pages are the process's before the first run rather than faulted in
    // one by one during it.
    : m_records(std::make_unique<Entry[]>(std::max<std::size_t>(capacity, 1))), m_capacity(capacity)
{
}

bool History::Undo(MachineState& m)
{
    if (m_size == 0)
        return false;
    m_next = m_next == 0 ? m_capacity - 1 : m_next - 1;
    --m_size;
    const Entry& r = m_records[m_next];
    // Restored newest write first, so that two writes to one byte leave the oldest value.
    for (std::size_t i = r.writes; i-- > 0;)
        m.Memory[r.address[i]] = r.before[i];
    m.PC = r.PC, m.S = r.S, m.A = r.A, m.X = r.X, m.Y = r.Y;
    m.N = r.flags[0], m.V = r.flags[1], m.B = r.flags[2], m.D = r.flags[3];
    m.I = r.flags[4], m.Z = r.flags[5], m.C = r.flags[6];
    return true;
}

}  // namespace zolt::dap
