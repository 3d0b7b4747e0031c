#include "include_diagnostics.h"

#include <map>
#include <set>
#include <string_view>
#include <tuple>

namespace zolt::lsp {
namespace {

// A file's diagnostics together with those of every file it includes, in turn: how many, and
// the one to show (the first error, or the first warning when there is no error).
struct Fault {
    const Diagnostic* first = nullptr;
    int errors = 0, warnings = 0;

    void Add(const Fault& other)
    {
        errors += other.errors;
        warnings += other.warnings;
        if (other.first && (!first || (other.first->severity == Severity::Error && first->severity != Severity::Error)))
            first = other.first;
    }
};

}  // namespace

std::vector<Diagnostic> IncludeLineDiagnostics(const AssembleResult& result)
{
    const std::size_t files = result.files.size();
    std::map<std::string, std::size_t> indexOf;
    for (std::size_t i = 0; i < files; ++i)
        indexOf.emplace(result.files[i], i);
    // A file included twice is read twice, and its faults come twice: each is counted once.
    std::vector<Fault> own(files);
    std::set<std::tuple<std::size_t, int, int, std::string_view>> counted;
    for (const Diagnostic& d : result.diagnostics) {
        const auto file = indexOf.find(d.file);
        if (file == indexOf.end() || !counted.insert({file->second, d.line, d.column, d.message}).second)
            continue;
        Fault& f = own[file->second];
        f.Add({&d, d.severity == Severity::Error ? 1 : 0, d.severity == Severity::Error ? 0 : 1});
    }
    std::vector<std::vector<int>> includes(files);
    for (const IncludeSite& site : result.includes)
        includes[std::size_t(site.at.file)].push_back(site.included);

    // Includes never go round in a circle (the assembler refuses one), so each file's total is
    // its own faults and its includes' totals, each file's worked out once.
    std::vector<Fault> total(files);
    std::vector<char> state(files, 0);  // 0 not yet, 1 under way, 2 done
    const auto totalOf = [&](auto& self, int file) -> const Fault& {
        const std::size_t i = std::size_t(file);
        if (state[i] == 0) {
            state[i] = 1;
            total[i] = own[i];
            for (const int inner : includes[i])
                if (state[std::size_t(inner)] != 1)
                    total[i].Add(self(self, inner));
            state[i] = 2;
        }
        return total[i];
    };

    std::vector<Diagnostic> shown;
    for (const IncludeSite& site : result.includes) {
        const Fault& fault = totalOf(totalOf, site.included);
        if (!fault.first)
            continue;
        const Diagnostic& first = *fault.first;
        const bool error = first.severity == Severity::Error;
        const int more = (error ? fault.errors : fault.warnings) - 1;
        std::string message = std::string(error ? "error" : "warning") + " in the included file " + first.file + ":" +
                              std::to_string(first.line) + ":" + std::to_string(first.column) + ": " + first.message;
        if (more > 0)
            message += " (and " + std::to_string(more) + " more " + (error ? "error" : "warning") +
                       (more > 1 ? "s" : "") + ")";
        shown.push_back({result.files[std::size_t(site.at.file)], site.at.line, site.at.column, std::move(message),
                         site.at.length, first.severity});
    }
    return shown;
}

}  // namespace zolt::lsp
