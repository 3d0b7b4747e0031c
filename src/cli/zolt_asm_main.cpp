// zolt-asm: the assembler and disassembler of the ZOLT I board, for the command line. All of it
// is in the assembler library; the standard outputs here check every write.
#include "asm_command.h"
#include "output.h"

int main(int argc, char** argv)
{
    zolt::cli::StandardText io("zolt-asm");
    return io.Finish(zolt::AsmCommand({argv + 1, argv + argc}, io.out, io.err));
}
