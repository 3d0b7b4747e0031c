// The include lines that carry their included file's errors: up the chain of includes, one
// diagnostic a line with the first error and the count of the rest, none for a file that
// assembles cleanly.
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "assembler.h"
#include "include_diagnostics.h"

namespace {

class Buffers final : public zolt::SourceReader {
public:
    std::map<std::string, std::string> files;
    std::optional<std::string> Read(const std::string& path, std::string& error) override
    {
        const auto found = files.find(path);
        if (found == files.end()) {
            error = "cannot open " + path;
            return std::nullopt;
        }
        return found->second;
    }
};

TEST(IncludeLines, CarryTheFirstErrorOfEachIncludedFileAndItsIncludes)
{
    Buffers b;
    b.files["main.s"] = " .org $0200\n .include \"a.inc\"\n .include \"ok.inc\"\n .include \"a.inc\"\n";
    b.files["a.inc"] = " NOP\n LDA #$1FF\n .include \"c.inc\"\n";
    b.files["c.inc"] = " LDQ\n LDA #$300\n";
    b.files["ok.inc"] = " NOP\n";
    zolt::AssembleOptions options;
    options.reader = &b;
    const zolt::AssembleResult r = zolt::Assemble(b.files["main.s"], "main.s", options);
    ASSERT_FALSE(r.ok());

    std::map<std::string, std::string> shown;  // "file:line:column" -> message
    for (const zolt::Diagnostic& d : zolt::lsp::IncludeLineDiagnostics(r)) {
        EXPECT_EQ(d.severity, zolt::Severity::Error);
        shown[d.file + ":" + std::to_string(d.line) + ":" + std::to_string(d.column)] = d.message;
    }
    const std::string first = r.diagnostics.front().message;  // a.inc line 2, the value too large
    // Each of main.s's two includes of a.inc; a.inc's include of c.inc; nothing for ok.inc.
    EXPECT_EQ(shown, (std::map<std::string, std::string>{
                         {"main.s:2:11", "error in the included file a.inc:2:7: " + first + " (and 2 more errors)"},
                         {"main.s:4:11", "error in the included file a.inc:2:7: " + first + " (and 2 more errors)"},
                         {"a.inc:3:11", "error in the included file c.inc:1:2: " + r.diagnostics[1].message +
                                            " (and 1 more error)"},
                     }));
}

}  // namespace
