// The program loader: a source with an include and data, its source map's answers (address to
// file, line, column and label; line to address; names to values), images short, whole and long,
// the one wording of their notices, and the failures.
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <unistd.h>

#include <gtest/gtest.h>

#include "program_load.h"

namespace {

namespace fs = std::filesystem;

// Addresses as assembled: $0200 LDX, $0202 LDA, $0205 STA, $0208 INX, $0209 CPX, $020B BNE,
// $020D the table (4 bytes) and $0211 its word (data.s), $0213 BRK, $0400 a lone data byte.
const char* const kMain =
    "; the fixture\n"                 // 1
    "        .org $0200\n"            // 2
    "START:  LDX #0\n"                // 3
    "LOOP:   LDA TABLE,X\n"           // 4
    "        STA $0300,X\n"           // 5
    "        INX\n"                   // 6
    "        CPX #COUNT\n"            // 7
    "\n"                              // 8
    "        BNE LOOP\n"              // 9
    "        .include \"data.s\"\n"   // 10
    "        BRK\n"                   // 11
    "COUNT = 4\n"                     // 12
    "        .org $0400\n"            // 13
    "        .byte $EA\n";            // 14
// The included file: TABLE follows BNE LOOP, which takes two bytes at $020B, so it sits at $020D;
// its four bytes end at $0210, the .word takes $0211-$0212, and main's BRK lands at $0213.
const char* const kData =
    "; the table\n"                   // 1
    "TABLE:  .byte 1, 2, 3, 5\n"      // 2
    "        .word LOOP\n";           // 3

// Each test gets its own folder holding main.s and data.s written from the texts above, so tests
// never see one another's files or edits.
class Load : public ::testing::Test {
protected:
    fs::path dir;
    std::string main, data;

    void SetUp() override
    {
        // The process id and test name make the folder unique, e.g.
        // zolt_load_test.<pid>.LineToAddress, even when several test binaries run at once.
        dir = fs::temp_directory_path() /
              ("zolt_load_test." + std::to_string(getpid()) + "." +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Cleared first, so a folder left behind by an earlier run with the same id and name
        // starts empty.
        fs::remove_all(dir);
        fs::create_directories(dir);
        main = (dir / "main.s").string();
        data = (dir / "data.s").string();
        Write(main, kMain);
        Write(data, kData);
    }
    void TearDown() override { fs::remove_all(dir); }

    // Binary mode keeps bytes such as '\xA9' and line ends exactly as given; the default ofstream
    // mode truncates, so this replaces the whole file.
    static void Write(const std::string& path, const std::string& bytes)
    {
        std::ofstream(path, std::ios::binary) << bytes;
    }
};

TEST_F(Load, SourceWithIncludeGivesMemoryFilesAndStart)
{
    const zolt::LoadedProgram p = zolt::LoadProgram(main);
    ASSERT_TRUE(p.ok()) << (p.diagnostics.empty() ? p.error.Message() : zolt::FormatDiagnostic(p.diagnostics[0]));
    EXPECT_FALSE(p.image);
    EXPECT_EQ(p.files, (std::vector<std::string>{main, data}));
    EXPECT_EQ(p.firstInstruction, 0x0200);
    EXPECT_EQ(p.Start(0x1234), 0x0200);
    EXPECT_EQ((*p.memory)[0x020D], 1);  // the table, from the include
    EXPECT_EQ((*p.memory)[0x0213], 0x00);
    // Only assembled bytes are marked written: $0214, the first byte of the gap before .org $0400,
    // is not, although memory there reads 0.
    EXPECT_TRUE(p.written[0x0213]);
    EXPECT_FALSE(p.written[0x0214]);
    EXPECT_EQ((*p.memory)[0x0400], 0xEA);
    EXPECT_TRUE(p.notices.empty());
}

// Where() counts from the nearest label at or below the address: $0203 - LOOP $0202 gives LOOP+1,
// $020C gives LOOP+10, and BRK at $0213 - TABLE $020D gives TABLE+6. lineAddress is the first
// address of the line holding the byte.
TEST_F(Load, AddressToFileLineColumnLabelAndKind)
{
    const zolt::LoadedProgram p = zolt::LoadProgram(main);
    ASSERT_TRUE(p.ok());
    struct Case {
        std::uint16_t address;
        std::string file;
        int line, column;
        std::uint16_t lineAddress;
        bool data;
        std::string where;
    };
    const Case cases[] = {
        {0x0200, main, 3, 9, 0x0200, false, "START+0"},
        {0x0203, main, 4, 9, 0x0202, false, "LOOP+1"},   // an operand byte
        {0x020C, main, 9, 9, 0x020B, false, "LOOP+10"},
        {0x0210, data, 2, 9, 0x020D, true,  "TABLE+3"},
        {0x0212, data, 3, 9, 0x0211, true,  "TABLE+5"},
        {0x0213, main, 11, 9, 0x0213, false, "TABLE+6"},
        {0x0400, main, 14, 9, 0x0400, true,  ""},        // past a gap: no label reaches it
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        const std::optional<zolt::SourceMap::Place> at = p.map.At(c.address);
        ASSERT_TRUE(at);
        EXPECT_EQ(at->file, c.file);
        EXPECT_EQ(at->line, c.line);
        EXPECT_EQ(at->column, c.column);
        EXPECT_EQ(at->lineAddress, c.lineAddress);
        EXPECT_EQ(at->data, c.data);
        EXPECT_EQ(at->Where(), c.where);
    }
    // Addresses before the .org, after BRK, in the gap and after the lone byte were never
    // assembled, so they map to nothing.
    for (const std::uint16_t unwritten : {0x0000, 0x01FF, 0x0214, 0x03FF, 0x0401, 0xFFFF})
        EXPECT_FALSE(p.map.At(unwritten)) << unwritten;
}

// AddressOf moves forward to the next line in the same file that holds an instruction and sets
// exact only when no move was needed; lines after the last instruction have no answer.
TEST_F(Load, LineToAddress)
{
    const zolt::LoadedProgram p = zolt::LoadProgram(main);
    ASSERT_TRUE(p.ok());
    struct Case {
        int line;
        std::optional<zolt::SourceMap::LineAddress> expected;
    };
    const Case cases[] = {
        {1,  zolt::SourceMap::LineAddress{0x0200, 3, false}},   // a comment, before the first code
        {3,  zolt::SourceMap::LineAddress{0x0200, 3, true}},
        {4,  zolt::SourceMap::LineAddress{0x0202, 4, true}},
        {8,  zolt::SourceMap::LineAddress{0x020B, 9, false}},   // a blank line
        {10, zolt::SourceMap::LineAddress{0x0213, 11, false}},  // the include: its data is no instruction
        {12, std::nullopt},                                     // past the last instruction
        {14, std::nullopt},                                     // data only, after it
        {99, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const auto found = p.map.AddressOf(main, c.line);
        ASSERT_EQ(found.has_value(), c.expected.has_value());
        if (found) {
            EXPECT_EQ(found->address, c.expected->address);
            EXPECT_EQ(found->line, c.expected->line);
            EXPECT_EQ(found->exact, c.expected->exact);
        }
    }
    EXPECT_FALSE(p.map.AddressOf(data, 2));  // a file of data has no instruction to stop on
    // The same file by another spelling of its name.
    const auto other = p.map.AddressOf((dir / "." / "sub" / ".." / "main.s").string(), 9);
    ASSERT_TRUE(other);
    EXPECT_EQ(other->address, 0x020B);
    EXPECT_FALSE(p.map.AddressOf((dir / "other.s").string(), 3));
}

// Find matches names exactly and FindAnyCase ignores case; neither accepts a prefix such as TABL.
// Symbols() lists PORT_A first, then the program's names in the order they are defined.
TEST_F(Load, NamesAndTheirValues)
{
    const zolt::LoadedProgram p = zolt::LoadProgram(main);
    ASSERT_TRUE(p.ok());
    const auto table = p.map.Find("TABLE");
    ASSERT_TRUE(table);
    EXPECT_EQ(table->value, 0x020D);
    EXPECT_EQ(table->kind, zolt::SymbolKind::Label);
    const auto count = p.map.Find("COUNT");
    ASSERT_TRUE(count);
    EXPECT_EQ(count->value, 4);
    EXPECT_EQ(count->kind, zolt::SymbolKind::Constant);
    EXPECT_EQ(p.map.Find("PORT_A")->value, 0x0901);
    EXPECT_FALSE(p.map.Find("table"));  // names keep their case
    EXPECT_FALSE(p.map.Find("TABL"));
    EXPECT_EQ(p.map.FindAnyCase("table")->value, 0x020D);
    EXPECT_FALSE(p.map.FindAnyCase("tabl"));
    std::vector<std::string> names;
    for (const auto& s : p.map.Symbols())
        names.emplace_back(s.name);
    EXPECT_EQ(names, (std::vector<std::string>{"PORT_A", "START", "LOOP", "TABLE", "COUNT"}));
}

TEST_F(Load, TextOfAnEditorsBufferWithIncludesFromDisk)
{
    // The buffer differs from the file on disk: the buffer is what is loaded.
    const zolt::LoadedProgram p = zolt::LoadProgramText("        .org $0300\nGO:     .include \"data.s\"\nLOOP:   NOP\n", main);
    ASSERT_TRUE(p.ok());
    EXPECT_EQ(p.firstInstruction, 0x0306);
    EXPECT_EQ(p.files, (std::vector<std::string>{main, data}));
    EXPECT_EQ(p.map.At(0x0301)->Where(), "GO+1");
    EXPECT_EQ(p.map.At(0x0301)->file, data);
    EXPECT_EQ(p.map.AddressOf(main, 2)->address, 0x0306);
}

// The first instruction in source order is RTS at $0300, not the lower $0200. JSR takes three
// bytes, so BRK sits at $0203 and $0202 is MAIN+2.
TEST_F(Load, LinesOutOfAddressOrder)
{
    Write((dir / "sub.s").string(), "SUB:    RTS\n");
    const zolt::LoadedProgram p = zolt::LoadProgramText("        .org $0300\n"    // 1
                                                        "        .include \"sub.s\"\n"  // 2
                                                        "        .org $0200\n"    // 3
                                                        "MAIN:   JSR SUB\n"       // 4
                                                        "        BRK\n",          // 5
                                                        main);
    ASSERT_TRUE(p.ok());
    EXPECT_EQ(p.firstInstruction, 0x0300);
    const std::string sub = (dir / "sub.s").string();
    EXPECT_EQ(p.map.At(0x0300)->file, sub);
    EXPECT_EQ(p.map.At(0x0300)->Where(), "SUB+0");
    EXPECT_EQ(p.map.At(0x0202)->Where(), "MAIN+2");
    EXPECT_EQ(p.map.At(0x0203)->line, 5);
    EXPECT_EQ(p.map.AddressOf(main, 1)->address, 0x0200);  // the include's code is in another file
    EXPECT_EQ(p.map.AddressOf(main, 1)->line, 4);
    EXPECT_EQ(p.map.AddressOf(main, 5)->address, 0x0203);
    EXPECT_EQ(p.map.AddressOf(sub, 1)->address, 0x0300);
}

TEST_F(Load, ErrorsKeepEveryDiagnosticAndNothingElseStops)
{
    Write(main, "        .org $0200\n        LDA #1\n        FOO\n        .include \"gone.s\"\n");
    const zolt::LoadedProgram p = zolt::LoadProgram(main);
    EXPECT_FALSE(p.ok());
    EXPECT_FALSE(p.error);
    ASSERT_EQ(p.ErrorCount(), 2u);
    EXPECT_EQ(p.FirstError()->line, 3);
    // The include that could not be read is listed, for a watcher to see it appear.
    EXPECT_EQ(p.files, (std::vector<std::string>{main, (dir / "gone.s").string()}));

    const zolt::LoadedProgram missing = zolt::LoadProgram((dir / "none.s").string());
    EXPECT_FALSE(missing.ok());
    EXPECT_STREQ(missing.error.action, "open");
    EXPECT_EQ(missing.files, (std::vector<std::string>{(dir / "none.s").string()}));
}

// Each image's byte $0300 is $A9 whenever the file reaches past it. A short file is padded with
// zeros, and a 65537-byte file is cut to 65536. Both loads must give the same notice as
// ImageNotice.
TEST_F(Load, ImagesShortWholeAndLongWithOneWording)
{
    struct Case {
        std::size_t size;
        std::string notice;
    };
    const Case cases[] = {
        {0, "P.ZLT: Complete file not read (0 of 65536 bytes; the rest of memory is 0)"},
        {515, "P.ZLT: Complete file not read (515 of 65536 bytes; the rest of memory is 0)"},
        {65536, ""},
        {65537, "P.ZLT: longer than 65536 bytes; only the first 65536 are memory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        std::string bytes(c.size, '\x11');
        // $0300 is 768, past the 515-byte case, so the check below tells bytes that were read from
        // the zero fill.
        if (c.size > 0x0300)
            bytes[0x0300] = '\xA9';
        const std::string path = (dir / "P.ZLT").string();
        Write(path, bytes);
        // Working from the folder lets the relative name P.ZLT be loaded and shown in notices
        // exactly as given; the last line of the test moves back out before TearDown removes the
        // folder.
        fs::current_path(dir);
        // Loading from disk and loading the same bytes as text must agree case by case.
        for (const zolt::LoadedProgram& p : {zolt::LoadProgram("P.ZLT"), zolt::LoadProgramText(bytes, "P.ZLT")}) {
            ASSERT_TRUE(p.ok());
            EXPECT_TRUE(p.image);
            EXPECT_EQ(p.bytesRead, std::min<std::size_t>(c.size, 65536));
            EXPECT_EQ(p.written.count(), p.bytesRead);  // the first bytesRead addresses
            if (p.bytesRead > 0) {
                EXPECT_TRUE(p.written[0] && p.written[p.bytesRead - 1]);
            }
            EXPECT_EQ(p.notices, c.notice.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.notice});
            EXPECT_EQ(zolt::ImageNotice("P.ZLT", p.bytesRead, c.size > 65536), c.notice);
            EXPECT_EQ((*p.memory)[0x0300], c.size > 0x0300 ? 0xA9 : 0);
            EXPECT_EQ(p.Start(0x0200), 0x0200);
            EXPECT_TRUE(p.map.empty());
        }
    }
    // By name, any case; or an image whatever its name.
    EXPECT_TRUE(zolt::LoadProgramText("", "x.zLt").image);
    EXPECT_FALSE(zolt::LoadProgramText("", "x.zlt.s").image);
    zolt::LoadOptions asImage;
    asImage.kind = zolt::ProgramKind::Image;
    EXPECT_TRUE(zolt::LoadProgramText("\xEA", "x.s", asImage).image);
    // A folder is no image: nothing is read, and no notice is given for it.
    fs::create_directory(dir / "F.ZLT");
    const zolt::LoadedProgram folder = zolt::LoadProgram((dir / "F.ZLT").string());
    EXPECT_TRUE(folder.error);
    EXPECT_FALSE(folder.ok());
    EXPECT_TRUE(folder.notices.empty());
    fs::current_path(fs::temp_directory_path());
}

}  // namespace
