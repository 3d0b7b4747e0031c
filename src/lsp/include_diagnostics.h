// What an editor shows on an `.include` line when the file it brings in has errors: the first
// of them with its file, line and column, and how many more there are, on the include line of
// each file that includes it, up the chain to the source being edited (as clangd marks an
// #include whose header does not compile). The included file's own diagnostics stay as they are.
//
//     for (const zolt::Diagnostic& d : zolt::lsp::IncludeLineDiagnostics(result))
//         Show(d);   // d.file is the including file, d.line and d.column its include's file name
#pragma once

#include <vector>

#include "assembler.h"

namespace zolt::lsp {

std::vector<Diagnostic> IncludeLineDiagnostics(const AssembleResult& result);

}  // namespace zolt::lsp
