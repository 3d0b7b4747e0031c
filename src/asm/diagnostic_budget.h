// The diagnostics of one assembly within a fixed budget, so that a source with an error on every
// line costs the memory of a hundred diagnostics, not one for every line: the first
// kDiagnosticLimit in source order are kept, the rest only counted, and the list ends with one
// line that says how many more there were, at the place of the first of them.
//
// The passes report out of source order (pass 2 reports a line above one that pass 1 already
// reported), so the budget keeps the smallest entries by their place with a heap of the limit's
// size plus one: the one beyond the limit is the first unlisted, where the closing line stands.
// The one added last stays outside the heap until the next, so that its notes can be added.
// An error that ends the assembly (a budget spent) is listed wherever it stands, after the
// closing line when it falls beyond the limit, so that the reason for the end is never unlisted.
//
//     DiagnosticBudget<Clash> budget;
//     budget.Add(lineIndex, std::move(diagnostic), clash);   // per error, in any order
//     if (Diagnostic* last = budget.Last()) last->notes.push_back(note);
//     budget.ListAlways();                                   // the one added last ends it all
//     for (auto& entry : budget.Sorted()) ...                // source order, at most limit + 1
//     budget.List(result);                                   // the kept ones and the closing line
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "assembler.h"

namespace zolt {

template <class Extra>
class DiagnosticBudget {
public:
    struct Entry {
        long order;              // the line's place in the order of reading
        std::uint64_t sequence;  // ties on one line and column keep the order of reporting
        Diagnostic d;
        Extra extra;
    };

    void Add(long order, Diagnostic d, Extra extra = {})
    {
        Keep();
        ++m_found;
        if (d.severity == Severity::Error)
            ++m_errors;
        m_last.emplace(Entry{order, m_sequence++, std::move(d), std::move(extra)});
    }

    // The diagnostic added last, for its notes.
    Diagnostic* Last() { return m_last ? &m_last->d : nullptr; }

    // Lists the diagnostic added last even when the limit is spent before its place; one such.
    void ListAlways()
    {
        if (m_last && !m_always)
            m_always = m_last->sequence;
    }

    // The kept entries in source order; after this, Add() is not called again.
    std::vector<Entry>& Sorted()
    {
        Keep();
        if (!m_sorted)
            std::sort_heap(m_kept.begin(), m_kept.end(), Before);
        m_sorted = true;
        return m_kept;
    }

    // Moves the first kDiagnosticLimit diagnostics into the result in source order and, when
    // there were more, one line at the place of the first of them saying how many.
    void List(AssembleResult& result)
    {
        std::vector<Entry>& kept = Sorted();
        std::vector<Diagnostic>& out = result.diagnostics;
        const std::size_t listed = std::min(kept.size(), std::size_t(kDiagnosticLimit));
        out.reserve(listed + 2);
        std::size_t listedErrors = 0;
        for (std::size_t i = 0; i < listed; ++i) {
            listedErrors += kept[i].d.severity == Severity::Error;
            out.push_back(std::move(kept[i].d));
        }
        // The one that ended it all, when it stands beyond the limit, after the closing line.
        std::optional<Diagnostic> always;
        if (m_alwaysCopy && std::none_of(kept.begin(), kept.begin() + std::ptrdiff_t(listed),
                                         [&](const Entry& e) { return e.sequence == *m_always; }))
            always = std::move(m_alwaysCopy);
        const std::size_t alwaysErrors = always && always->severity == Severity::Error;
        result.unlisted = m_found - listed - (always ? 1 : 0);
        result.unlistedErrors = m_errors - listedErrors - alwaysErrors;
        const auto listAlways = [&] {
            if (always)
                out.push_back(std::move(*always));
        };
        if (result.unlisted == 0)
            return listAlways();
        const std::size_t errors = result.unlistedErrors, warnings = result.unlisted - errors;
        Diagnostic more = std::move(kept[listed].d);
        more.length = 0;
        more.severity = errors > 0 ? Severity::Error : Severity::Warning;
        more.option.clear();
        more.notes.clear();
        const auto count = [](std::size_t n, const char* one, const char* many) {
            return std::to_string(n) + ' ' + (n == 1 ? one : many);
        };
        if (errors > 0)
            more.message = count(errors, "more error", "more errors");
        if (errors > 0 && warnings > 0)
            more.message += " and " + count(warnings, "warning", "warnings");
        else if (warnings > 0)
            more.message = count(warnings, "more warning", "more warnings");
        more.message += " from here on, not listed: an assembly lists its first " + std::to_string(kDiagnosticLimit);
        out.push_back(std::move(more));
        listAlways();
    }

private:
    // Puts the entry added last among the kept ones, or drops it when it comes after all of them.
    void Keep()
    {
        if (!m_last)
            return;
        Entry entry = std::move(*m_last);
        m_last.reset();
        if (m_always == entry.sequence)
            m_alwaysCopy = entry.d;  // its notes are complete now
        if (m_kept.size() <= std::size_t(kDiagnosticLimit)) {
            m_kept.push_back(std::move(entry));
            std::push_heap(m_kept.begin(), m_kept.end(), Before);
            return;
        }
        if (!Before(entry, m_kept.front()))
            return;  // comes after everything kept: only counted
        std::pop_heap(m_kept.begin(), m_kept.end(), Before);
        m_kept.back() = std::move(entry);
        std::push_heap(m_kept.begin(), m_kept.end(), Before);
    }

    static bool Before(const Entry& a, const Entry& b)
    {
        if (a.order != b.order)
            return a.order < b.order;
        if (a.d.column != b.d.column)
            return a.d.column < b.d.column;
        return a.sequence < b.sequence;
    }

    std::vector<Entry> m_kept;  // a max-heap by place until Sorted()
    std::optional<Entry> m_last;
    std::optional<std::uint64_t> m_always;  // the sequence of the one listed whatever its place
    std::optional<Diagnostic> m_alwaysCopy;
    std::uint64_t m_sequence = 0;
    std::size_t m_found = 0, m_errors = 0;
    bool m_sorted = false;
};

}  // namespace zolt
