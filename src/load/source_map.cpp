/*
 * Builds and answers the source map of an assembled program. The constructor takes the assembler's
 * placed lines and kept symbols and lays them out as sorted index tables, after which each query
 * is a binary search or a short scan. m_records holds the placed lines in address order and
 * m_runStarts the first address of each stretch of adjacent bytes; At uses both, with
 * m_labelsByValue, to turn an address into a file, line and label offset. m_byLine orders the
 * instruction records by file and line for AddressOf, and m_byName orders the symbols, whose names
 * share the one string m_names, for Find.
 */
#include "source_map.h"

#include <algorithm>
#include <filesystem>
#include <numeric>
#include <system_error>

#include "scanner.h"

namespace zolt {
namespace {

// Computed in size_t so that a line reaching $FFFF does not wrap: a record at $FFFE whose last is
// 1 ends at 65,536, not 0.
std::size_t EndOf(const PlacedLine& r) { return std::size_t(r.address) + r.last + 1; }

bool Kept(const SymbolEntry& s)
{
    return s.known &&
           (s.kind == SymbolKind::Label || s.kind == SymbolKind::Constant || s.kind == SymbolKind::Predefined);
}

template <typename T>
std::size_t HeapBytes(const std::vector<T>& v)
{
    return v.capacity() * sizeof(T);
}

}  // namespace

SourceMap::SourceMap(AssembleResult& result) : m_files(result.files)
{
    // Most sources are written in the order of their addresses: then the records are in order
    // already, and so are the lines of each file.
    std::vector<PlacedLine>& placed = result.placed;
    const auto byAddress = [](const PlacedLine& a, const PlacedLine& b) { return a.address < b.address; };
    const auto byLine = [](const PlacedLine& a, const PlacedLine& b) {
        return a.file != b.file ? a.file < b.file : a.line < b.line;
    };
    // Stays empty when the records were already in address order, which tells the instruction pass
    // below to use each index as it is.
    std::vector<std::uint32_t> sortedAt;  // a record's place by address, from its place in source order
    if (std::is_sorted(placed.begin(), placed.end(), byAddress)) {
        m_records = std::move(placed);  // as many as the assembler counted, a line that failed at most more
    } else {
        std::vector<std::uint32_t> order(placed.size());
        std::iota(order.begin(), order.end(), 0u);
        // Stable, so records on one address keep their source order; sortedAt then maps a source
        // position to its address position: order {2, 0, 1} gives sortedAt {1, 2, 0}.
        std::stable_sort(order.begin(), order.end(),
                         [&](std::uint32_t a, std::uint32_t b) { return byAddress(placed[a], placed[b]); });
        sortedAt.resize(placed.size());
        m_records.reserve(placed.size());
        for (std::uint32_t i = 0; i < order.size(); ++i) {
            sortedAt[order[i]] = i;
            m_records.push_back(placed[order[i]]);
        }
        placed = {};
    }
    // A new run starts wherever a record does not begin where the previous one ends: records from
    // $0100 to $0102 followed by $0103 stay one run, and a record at $0200 starts another.
    for (std::size_t i = 0; i < m_records.size(); ++i)
        if (i == 0 || EndOf(m_records[i - 1]) != m_records[i].address)
            m_runStarts.push_back(m_records[i].address);
    m_runStarts.shrink_to_fit();

    // The instructions in source order, then by file and line (stable: source order within a line).
    const std::size_t count = m_records.size();
    for (std::uint32_t i = 0; i < count; ++i) {
        // Walking source order and finding each record through sortedAt keeps instructions of one
        // line in source order for the stable sort below.
        const std::uint32_t at = sortedAt.empty() ? i : sortedAt[i];
        if (!m_records[at].data)
            m_byLine.push_back(at);
    }
    m_byLine.shrink_to_fit();
    const auto lineOrder = [&](std::uint32_t a, std::uint32_t b) { return byLine(m_records[a], m_records[b]); };
    if (!std::is_sorted(m_byLine.begin(), m_byLine.end(), lineOrder))
        std::stable_sort(m_byLine.begin(), m_byLine.end(), lineOrder);

    std::size_t names = 0;
    for (const SymbolEntry& s : result.symbols)
        if (Kept(s))
            names += s.name.size();
    // Every kept name is appended to one string, sized first so it grows once; each entry holds an
    // offset and length into it instead of a string of its own.
    m_names.reserve(names);
    for (const SymbolEntry& s : result.symbols) {
        if (!Kept(s))
            continue;
        m_symbols.push_back({std::uint32_t(m_names.size()), std::uint32_t(s.name.size()), s.value, s.kind});
        m_names += s.name;
    }
    m_symbols.shrink_to_fit();
    // Views into m_names are taken only now that it no longer grows. Sorting the pairs orders
    // equal names by index, so Find's lower bound lands on the first defined.
    std::vector<std::pair<std::string_view, std::uint32_t>> sorted;
    sorted.reserve(m_symbols.size());
    for (std::uint32_t i = 0; i < m_symbols.size(); ++i) {
        sorted.emplace_back(SymbolOf(i).name, i);
        // Only labels that fit a 16-bit address can name a place in memory; constants never do.
        if (m_symbols[i].kind == SymbolKind::Label && m_symbols[i].value >= 0 && m_symbols[i].value < 0x10000)
            m_labelsByValue.push_back(i);
    }
    std::sort(sorted.begin(), sorted.end());
    m_byName.reserve(sorted.size());
    for (const auto& [name, i] : sorted)
        m_byName.push_back(i);
    // Stable: of two labels on one address, the first defined comes first.
    const auto valueOrder = [&](std::uint32_t a, std::uint32_t b) { return m_symbols[a].value < m_symbols[b].value; };
    if (!std::is_sorted(m_labelsByValue.begin(), m_labelsByValue.end(), valueOrder))
        std::stable_sort(m_labelsByValue.begin(), m_labelsByValue.end(), valueOrder);
    m_labelsByValue.shrink_to_fit();
}

SourceMap::Symbol SourceMap::SymbolOf(std::uint32_t i) const
{
    const NamedValue& s = m_symbols[i];
    return {std::string_view(m_names).substr(s.nameAt, s.nameSize), s.value, s.kind};
}

std::string SourceMap::Place::Where() const
{
    return label.empty() ? std::string() : std::string(label) + '+' + std::to_string(offset);
}

std::optional<SourceMap::Place> SourceMap::At(std::uint16_t address) const
{
    // The last record starting at or below the address; an address past that record's end lies in
    // a gap no line wrote, and has no place.
    const auto after = std::upper_bound(m_records.begin(), m_records.end(), address,
                                        [](std::uint16_t a, const PlacedLine& r) { return a < r.address; });
    if (after == m_records.begin())
        return std::nullopt;
    const PlacedLine& r = *std::prev(after);
    if (EndOf(r) <= address)
        return std::nullopt;
    Place place;
    place.file = m_files[r.file];
    place.line = int(r.line);
    place.column = r.column;
    place.lineAddress = r.address;
    place.data = r.data;
    // The label: the last at or below the address, within the stretch of written bytes it is in.
    const std::uint16_t runStart = *std::prev(std::upper_bound(m_runStarts.begin(), m_runStarts.end(), address));
    auto label = std::upper_bound(m_labelsByValue.begin(), m_labelsByValue.end(), address,
                                  [&](std::uint16_t a, std::uint32_t i) { return a < m_symbols[i].value; });
    if (label != m_labelsByValue.begin()) {
        const std::int32_t value = m_symbols[*std::prev(label)].value;
        // A label below the run start belongs to other code and is skipped. With START at $0100
        // and LOOP at $0104 in a run from $0100, address $0106 gives LOOP+2; the loop then steps
        // back to the first label defined on that value.
        if (value >= runStart) {
            while (label != m_labelsByValue.begin() && m_symbols[*std::prev(label)].value == value)
                --label;
            place.label = SymbolOf(*label).name;
            place.offset = std::uint16_t(address - value);
        }
    }
    return place;
}

std::optional<std::uint32_t> SourceMap::FileIndex(std::string_view file) const
{
    for (std::uint32_t i = 0; i < m_files.size(); ++i)
        if (m_files[i] == file)
            return i;
    namespace fs = std::filesystem;
    // Compares the normalized wanted name with every file read, both passed through one naming
    // function; the first match wins. A path weakly_canonical cannot resolve is compared as it
    // stands.
    const auto same = [&](auto name) {
        const fs::path wanted = fs::path(file).lexically_normal();
        for (std::uint32_t i = 0; i < m_files.size(); ++i)
            if (name(fs::path(m_files[i])) == name(wanted))
                return std::optional<std::uint32_t>(i);
        return std::optional<std::uint32_t>();
    };
    if (const auto found = same([](const fs::path& p) { return p.lexically_normal(); }))
        return found;
    // Another spelling of the same file: both made absolute, symlinks resolved where they exist.
    return same([](const fs::path& p) {
        std::error_code error;
        const fs::path canonical = fs::weakly_canonical(p, error);
        return error ? p : canonical;
    });
}

std::optional<SourceMap::LineAddress> SourceMap::AddressOf(std::string_view file, int line) const
{
    const std::optional<std::uint32_t> index = FileIndex(file);
    if (!index)
        return std::nullopt;
    // The first instruction at the line or after it in the same file, so a line with no
    // instruction, such as a comment or data, maps to the next one with exact false.
    const auto found = std::lower_bound(m_byLine.begin(), m_byLine.end(), std::pair(*index, line),
                                        [&](std::uint32_t i, const std::pair<std::uint32_t, int>& at) {
                                            const PlacedLine& r = m_records[i];
                                            return r.file != at.first ? r.file < at.first : int(r.line) < at.second;
                                        });
    if (found == m_byLine.end() || m_records[*found].file != *index)
        return std::nullopt;
    const PlacedLine& r = m_records[*found];
    return LineAddress{r.address, int(r.line), int(r.line) == line};
}

std::optional<SourceMap::Symbol> SourceMap::Find(std::string_view name) const
{
    const auto found = std::lower_bound(m_byName.begin(), m_byName.end(), name,
                                        [&](std::uint32_t i, std::string_view n) { return SymbolOf(i).name < n; });
    if (found == m_byName.end() || SymbolOf(*found).name != name)
        return std::nullopt;
    return SymbolOf(*found);
}

std::optional<SourceMap::Symbol> SourceMap::FindAnyCase(std::string_view name) const
{
    if (const auto exact = Find(name))
        return exact;
    // No exact match: the first symbol in definition order whose name matches without regard to
    // case.
    for (std::uint32_t i = 0; i < m_symbols.size(); ++i)
        if (EqualsNoCase(SymbolOf(i).name, name))
            return SymbolOf(i);
    return std::nullopt;
}

std::vector<SourceMap::Symbol> SourceMap::Symbols() const
{
    std::vector<Symbol> all;
    all.reserve(m_symbols.size());
    for (std::uint32_t i = 0; i < m_symbols.size(); ++i)
        all.push_back(SymbolOf(i));
    return all;
}

std::size_t SourceMap::MemoryBytes() const
{
    std::size_t bytes = sizeof *this + HeapBytes(m_files) + HeapBytes(m_records) + HeapBytes(m_runStarts) +
                        HeapBytes(m_byLine) + HeapBytes(m_symbols) + HeapBytes(m_byName) + HeapBytes(m_labelsByValue);
    // A string's characters are counted only once its capacity outgrows that of an empty string;
    // below that they sit inside the object already counted. The extra byte is the terminator.
    if (m_names.capacity() > std::string().capacity())
        bytes += m_names.capacity() + 1;
    for (const std::string& f : m_files)
        if (f.capacity() > std::string().capacity())
            bytes += f.capacity() + 1;
    return bytes;
}

}  // namespace zolt
