#include "assembler.h"

namespace zolt {

std::string FormatDiagnostic(const Diagnostic& d)
{
    return d.file + ':' + std::to_string(d.line) + ':' + std::to_string(d.column) + ": error: " + d.message;
}

AssembleResult Assemble(std::string_view, std::string_view)
{
    return {};  // skeleton
}

std::string Listing(const AssembleResult&) { return {}; }
std::string KeyingSheet(const AssembleResult&) { return {}; }

}  // namespace zolt
