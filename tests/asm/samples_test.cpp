// The sample programs, now assembly sources, against the images their hand-made hex listings
// gave before them (kept in reference/): the same 65,536 bytes. The images and listings the
// build made from the sources are checked too, the listing read back in its annotated hex form.
#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "assembler.h"
#include "file_read.h"

namespace {

std::string ReadAll(const std::string& path)
{
    const zolt::TextRead read = zolt::ReadTextFile(path, zolt::Accept::RegularFile);
    EXPECT_FALSE(read.error) << read.error.Message();
    return read.text;
}

// The annotated hex form: "0200: A9 01   ; comment", every other line blank or a comment.
zolt::MemoryImage ImageOfHexListing(const std::string& listing)
{
    zolt::MemoryImage memory{};
    std::istringstream lines(listing);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line.substr(0, line.find(';')));
        std::string token;
        if (!(fields >> token))
            continue;
        EXPECT_EQ(token.size(), 5u) << line;
        EXPECT_EQ(token.back(), ':') << line;
        unsigned address = unsigned(std::stoul(token.substr(0, 4), nullptr, 16));
        while (fields >> token) {
            EXPECT_EQ(token.size(), 2u) << line;
            memory.at(address++) = std::uint8_t(std::stoul(token, nullptr, 16));
        }
    }
    return memory;
}

struct Sample {
    const char* source;
    const char* image;
    const char* listing;
};
void PrintTo(const Sample& s, std::ostream* out) { *out << s.source; }

class Samples : public ::testing::TestWithParam<Sample> {};

TEST_P(Samples, AssembleToTheImagesOfTheirOldListings)
{
    const Sample& s = GetParam();
    const std::string name = std::string(ZOLT_EXAMPLES_SOURCE_DIR "/") + s.source;
    const zolt::AssembleResult result = zolt::Assemble(ReadAll(name), name);
    for (const zolt::Diagnostic& d : result.diagnostics)
        ADD_FAILURE() << zolt::FormatDiagnostic(d);
    const zolt::MemoryImage reference =
        ImageOfHexListing(ReadAll(std::string(ZOLT_REFERENCE_DIR "/") + s.listing));
    EXPECT_TRUE(result.image == reference);

    zolt::MemoryImage built{};
    const zolt::FileRead read =
        zolt::ReadFileStart(std::string(ZOLT_EXAMPLES_BUILD_DIR "/") + s.image, built, zolt::Accept::RegularFile);
    ASSERT_FALSE(read.error) << read.error.Message();
    EXPECT_EQ(read.bytes, zolt::kMemorySize);
    EXPECT_FALSE(read.longer);
    EXPECT_TRUE(built == reference);
    EXPECT_TRUE(ImageOfHexListing(ReadAll(std::string(ZOLT_EXAMPLES_BUILD_DIR "/") + s.listing)) == reference);
}

INSTANTIATE_TEST_SUITE_P(Examples, Samples,
                         ::testing::Values(Sample{"chaser.asm", "CHASER.ZLT", "chaser.hex"},
                                           Sample{"counter.asm", "COUNTER.ZLT", "counter.hex"},
                                           Sample{"subroutine.asm", "SUBROUT.ZLT", "subroutine.hex"}),
                         [](const auto& info) {
                             const std::string source = info.param.source;
                             return source.substr(0, source.find('.'));
                         });

// The light chaser of the guide's chapter on assembly, as a student would copy it out of the
// guide: the same bytes as the sample.
TEST(Guide, LightChaserSourceAssemblesToTheSample)
{
    std::istringstream guide(ReadAll(ZOLT_README));
    std::string line, source;
    bool inChapter = false;
    while (std::getline(guide, line)) {
        inChapter = inChapter || line == "12. WRITING A PROGRAM IN ASSEMBLY";
        if (inChapter && line == "          .org $0200") {
            do
                source += line.substr(2) + '\n';
            while (std::getline(guide, line) && line.rfind("  ", 0) == 0);
            break;
        }
    }
    ASSERT_FALSE(source.empty()) << "no source in the chapter on assembly";
    const zolt::AssembleResult result = zolt::Assemble(source, "README.TXT");
    for (const zolt::Diagnostic& d : result.diagnostics)
        ADD_FAILURE() << zolt::FormatDiagnostic(d);
    EXPECT_TRUE(result.image == ImageOfHexListing(ReadAll(ZOLT_REFERENCE_DIR "/chaser.hex"))) << source;
}

// The guide's example of a macro, as written there, gives the bytes its comments name.
TEST(Guide, MacroExampleAssemblesAsItsCommentsSay)
{
    std::istringstream guide(ReadAll(ZOLT_README));
    std::string line, source;
    while (std::getline(guide, line))
        if (line.rfind("Macros. ", 0) == 0) {
            while (std::getline(guide, line) && line.empty()) {
            }
            do
                source += line + '\n';
            while (std::getline(guide, line) && line.rfind("  ", 0) == 0);
            break;
        }
    ASSERT_FALSE(source.empty()) << "no macro in the guide";
    const zolt::AssembleResult result = zolt::Assemble("  .org $0200\n" + source, "README.TXT");
    for (const zolt::Diagnostic& d : result.diagnostics)
        ADD_FAILURE() << zolt::FormatDiagnostic(d);
    const std::vector<std::uint8_t> expected{0xA9, 0x01, 0x85, 0x10, 0xA5, 0x10, 0x8D, 0x01, 0x09};
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), result.image.begin() + 0x0200)) << source;
    EXPECT_EQ(result.assembled.count(), expected.size());
}

}  // namespace
