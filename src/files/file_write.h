// Writing files by name, for the simulator's Save and every output of the command-line tools.
// A write keeps the file what it was and leaves the old bytes in place when it fails:
//
// - a symlink is followed and stays a link; the file it leads to gets the bytes;
// - the new bytes go to a new file beside the target (Linux's O_TMPFILE, which has no name until
//   it is complete, or a short name of its own where the file system has no O_TMPFILE), made
//   with the old file's mode from the start, given its owner, group, ACL and extended
//   attributes, written (and, for WriteFile, synced), and only then put in the target's place
//   by a rename;
// - where such a copy cannot carry what the file is (other names through hard links, another
//   owner, an attribute the writer may not set) or cannot be made (a folder the writer may not
//   write, too little room for a second copy), the file itself is rewritten in place, with the
//   room reserved first and its old bytes put back should anything fail, the final sync and close
//   included;
// - a copy is locked by its writer while it has a name; a write killed between naming its copy
//   and renaming it leaves the copy, which the next write to that folder removes (only copies of
//   the writer's own user, and only when no writer holds their lock);
// - a target that is not a regular file (a terminal, /dev/null, a named pipe) is written
//   directly, or refused where the caller asks for a regular file only (the simulator's Save).
//
// A write killed part way leaves the old file as it was, except a rewrite in place, which a kill
// can leave holding the first part of the new bytes and the rest of the old: a file cannot be
// replaced at once and keep its other names, so the rewrite is kept short (its room reserved
// first) rather than journalled, since a journal would only be one more file a kill leaves.
//
// The rename is what makes a write whole against a kill, synced or not. Only WriteFile (the
// simulator's Save, a memory typed in on the panel that exists nowhere else) syncs its copy
// before the rename, so that a power failure soon after cannot leave an empty file in place of
// both. OutputSet's copies (the tools' images, listings and reports, each made again from its
// inputs) are not synced, as compilers and assemblers leave theirs to the system: a sync costs
// more than assembling a short source. The rewrite in place syncs in every case, since that sync
// is where a device error shows that the old bytes must be put back.
//
// Several outputs of one run are written all or none (OutputSet): two of them naming one file,
// or an output that is one of the inputs, is refused before anything is written; every copy is
// made first, then all are put in place, and a failure puts back those already in place. "All or
// none" is about failures: a kill while they are put in place can leave some new and some old.
//
//     zolt::OutputSet outputs;
//     outputs.AddInput(source);
//     outputs.Add(imagePath, imageBytes);   // "-": standard output
//     outputs.Add(listingPath, listing);
//     if (const std::string conflict = outputs.Conflict(); !conflict.empty()) ... bad command line
//     if (const zolt::FileError error = outputs.Commit()) ... error.Message(), nothing changed
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "file_error.h"

namespace zolt {

enum class NotRegular {
    Refuse,         // "Not a regular file", as the simulator's Save answers a pipe or a device
    WriteDirectly,  // as the tools write to /dev/null, a terminal or a pipe
};

struct WriteResult {
    std::size_t bytes = 0;  // bytes that went out (all of them when there is no error)
    FileError error;        // on failure the old file is as it was
};

// Replaces the contents of the file at path with data, or creates it. "-" is a file of that name
// here; OutputSet takes it for standard output.
WriteResult WriteFile(const std::string& path, std::span<const std::uint8_t> data, NotRegular notRegular);

// For the tests of a write killed part way: when set, called in a write over an existing file
// between the moment its complete copy has a name beside the file and the rename over it.
namespace fault {
inline void (*beforeRename)() = nullptr;
}  // namespace fault

class OutputSet {
public:
    OutputSet();
    ~OutputSet();
    OutputSet(const OutputSet&) = delete;
    OutputSet& operator=(const OutputSet&) = delete;

    // An output and its bytes, which must stay alive until Commit returns. "-" is standard
    // output, written with write(2): flush any stream buffered on it before Commit.
    void Add(std::string path, std::string_view data);
    // An output whose bytes are 0 outside the given ranges of data (a memory image of a short
    // program). A copy made beside a regular file gets only those ranges written and the rest left
    // as a hole, which reads as zeros: the file's bytes are the same, and writing it costs what
    // its ranges cost, not its length. Every other write takes data whole.
    struct Range {
        std::size_t offset = 0, size = 0;
    };
    void Add(std::string path, std::string_view data, std::vector<Range> nonZero);
    // An output whose bytes are made as they are written, for a text too large to be worth
    // holding whole (a disassembly of all of memory): `make` gives them to its sink a piece at a
    // time, in order, and gives the same bytes each time it is called (a write may need them
    // again). A file rewritten in place, whose room is reserved first, holds them whole.
    using Sink = std::function<void(std::string_view)>;
    using Pieces = std::function<void(const Sink&)>;
    void Add(std::string path, Pieces make);
    // A file the run reads, which no output may be.
    void AddInput(std::string path);

    // Empty, or why the outputs cannot be written as given: "'A' and 'B' are the same file",
    // "the output 'A' is the input file". Names are shown through ShownName.
    std::string Conflict() const;
    // For each path, the output that is the same file (the name itself, a link to it, another of
    // its names), or null: for a caller that sets such inputs aside instead of refusing the run.
    std::vector<const std::string*> OutputsAt(const std::vector<std::string>& paths) const;

    // Writes every output or none (a terminal, a device or standard output, which cannot be taken
    // back, is written last, after every file is in place).
    FileError Commit();

private:
    friend WriteResult WriteFile(const std::string&, std::span<const std::uint8_t>, NotRegular);
    struct Output;
    std::vector<Output> m_outputs;
    std::vector<std::string> m_inputs;
};

}  // namespace zolt
