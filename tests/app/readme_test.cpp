// The instruction table of the student's guide, README.TXT, checked against the processor: the
// opcodes it lists are exactly the ones that execute, each with the length it gives.
#include <bitset>
#include <fstream>
#include <regex>
#include <string>

#include <gtest/gtest.h>

#include "machine_state.h"
#include "processor.h"

namespace {

struct Listed {
    std::bitset<256> opcodes;
    int length[256] = {};
    std::string mnemonic[256];
};

// The rows of "All 79 opcodes in order":  "  69  ADC #$nn          2    N Z C   immediate"
Listed ReadGuide()
{
    Listed listed;
    std::ifstream guide(ZOLT_README);
    EXPECT_TRUE(guide) << ZOLT_README;
    const std::regex row(R"(^  ([0-9A-F]{2})  ([A-Z]{3})\b.*\s([123])\s{4}.*$)");
    std::string line;
    std::smatch match;
    while (std::getline(guide, line)) {
        if (!std::regex_match(line, match, row))
            continue;
        const int opcode = std::stoi(match[1].str(), nullptr, 16);
        EXPECT_FALSE(listed.opcodes[opcode]) << "listed twice: " << line;
        listed.opcodes[opcode] = true;
        listed.length[opcode] = std::stoi(match[3].str());
        listed.mnemonic[opcode] = match[2].str();
    }
    return listed;
}

TEST(Guide, ListsEveryImplementedOpcodeWithItsLength)
{
    const Listed listed = ReadGuide();
    EXPECT_EQ(listed.opcodes.count(), 79u);
    for (int opcode = 0; opcode < 256; ++opcode) {
        SCOPED_TRACE(opcode);
        zolt::MachineState state;
        constexpr std::uint16_t at = 0x0300;
        state.Memory[at] = std::uint8_t(opcode);  // operand bytes 0: a branch of offset 0 lands
        state.PC = at;                            // on the next instruction, taken or not
        state.S = zolt::kStackTop;
        const zolt::StepOutcome outcome = zolt::ExecuteInstruction(state);
        if (!listed.opcodes[opcode]) {
            EXPECT_EQ(outcome, zolt::StepOutcome::Unimplemented);
            continue;
        }
        EXPECT_EQ(outcome, opcode == 0x00 ? zolt::StepOutcome::Break : zolt::StepOutcome::Executed);
        const std::string& name = listed.mnemonic[opcode];
        if (name != "JMP" && name != "JSR" && name != "RTS") {  // they load PC themselves
            EXPECT_EQ(state.PC, at + listed.length[opcode]) << name;
        }
    }
}

}  // namespace
