// Writes an editor's syntax file from its template, with the board's instructions filled in
// from the instruction table and the directives from the assembler's directive table, so that
// an editor marks exactly the words the assembler takes.
//
//     zolt-syntax-words TEMPLATE OUTPUT
//
// In the template, @MNEMONICS@ becomes the mnemonics separated by spaces (a Vim keyword line)
// and @MNEMONIC_ITEMS@ one "<item>MNE</item>" line for each (a KDE keyword list);
// @ACCUMULATOR@ and @ACCUMULATOR_ITEMS@ the same for the instructions that take the accumulator
// as their operand (ASL A), with the mnemonics separated by "\|" (a Vim alternative).
#include <fstream>
#include <iostream>
#include <iterator>
#include <set>
#include <string>

#include "directives.h"
#include "instruction_set.h"

namespace {

void Replace(std::string& text, const std::string& placeholder, const std::string& value)
{
    for (std::size_t at = text.find(placeholder); at != std::string::npos;
         at = text.find(placeholder, at + value.size()))
        text.replace(at, placeholder.size(), value);
}

std::string Joined(const std::set<std::string>& words, const std::string& between)
{
    std::string text;
    for (const std::string& word : words)
        text += (text.empty() ? "" : between) + word;
    return text;
}

std::string Items(const std::set<std::string>& words)
{
    std::string text;
    for (const std::string& word : words)
        text += "      <item>" + word + "</item>\n";
    return text;
}

}  // namespace

int main(int argc, char* argv[])
{
    if (argc != 3) {
        std::cerr << "usage: zolt-syntax-words TEMPLATE OUTPUT\n";
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::cerr << "zolt-syntax-words: cannot read " << argv[1] << '\n';
        return 1;
    }
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::set<std::string> mnemonics, accumulator;
    for (const zolt::Instruction& instruction : zolt::kInstructionSet) {
        mnemonics.emplace(instruction.mnemonic);
        if (instruction.mode == zolt::AddressingMode::Accumulator)
            accumulator.emplace(instruction.mnemonic);
    }
    Replace(text, "@MNEMONICS@", Joined(mnemonics, " "));
    Replace(text, "@MNEMONIC_ITEMS@", Items(mnemonics));
    Replace(text, "@ACCUMULATOR@", Joined(accumulator, "\\|"));
    Replace(text, "@ACCUMULATOR_ITEMS@", Items(accumulator));
    std::set<std::string> directives;
    for (const zolt::Directive& directive : zolt::AllDirectives())
        for (const std::string_view name : directive.names)
            directives.emplace(name.substr(1));  // without the dot
    Replace(text, "@DIRECTIVES@", Joined(directives, "\\|"));
    Replace(text, "@DIRECTIVES_PCRE@", Joined(directives, "|"));
    std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    if (!out) {
        std::cerr << "zolt-syntax-words: cannot write " << argv[2] << '\n';
        return 1;
    }
    return 0;
}
