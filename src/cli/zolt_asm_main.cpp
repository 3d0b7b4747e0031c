// zolt-asm: the assembler and disassembler of the ZOLT I board, for the command line.
//
//     zolt-asm SOURCE -o IMAGE.ZLT [--listing FILE] [--keys FILE]
//     zolt-asm --disassemble IMAGE.ZLT --from ADDR --to ADDR [-o FILE]
//
// Exit status 0 when everything was written, 1 for a file that cannot be read, assembled or
// written (every error of the source on standard error as FILE:LINE:COLUMN: error: text, and no
// output file written or changed), 2 for a bad command line.
#include <cstdio>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "assembler.h"
#include "hex_text.h"
#include "file_read.h"
#include "file_write.h"

namespace {

constexpr int kBadInput = 1;
constexpr int kBadCommandLine = 2;

constexpr std::string_view kUsage =
    "usage: zolt-asm SOURCE -o IMAGE.ZLT [--listing FILE] [--keys FILE]\n"
    "       zolt-asm --disassemble IMAGE.ZLT --from ADDR --to ADDR [-o FILE]\n"
    "\n"
    "Assembles a source for the ZOLT I board into a 65,536-byte memory image, or turns a range\n"
    "of an image back into a source. ADDR is hexadecimal, with or without '$'. FILE may be '-'\n"
    "for standard output.\n"
    "\n"
    "  -o FILE          the image (assembling) or the source (disassembling; default: standard output)\n"
    "  --listing FILE   the annotated hex listing: address, bytes, label, instruction, comment\n"
    "  --keys FILE      the keying sheet: the keypad presses that enter the program on the panel\n"
    "  --disassemble    read IMAGE.ZLT and print the range --from ADDR --to ADDR as a source\n"
    "  --help           this text\n"
    "  --version        the version\n"
    "\n"
    "Exit status: 0 done, 1 a file that cannot be read, assembled or written, 2 a bad command line.\n";

struct CommandLine {
    bool disassemble = false;
    std::string input;
    std::optional<std::string> output, listing, keys, from, to;
};

int Usage(const std::string& problem)
{
    std::cerr << "zolt-asm: " << problem << " (zolt-asm --help shows the usage)\n";
    return kBadCommandLine;
}

// Writes the outputs all or none ("-" is standard output); false with the reason on standard
// error. The outputs were checked against each other and the input before anything was made.
bool Emit(zolt::OutputSet& outputs)
{
    std::cout.flush();
    if (const zolt::FileError error = outputs.Commit()) {
        std::cerr << "zolt-asm: " << error.Message() << '\n';
        return false;
    }
    return true;
}

int Assemble(const CommandLine& cl)
{
    const zolt::TextRead source = zolt::ReadTextFile(cl.input, zolt::Accept::AnyButDirectory);
    if (source.error) {
        std::cerr << "zolt-asm: " << source.error.Message() << '\n';
        return kBadInput;
    }
    // The lines of the source are kept only for the listing and the keying sheet, so that a large
    // source costs the memory of its names and bytes, not of its text.
    zolt::AssembleOptions options;
    options.keepLines = cl.listing || cl.keys;
    options.keepReferences = false;
    const zolt::AssembleResult result = zolt::Assemble(source.text, cl.input, options);
    for (const zolt::Diagnostic& d : result.diagnostics)
        std::cerr << zolt::FormatDiagnostic(d) << '\n';
    if (!result.ok())
        return kBadInput;

    // Everything is made before anything is written, so that a failure to make one output
    // cannot leave the others half done.
    const std::string_view image(reinterpret_cast<const char*>(result.image.data()), result.image.size());
    const std::string listing = cl.listing ? zolt::Listing(result) : std::string();
    const std::string keys = cl.keys ? zolt::KeyingSheet(result) : std::string();
    zolt::OutputSet outputs;
    if (cl.output)
        outputs.Add(*cl.output, image);
    if (cl.listing)
        outputs.Add(*cl.listing, listing);
    if (cl.keys)
        outputs.Add(*cl.keys, keys);
    return Emit(outputs) ? 0 : kBadInput;
}

int Disassemble(const CommandLine& cl, std::uint16_t from, std::uint16_t to)
{
    zolt::MemoryImage memory{};
    const zolt::FileRead read = zolt::ReadFileStart(cl.input, memory, zolt::Accept::AnyButDirectory);
    if (read.error) {
        std::cerr << "zolt-asm: " << read.error.Message() << '\n';
        return kBadInput;
    }
    // As the simulator's Open: a short image fills the start of memory, and says so.
    if (read.bytes < zolt::kMemorySize)
        std::cerr << "zolt-asm: " << zolt::ShownName(cl.input) << ": Complete file not read (" << read.bytes
                  << " of 65536 bytes; the rest of memory is 0)\n";
    else if (read.longer)
        std::cerr << "zolt-asm: " << zolt::ShownName(cl.input) << ": longer than 65536 bytes; only the first 65536 are memory\n";
    const std::string source = zolt::Disassemble(memory, from, to);
    zolt::OutputSet outputs;
    outputs.Add(cl.output.value_or("-"), source);
    return Emit(outputs) ? 0 : kBadInput;
}

}  // namespace

int main(int argc, char* argv[])
{
    CommandLine cl;
    const std::vector<std::string> args(argv + 1, argv + argc);
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string arg = args[i];
        std::optional<std::string> inlineValue;
        if (arg.rfind("--", 0) == 0) {
            const std::size_t equals = arg.find('=');
            if (equals != std::string::npos) {
                inlineValue = arg.substr(equals + 1);
                arg.resize(equals);
            }
        }
        const auto value = [&](std::optional<std::string>& into) {
            if (into)
                return Usage(arg + " given twice"), false;
            if (inlineValue)
                into = *inlineValue;
            else if (i + 1 < args.size())
                into = args[++i];
            else
                return Usage(arg + " needs a value"), false;
            return true;
        };
        if (arg == "--help" || arg == "-h") {
            std::cout << kUsage;
            return 0;
        }
        if (arg == "--version") {
            std::cout << "zolt-asm " ZOLT_VERSION "\n";
            return 0;
        }
        if (arg == "-o" || arg == "--output") {
            if (!value(cl.output))
                return kBadCommandLine;
        } else if (arg == "--listing") {
            if (!value(cl.listing))
                return kBadCommandLine;
        } else if (arg == "--keys") {
            if (!value(cl.keys))
                return kBadCommandLine;
        } else if (arg == "--from") {
            if (!value(cl.from))
                return kBadCommandLine;
        } else if (arg == "--to") {
            if (!value(cl.to))
                return kBadCommandLine;
        } else if (arg == "--disassemble") {
            if (inlineValue) {
                if (!cl.input.empty())
                    return Usage("more than one input file");
                cl.input = *inlineValue;
            }
            cl.disassemble = true;
        } else if (arg.size() > 1 && arg[0] == '-') {
            return Usage("unknown option '" + arg + "'");
        } else if (!cl.input.empty()) {
            return Usage("more than one input file: '" + cl.input + "' and '" + arg + "'");
        } else {
            cl.input = arg;
        }
    }
    if (cl.input.empty())
        return Usage(cl.disassemble ? "no image to disassemble" : "no source file");
    // Two outputs that are one file, or an output that is the input, before anything is read.
    zolt::OutputSet named;
    named.AddInput(cl.input);
    for (const auto* out : {&cl.output, &cl.listing, &cl.keys})
        if (*out)
            named.Add(**out, {});
    if (const std::string conflict = named.Conflict(); !conflict.empty())
        return Usage(conflict);

    if (cl.disassemble) {
        if (cl.listing || cl.keys)
            return Usage("--listing and --keys belong to assembling, not to --disassemble");
        if (!cl.from || !cl.to)
            return Usage("--disassemble needs --from ADDR and --to ADDR");
        const auto from = zolt::ParseHex(*cl.from, 4);
        const auto to = zolt::ParseHex(*cl.to, 4);
        if (!from)
            return Usage("--from '" + *cl.from + "' is not a hexadecimal address from 0000 to FFFF");
        if (!to)
            return Usage("--to '" + *cl.to + "' is not a hexadecimal address from 0000 to FFFF");
        if (*to < *from)
            return Usage("--to is below --from");
        return Disassemble(cl, std::uint16_t(*from), std::uint16_t(*to));
    }
    if (cl.from || cl.to)
        return Usage("--from and --to belong to --disassemble");
    if (!cl.output && !cl.listing && !cl.keys)
        return Usage("no output: give -o IMAGE.ZLT (or --listing FILE, --keys FILE)");
    return Assemble(cl);
}
