#include "asm_command.h"

#include <cerrno>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "assembler.h"
#include "disassembly.h"
#include "file_read.h"
#include "file_write.h"
#include "hex_text.h"
#include "options.h"
#include "program_load.h"

namespace zolt {
namespace {

using zolt::cli::kExitBadCommandLine;
using zolt::cli::kExitBadInput;

constexpr zolt::cli::Option kOptions[] = {
    {'o', "output", "FILE", "the image (assembling) or the source (disassembling;\ndefault: standard output)"},
    {0, "listing", "FILE", "the annotated hex listing: address, bytes, label,\ninstruction, comment"},
    {0, "keys", "FILE", "the keying sheet: the keypad presses that enter the program\non the panel"},
    {0, "disassemble", "IMAGE.ZLT", "read the image and print the range --from ADDR --to ADDR\nas a source"},
    {0, "from", "ADDR", "the first address to disassemble"},
    {0, "to", "ADDR", "the last address to disassemble"},
    {'W', "warning", "NAME",
     "-Wno-NAME silences a warning, -WNAME brings it back, -Wno-all\nand -Wall all of them; "
     "-Werror makes warnings errors\n(the names are in zolt-asm(1))",
     zolt::cli::Repeat::Yes},
};
constexpr zolt::cli::StatusMeaning kStatuses[] = {
    {zolt::cli::kExitOk, "done"},
    {kExitBadInput, "a file that cannot be read, assembled or written"},
    {kExitBadCommandLine, "a bad command line"},
};
struct Streams {
    zolt::cli::TextOut& out;
    zolt::cli::TextOut& err;
};

constexpr zolt::cli::Program kProgram = {
    "zolt-asm",
    "SOURCE -o IMAGE.ZLT [--listing FILE] [--keys FILE]\n"
    "--disassemble IMAGE.ZLT --from ADDR --to ADDR [-o FILE]",
    "Assembles a source for the ZOLT I board into a 65,536-byte memory image, or turns a range\n"
    "of an image back into a source. ADDR is hexadecimal, with or without '$'. FILE may be '-'\n"
    "for standard output.",
    kOptions,
    kStatuses,
};

struct CommandLine {
    zolt::WarningSettings warnings;
    bool disassemble = false;
    std::string input;
    std::optional<std::string> output, listing, keys, from, to;
};

// An image held whole whose bytes are 0 outside the given ranges.
struct SparseBytes {
    std::string_view data;
    std::vector<zolt::OutputSet::Range> nonZero;
};

// The bytes of an output, held whole, held whole with the ranges that are not all 0, or made a
// piece at a time.
using Bytes = std::variant<std::string_view, SparseBytes, zolt::OutputSet::Pieces>;

// The image with the runs of its blocks that bytes were assembled in: its file is written as
// those runs, the rest holes.
SparseBytes ImageBytes(const zolt::AssembledImage& image)
{
    SparseBytes bytes{{reinterpret_cast<const char*>(image.data()), image.size()}, {}};
    const zolt::MemoryBlocks& blocks = image.blocks();
    for (std::size_t b = 0; b < blocks.size(); ++b) {
        if (!blocks[b])
            continue;
        if (!bytes.nonZero.empty() && bytes.nonZero.back().offset + bytes.nonZero.back().size == b * zolt::kMemoryBlock)
            bytes.nonZero.back().size += zolt::kMemoryBlock;
        else
            bytes.nonZero.push_back({b * zolt::kMemoryBlock, zolt::kMemoryBlock});
    }
    return bytes;
}

// Writes the outputs all or none ("-" is the output stream); false with the reason on the error
// stream. The outputs were checked against each other and the input before anything was made.
bool Emit(Streams io, const std::vector<std::pair<std::string, Bytes>>& outputs)
{
    // Standard output is written last, after every file is in place: it cannot be taken back.
    zolt::OutputSet files;
    for (const auto& [path, bytes] : outputs) {
        if (path == "-")
            continue;
        if (const auto* sparse = std::get_if<SparseBytes>(&bytes))
            files.Add(path, sparse->data, sparse->nonZero);
        else if (const auto* data = std::get_if<std::string_view>(&bytes))
            files.Add(path, *data);
        else
            files.Add(path, std::get<zolt::OutputSet::Pieces>(bytes));
    }
    if (const zolt::FileError error = files.Commit()) {
        if (error.number != EPIPE)  // a named pipe whose reader went away: quietly, as for "-"
            io.err << "zolt-asm: " << error.Message() << '\n';
        return false;
    }
    const auto write = [&](std::string_view data) { io.out << data; };
    for (const auto& [path, bytes] : outputs) {
        if (path != "-")
            continue;
        if (const auto* sparse = std::get_if<SparseBytes>(&bytes))
            write(sparse->data);
        else if (const auto* data = std::get_if<std::string_view>(&bytes))
            write(*data);
        else
            std::get<zolt::OutputSet::Pieces>(bytes)(write);
    }
    // A failed write to standard output is the caller's to report (the checked outputs say why,
    // and nothing for a reader that went away).
    return bool(io.out);
}

int Assemble(Streams io, const CommandLine& cl)
{
    const zolt::TextRead source = zolt::ReadTextFile(cl.input, zolt::Accept::AnyButDirectory);
    if (source.error) {
        io.err << "zolt-asm: " << source.error.Message() << '\n';
        return kExitBadInput;
    }
    // The lines of the source are kept only for the listing and the keying sheet, so that a large
    // source costs the memory of its names and bytes, not of its text.
    zolt::AssembleOptions options;
    options.keepLines = cl.listing || cl.keys;
    options.keepSymbols = false;
    options.warnings = cl.warnings;
    const zolt::AssembleResult result = zolt::Assemble(source.text, cl.input, options);
    for (const zolt::Diagnostic& d : result.diagnostics)
        io.err << zolt::FormatDiagnosticWithNotes(d) << '\n';
    if (!result.ok())
        return kExitBadInput;

    // Everything is made before anything is written, so that a failure to make one output
    // cannot leave the others half done.
    const std::string listing = cl.listing ? zolt::Listing(result) : std::string();
    const std::string keys = cl.keys ? zolt::KeyingSheet(result) : std::string();
    std::vector<std::pair<std::string, Bytes>> outputs;
    if (cl.output)
        outputs.emplace_back(*cl.output, ImageBytes(result.image));
    if (cl.listing)
        outputs.emplace_back(*cl.listing, listing);
    if (cl.keys)
        outputs.emplace_back(*cl.keys, keys);
    return Emit(io, outputs) ? zolt::cli::kExitOk : kExitBadInput;
}

int Disassemble(Streams io, const CommandLine& cl, std::uint16_t from, std::uint16_t to)
{
    zolt::LoadOptions options;
    options.kind = zolt::ProgramKind::Image;
    options.accept = zolt::Accept::AnyButDirectory;
    const zolt::LoadedProgram image = zolt::LoadProgram(cl.input, options);
    if (image.error) {
        io.err << "zolt-asm: " << image.error.Message() << '\n';
        return kExitBadInput;
    }
    // As the simulator's Open: a short image fills the start of memory, and says so.
    for (const std::string& notice : image.notices)
        io.err << "zolt-asm: " << notice << '\n';
    // All of memory is megabytes of text: it is written as it is made.
    const zolt::OutputSet::Pieces source = [&](const zolt::OutputSet::Sink& piece) {
        zolt::Disassemble(*image.memory, from, to, piece);
    };
    return Emit(io, {{cl.output.value_or("-"), source}}) ? zolt::cli::kExitOk : kExitBadInput;
}

// The parsed words as this program's command line, or what is wrong with them.
std::optional<std::string> Interpret(const zolt::cli::Parsed& line, CommandLine& cl)
{
    cl.output = line.Value("output");
    cl.listing = line.Value("listing");
    cl.keys = line.Value("keys");
    cl.from = line.Value("from");
    cl.to = line.Value("to");
    for (const zolt::cli::Parsed::Given& given : line.given)
        if (given.longName == "warning")
            if (auto bad = zolt::ApplyWarningOption(given.value, cl.warnings))
                return "-W" + given.value + ": " + *bad;
    std::vector<std::string> inputs = line.operands;
    if (const auto image = line.Value("disassemble")) {
        cl.disassemble = true;
        inputs.insert(inputs.begin(), *image);
    }
    if (inputs.size() > 1)
        return "more than one input file: '" + inputs[0] + "' and '" + inputs[1] + "'";
    if (inputs.empty() || inputs[0].empty())
        return cl.disassemble ? "no image to disassemble" : "no source file";
    cl.input = inputs[0];
    // Two outputs that are one file, or an output that is the input, before anything is read.
    zolt::OutputSet named;
    named.AddInput(cl.input);
    for (const auto* out : {&cl.output, &cl.listing, &cl.keys})
        if (*out)
            named.Add(**out, std::string_view());
    if (std::string conflict = named.Conflict(); !conflict.empty())
        return conflict;
    if (cl.disassemble) {
        if (cl.listing || cl.keys)
            return "--listing and --keys belong to assembling, not to --disassemble";
        if (!cl.from || !cl.to)
            return "--disassemble needs --from ADDR and --to ADDR";
    } else {
        if (cl.from || cl.to)
            return "--from and --to belong to --disassemble";
        if (!cl.output && !cl.listing && !cl.keys)
            return "no output: give -o IMAGE.ZLT (or --listing FILE, --keys FILE)";
    }
    return std::nullopt;
}

}  // namespace

int AsmCommand(const std::vector<std::string>& args, cli::TextOut& out, cli::TextOut& err)
{
    const Streams io{out, err};
    const zolt::cli::Parsed line = zolt::cli::Parse(kProgram, args);
    if (line.error)
        return zolt::cli::Refuse(kProgram, *line.error, io.err);
    if (line.help || line.version)
        return zolt::cli::Answer(kProgram, line, io.out);
    CommandLine cl;
    if (const auto bad = Interpret(line, cl))
        return zolt::cli::Refuse(kProgram, *bad, io.err);
    if (!cl.disassemble)
        return Assemble(io, cl);
    const auto from = zolt::ParseHex(*cl.from, 4);
    const auto to = zolt::ParseHex(*cl.to, 4);
    if (!from)
        return zolt::cli::Refuse(kProgram, "--from '" + *cl.from + "' is not a hexadecimal address from 0000 to FFFF",
                                 io.err);
    if (!to)
        return zolt::cli::Refuse(kProgram, "--to '" + *cl.to + "' is not a hexadecimal address from 0000 to FFFF",
                                 io.err);
    if (*to < *from)
        return zolt::cli::Refuse(kProgram, "--to is below --from", io.err);
    return Disassemble(io, cl, std::uint16_t(*from), std::uint16_t(*to));
}

}  // namespace zolt
