// The assembler's symbol table: labels, constants and cheap locals, each once, found by name and
// scope. The entries themselves are the ones the result gives to its readers (AssembleResult::
// symbols); the index beside them is an open-addressing table of entry numbers, a few bytes a
// name, so that a million labels cost little more than their entries.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "assembler.h"

namespace zolt {

class SymbolTable {
public:
    static constexpr int kNone = -1;

    SymbolTable();
    // The entry of name in scope (kNone for a global name), or kNone.
    int Find(std::string_view name, int scope) const;
    // Adds an entry that Find() did not find; returns its number.
    int Add(SymbolEntry entry);
    SymbolEntry& operator[](int i) { return m_entries[std::size_t(i)]; }
    const SymbolEntry& operator[](int i) const { return m_entries[std::size_t(i)]; }
    std::deque<SymbolEntry>& entries() { return m_entries; }

    // A defined name in the same scope that differs from name only in case, or by one letter
    // (none for names shorter than three letters, where everything is one letter away).
    const SymbolEntry* Similar(std::string_view name, int scope) const;

private:
    static std::size_t Hash(std::string_view name, int scope);
    void Grow();

    std::deque<SymbolEntry> m_entries;
    std::vector<std::uint32_t> m_slots;  // entry number + 1; 0 for an empty slot
};

}  // namespace zolt
