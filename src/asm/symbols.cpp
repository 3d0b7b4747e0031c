/*
 * Stores symbols in a deque and indexes them with a linear-probing table of entry numbers plus
 * one. The table's size stays a power of two, so a mask replaces the modulus. Add never checks for
 * duplicates, so callers look a name up with Find first. Grow rebuilds the index before it passes
 * half full, which keeps an empty slot for Find's loop to stop at. Uses sit in a parallel vector
 * that Entries moves out.
 */
#include "symbols.h"

#include "scanner.h"

namespace zolt {

// 1024 slots; every later size doubles it, keeping the power of two the masks need.
SymbolTable::SymbolTable() : m_slots(1024, 0) {}

std::size_t SymbolTable::Hash(std::string_view name, int scope)
{
    // FNV-1a over the name's bytes, with the scope mixed into the starting value so one name in
    // two scopes hashes apart. The last shift folds high bits into the low ones the mask keeps.
    std::uint64_t h = 1469598103934665603ull ^ std::uint64_t(std::int64_t(scope));
    for (const char c : name)
        h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    return std::size_t(h ^ (h >> 29));
}

int SymbolTable::Find(std::string_view name, int scope) const
{
    const std::size_t mask = m_slots.size() - 1;
    // The probe ends at an empty slot, and one always exists because Add keeps the table at most
    // half full.
    for (std::size_t at = Hash(name, scope) & mask;; at = (at + 1) & mask) {
        const std::uint32_t slot = m_slots[at];
        if (slot == 0)
            return kNone;
        const Symbol& e = m_entries[slot - 1];
        // Names compare case-sensitively; Similar is where case is ignored.
        if (e.scope == scope && e.name == name)
            return int(slot - 1);
    }
}

int SymbolTable::Add(const Symbol& entry)
{
    // With 1024 slots, the 512th entry still fits, since 512 * 2 is not more than 1024. The 513th
    // doubles the table to 2048 first.
    if ((m_entries.size() + 1) * 2 > m_slots.size())
        Grow();
    const std::size_t mask = m_slots.size() - 1;
    std::size_t at = Hash(entry.name, entry.scope) & mask;
    while (m_slots[at] != 0)
        at = (at + 1) & mask;
    m_entries.push_back(entry);
    m_slots[at] = std::uint32_t(m_entries.size());
    return int(m_entries.size() - 1);
}

void SymbolTable::Grow()
{
    std::vector<std::uint32_t> slots(m_slots.size() * 2, 0);
    const std::size_t mask = slots.size() - 1;
    for (std::size_t i = 0; i < m_entries.size(); ++i) {
        std::size_t at = Hash(m_entries[i].name, m_entries[i].scope) & mask;
        while (slots[at] != 0)
            at = (at + 1) & mask;
        slots[at] = std::uint32_t(i + 1);
    }
    m_slots = std::move(slots);
}

std::deque<SymbolEntry> SymbolTable::Entries()
{
    std::deque<SymbolEntry> out;
    for (std::size_t i = 0; i < m_entries.size(); ++i) {
        const Symbol& e = m_entries[i];
        SymbolEntry& s = out.emplace_back();
        s.name = std::string(e.name);
        s.scope = e.scope;
        s.kind = e.kind;
        s.known = e.known;
        s.value = e.value;
        s.definition = e.definition;
        // The uses are moved out, so a second call gives empty lists.
        if (i < m_references.size())
            s.references = std::move(m_references[i]);
    }
    return out;
}

const Symbol* SymbolTable::Similar(std::string_view name, int scope) const
{
    const Symbol* byCase = nullptr;
    const Symbol* byLetter = nullptr;
    for (const Symbol& e : m_entries) {
        if (e.scope != scope || e.name == name)
            continue;
        // A match in case only wins at once. Otherwise the first match one edit away, in
        // definition order, is returned.
        if (EqualsNoCase(e.name, name)) {
            byCase = &e;
            break;
        }
        if (!byLetter && name.size() >= 3 && e.name.size() >= 3 && OneEditApart(e.name, name))
            byLetter = &e;
    }
    return byCase ? byCase : byLetter;
}

}  // namespace zolt
