/*
 * Turns each step that Run reports into a trace line and sends it either straight to a stream or
 * into a bounded queue of recent lines. AfterStep decides whether a step gives a line and formats
 * it. Emit adds the source tag and picks the destination by which constructor was used: m_out is
 * set for a stream and null for the queue. A failed write shows only through PauseReason, which
 * Run asks right after AfterStep, so the run ends on the step whose line could not be written.
 */
#include "trace.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "assembler.h"
#include "hex_text.h"
#include "reports.h"

namespace zolt::run {

std::string SourceTag(const SourceMap& map, std::uint16_t address)
{
    const auto at = map.At(address);
    // An address with no place in the map gives an empty tag, and Emit then adds nothing to the
    // line.
    if (!at)
        return {};
    const std::string where = at->Where();
    // With no label, Where() is empty and the tag starts at the file name.
    return (where.empty() ? "" : where + " ") + EscapedName(at->file, NameFor::Terminal) + ':' +
           std::to_string(at->line);
}

TraceWriter::TraceWriter(cli::TextOut& out, TraceMode mode, const SourceMap* map)
    : m_out(&out), m_mode(mode), m_map(map)
{
}

TraceWriter::TraceWriter(std::size_t keepLast, TraceMode mode, const SourceMap* map)
    : m_keepLast(std::max<std::size_t>(keepLast, 1)), m_mode(mode), m_map(map)
{
}

void TraceWriter::Emit(const char* line, std::uint16_t address)
{
    std::string tag = m_map ? SourceTag(*m_map, address) : std::string();
    if (m_out) {
        *m_out << line;
        if (!tag.empty())
            *m_out << "  " << tag;
        *m_out << '\n';
        return;
    }
    // Once keepLast lines are held, the oldest goes first, so Kept() always ends with the latest
    // lines.
    if (m_kept.size() == m_keepLast)
        m_kept.pop_front();
    m_kept.emplace_back(line);
    if (!tag.empty())
        m_kept.back() += "  " + tag;
}

std::string TraceWriter::PauseReason() const
{
    // A queue writer never pauses the run; a stream writer pauses once the stream reports a failed
    // state.
    return m_out && !*m_out ? "the trace's reader went away" : std::string();
}

void TraceWriter::AfterStep(const StepRecord& step, const MachineState& m)
{
    const std::uint8_t port = m.Memory[PORT_A];
    // Ports mode compares against the byte recorded before the step, so writing the same value to
    // port A gives no line.
    if (m_mode == TraceMode::None || (m_mode == TraceMode::Ports && port == step.portBefore))
        return;
    char line[192];
    const auto number = static_cast<unsigned long long>(step.number);
    if (m_mode == TraceMode::Ports) {
        std::snprintf(line, sizeof line, "%7llu %10s PA=%02X %s  %s", number, BoardTime(step.number).c_str(), port,
                      DrawLights(port).c_str(), FormatState(m).c_str());
        Emit(line, step.address);
        return;
    }
    // 12 bytes hold the widest case, three bytes as "8D 01 09" plus the terminating NUL.
    char bytes[12] = {};  // "A9", "A9 01", "8D 01 09"
    for (int i = 0, used = 0; i < step.length; ++i) {
        const std::uint8_t byte = step.bytes[std::size_t(i)];
        used += std::snprintf(bytes + used, sizeof bytes - std::size_t(used), i ? " %02X" : "%02X", byte);
    }
    // From the recorded bytes: the instruction as it stood before it ran (it may overwrite itself).
    const std::string instruction = DisassembleInstruction(step.bytes, step.address).text;
    // Full mode prints the step number, board time, address, bytes, instruction text, state and
    // port A in fixed-width columns.
    std::snprintf(line, sizeof line, "%7llu %10s %04X  %-8s  %-11s  %s PA=%02X", number, BoardTime(step.number).c_str(),
                  step.address, bytes, instruction.c_str(), FormatState(m).c_str(), port);
    Emit(line, step.address);
}

}  // namespace zolt::run
