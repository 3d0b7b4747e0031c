// The instruction table of the student's guide, README.TXT, checked against the instruction set:
// the guide lists exactly the board's opcodes, each with its mnemonic, length and mode. (The
// instruction set itself is checked against the processor in the core's tests.) The language
// server's hover repeats the guide's meaning and flags of each mnemonic; they are checked here too.
#include <map>
#include <fstream>
#include <regex>
#include <string>

#include <gtest/gtest.h>

#include "board_help.h"
#include "instruction_set.h"

namespace {

struct Row {
    std::string mnemonic;
    int length = 0;
    std::string mode;
    std::string flags;
};

// The rows of "All 79 opcodes in order":  "  69  ADC #$nn          2    N Z C   immediate"
std::map<int, Row> ReadGuide()
{
    std::map<int, Row> rows;
    std::ifstream guide(ZOLT_README);
    EXPECT_TRUE(guide) << ZOLT_README;
    const std::regex row(R"(^  ([0-9A-F]{2})  ([A-Z]{3})\b.*\s([123])\s{4}(-|[NVDIZC](?: [NVDIZC])*)\s+(\S.*\S)\s*$)");
    std::string line;
    std::smatch match;
    while (std::getline(guide, line)) {
        if (!std::regex_match(line, match, row))
            continue;
        const int opcode = std::stoi(match[1].str(), nullptr, 16);
        EXPECT_FALSE(rows.count(opcode)) << "listed twice: " << line;
        rows[opcode] = {match[2].str(), std::stoi(match[3].str()), match[5].str(), match[4].str()};
    }
    return rows;
}

TEST(Guide, ListsEveryInstructionWithItsMnemonicLengthAndMode)
{
    std::map<int, Row> listed = ReadGuide();
    for (const zolt::Instruction& in : zolt::kInstructionSet) {
        SCOPED_TRACE(in.mnemonic);
        const auto row = listed.find(in.opcode);
        if (row == listed.end()) {
            ADD_FAILURE() << "the guide does not list opcode " << int(in.opcode);
            continue;
        }
        EXPECT_EQ(row->second.mnemonic, in.mnemonic);
        EXPECT_EQ(row->second.length, in.length);
        EXPECT_EQ(row->second.mode, zolt::ModeName(in.mode));
        listed.erase(row);
    }
    for (const auto& [opcode, row] : listed)
        ADD_FAILURE() << "the guide lists " << row.mnemonic << " at " << opcode << ", which the board does not have";
}

// The rows of "The instructions by name": "  ADC  A := A + M + C              $nn 65, ...", the
// meaning in its 26 columns.
std::map<std::string, std::string> ReadMeanings()
{
    std::map<std::string, std::string> meanings;
    std::ifstream guide(ZOLT_README);
    const std::regex row(R"(^  ([A-Z]{3})  (.{26})  \S.*$)");
    std::string line;
    std::smatch match;
    bool inTable = false;
    while (std::getline(guide, line)) {
        if (line.rfind("The instructions by name", 0) == 0)
            inTable = true;
        else if (line.rfind("All 79 opcodes", 0) == 0)
            break;
        if (inTable && std::regex_match(line, match, row)) {
            std::string meaning = match[2].str();
            meaning.erase(meaning.find_last_not_of(' ') + 1);
            meanings[match[1].str()] = meaning;
        }
    }
    return meanings;
}

TEST(Guide, LanguageServerShowsTheGuidesMeaningAndFlagsOfEveryMnemonic)
{
    const std::map<int, Row> listed = ReadGuide();
    const std::map<std::string, std::string> meanings = ReadMeanings();
    EXPECT_EQ(meanings.size(), zolt::lsp::AllMnemonicHelp().size());
    for (const auto& [opcode, row] : listed) {
        SCOPED_TRACE(row.mnemonic);
        const zolt::lsp::MnemonicHelp* help = zolt::lsp::FindMnemonicHelp(row.mnemonic);
        ASSERT_NE(help, nullptr);
        EXPECT_EQ(help->flags, row.flags) << "opcode " << opcode;
        const auto meaning = meanings.find(row.mnemonic);
        ASSERT_NE(meaning, meanings.end()) << "the guide gives no meaning";
        EXPECT_EQ(help->meaning, meaning->second);
    }
}

}  // namespace
