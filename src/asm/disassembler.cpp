#include "assembler.h"

namespace zolt {

DisassembledInstruction DisassembleInstruction(const MemoryImage&, std::uint16_t)
{
    return {};  // skeleton
}

std::string Disassemble(const MemoryImage&, std::uint16_t, std::uint16_t) { return {}; }

}  // namespace zolt
