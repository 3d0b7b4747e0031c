// The assembler's symbol table: labels, constants and cheap locals, each once, found by name and
// scope. An entry is small (its name is a view of the source text, which outlives the table), and
// the index beside the entries is an open-addressing table of entry numbers, a few bytes a name,
// so that a million labels cost little more than their entries. Where the uses are recorded too,
// they sit apart, for the callers that want them. Entries() turns the table into the result's
// SymbolEntry records, with names of their own.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "assembler.h"

namespace zolt {

// One name, as SymbolEntry has it, with the name a view of the text that defines it.
struct Symbol {
    std::string_view name;
    int scope = -1;
    SymbolKind kind = SymbolKind::Label;
    bool known = false;
    std::int32_t value = 0;
    SourcePosition definition;
};

class SymbolTable {
public:
    static constexpr int kNone = -1;

    SymbolTable();
    // The entry of name in scope (kNone for a global name), or kNone.
    int Find(std::string_view name, int scope) const;
    // Adds an entry that Find() did not find; returns its number.
    int Add(const Symbol& entry);
    Symbol& operator[](int i) { return m_entries[std::size_t(i)]; }
    const Symbol& operator[](int i) const { return m_entries[std::size_t(i)]; }

    // Records a use of entry i; only the entries there are when KeepReferences() is called keep
    // theirs (the assembler calls it once every name is defined).
    void KeepReferences() { m_references.resize(m_entries.size()); }
    void Referenced(int i, const SourcePosition& at)
    {
        if (std::size_t(i) < m_references.size())
            m_references[std::size_t(i)].push_back(at);
    }

    // Every entry, in the order of definition, with its uses.
    std::deque<SymbolEntry> Entries();

    // A defined name in the same scope that differs from name only in case, or by one letter
    // (none for names shorter than three letters, where everything is one letter away).
    const Symbol* Similar(std::string_view name, int scope) const;

private:
    static std::size_t Hash(std::string_view name, int scope);
    void Grow();

    std::deque<Symbol> m_entries;        // in blocks: an entry never moves, and growing copies nothing
    std::vector<std::uint32_t> m_slots;  // entry number + 1; 0 for an empty slot
    std::vector<std::vector<SourcePosition>> m_references;
};

}  // namespace zolt
