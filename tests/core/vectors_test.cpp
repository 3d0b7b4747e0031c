// Conformance against published single-instruction test cases recorded from a real 6502, for the
// single step and for the batched loop alike.
//
// Each case gives the state and memory before one instruction and after it. The simulator departs
// from the real chip in declared ways, and those are what this comparison leaves out: decimal-mode
// ADC/SBC cases, V after ADC/SBC (it must keep its value), the B and unused status bits, and the
// one JSR case whose pushes overwrite its own operand.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string_view>
#include <vector>

#include "instruction_set.h"
#include "processor.h"

namespace zolt {
namespace {

struct CpuState {
    std::uint16_t pc = 0;
    std::uint8_t s = 0, a = 0, x = 0, y = 0, p = 0;
    std::vector<std::pair<std::uint16_t, std::uint8_t>> memory;
};

// Reads big-endian records: name (10 bytes), initial state, final state, bus cycles.
class Reader {
public:
    explicit Reader(std::vector<std::uint8_t> bytes) : m_bytes(std::move(bytes)) {}
    bool AtEnd() const { return m_at >= m_bytes.size(); }
    bool Failed() const { return m_failed; }

    std::uint8_t Byte()
    {
        if (m_at >= m_bytes.size()) {
            m_failed = true;
            return 0;
        }
        return m_bytes[m_at++];
    }
    std::uint16_t Word()
    {
        const std::uint8_t high = Byte();
        return std::uint16_t(high << 8 | Byte());
    }
    void Skip(std::size_t n) { m_at += n; }

    CpuState State()
    {
        CpuState st;
        st.pc = Word();
        st.s = Byte(), st.a = Byte(), st.x = Byte(), st.y = Byte(), st.p = Byte();
        const std::uint8_t n = Byte();
        for (int i = 0; i < n && !m_failed; ++i) {
            const std::uint16_t address = Word();
            st.memory.emplace_back(address, Byte());
        }
        return st;
    }

private:
    std::vector<std::uint8_t> m_bytes;
    std::size_t m_at = 0;
    bool m_failed = false;
};

bool IsAddOrSubtract(std::uint8_t op)
{
    const std::string_view mnemonic = FindInstruction(op)->mnemonic;
    return mnemonic == "ADC" || mnemonic == "SBC";
}

bool Applicable(std::uint8_t op, const CpuState& initial)
{
    if (IsAddOrSubtract(op) && (initial.p & 0x08))
        return false;  // decimal mode: this processor is always binary
    if (op == 0x20) {
        // JSR pushes before it reads its operand; if a push lands on the operand the real chip
        // and this processor part ways.
        const std::uint16_t first = std::uint16_t(0x0100 + initial.s);
        const std::uint16_t second = std::uint16_t(0x0100 + std::uint8_t(initial.s - 1));
        for (std::uint16_t operand : {std::uint16_t(initial.pc + 1), std::uint16_t(initial.pc + 2)})
            if (operand == first || operand == second)
                return false;
    }
    return true;
}

void Apply(MachineState& m, const CpuState& st)
{
    m.PC = st.pc;
    m.S = std::uint16_t(kStackPageFirst + st.s);
    m.A = st.a, m.X = st.x, m.Y = st.y;
    m.N = st.p >> 7 & 1, m.V = st.p >> 6 & 1, m.B = 0, m.D = st.p >> 3 & 1;
    m.I = st.p >> 2 & 1, m.Z = st.p >> 1 & 1, m.C = st.p & 1;
    for (auto [address, value] : st.memory)
        m.Memory[address] = value;
}

// Describes every difference between the machine and the expected final state; empty if none.
std::string Differences(std::uint8_t op, const MachineState& m, const CpuState& initial, const CpuState& final)
{
    std::ostringstream out;
    auto check = [&](const char* what, int got, int want) {
        if (got != want)
            out << " " << what << " got " << std::hex << got << " want " << want << std::dec;
    };
    check("PC", m.PC, final.pc);
    check("S", m.S, 0x0100 + final.s);
    check("A", m.A, final.a);
    check("X", m.X, final.x);
    check("Y", m.Y, final.y);
    check("N", m.N, final.p >> 7 & 1);
    check("V", m.V, IsAddOrSubtract(op) ? initial.p >> 6 & 1 : final.p >> 6 & 1);
    check("D", m.D, final.p >> 3 & 1);
    check("I", m.I, final.p >> 2 & 1);
    check("Z", m.Z, final.p >> 1 & 1);
    check("C", m.C, final.p & 1);
    check("B", m.B, 0);
    for (auto [address, value] : final.memory)
        if (m.Memory[address] != value)
            out << " mem[" << std::hex << address << "] got " << int(m.Memory[address]) << " want "
                << int(value) << std::dec;
    return out.str();
}

TEST(Conformance, EveryApplicableCasePasses)
{
    const std::filesystem::path folder = ZOLT_VECTORS_DIR;
    if (!std::filesystem::is_directory(folder)) {
        if (ZOLT_REQUIRE_VECTORS)
            FAIL() << "test vectors not found at " << folder;
        GTEST_SKIP() << "test vectors not found at " << folder << " (set ZOLT_VECTORS_DIR)";
    }

    auto owned = std::make_unique<MachineState>();
    MachineState& m = *owned;
    long applicable = 0;
    for (const Instruction& in : kInstructionSet) {
        const std::uint8_t op = in.opcode;
        if (in.mnemonic == "BRK")
            continue;  // stops the run instead of taking the interrupt the real chip takes
        char name[8];
        std::snprintf(name, sizeof name, "%02x.bin", op);
        std::ifstream file(folder / name, std::ios::binary);
        ASSERT_TRUE(file) << "missing " << (folder / name);
        Reader reader{std::vector<std::uint8_t>(std::istreambuf_iterator<char>(file), {})};

        int failures = 0;
        int cases = 0;
        while (!reader.AtEnd()) {
            reader.Skip(10);
            const CpuState initial = reader.State();
            const CpuState final = reader.State();
            reader.Skip(4 * std::size_t(reader.Byte()));
            ASSERT_FALSE(reader.Failed()) << name << " is truncated";
            ++cases;
            if (!Applicable(op, initial))
                continue;
            ++applicable;

            // Once as the single step, once as a batch of one step of the loop that holds the
            // registers in local variables.
            for (const bool batched : {false, true}) {
                Apply(m, initial);
                ASSERT_EQ(m.Memory[m.PC], op) << name << " case " << cases;
                EXPECT_EQ(batched ? ExecuteInstructions(m, 1).outcome : ExecuteInstruction(m), StepOutcome::Executed);
                const std::string diff = Differences(op, m, initial, final);
                if (!diff.empty() && ++failures <= 5)
                    ADD_FAILURE() << name << " case " << cases << (batched ? " (batched):" : ":") << diff;
                // Clear what this case touched so the next run starts from zeroed memory.
                for (const CpuState* st : {&initial, &final})
                    for (auto [address, value] : st->memory)
                        m.Memory[address] = 0;
            }
        }
        EXPECT_EQ(failures, 0) << name;
        EXPECT_EQ(cases, 10000) << name;
    }
    EXPECT_EQ(applicable, 754941);
}

}  // namespace
}  // namespace zolt
