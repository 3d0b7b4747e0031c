// A disassembly written as it is made: for all of memory, 1.5 to 3 MB of text that then never has
// to be held whole (zolt-asm --disassemble). The text is Disassemble()'s (assembler.h).
//
//     zolt::Disassemble(memory, 0x0000, 0xFFFF, [&](std::string_view piece) { out << piece; });
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

#include "machine_state.h"

namespace zolt {

// The text of Disassemble(memory, from, to) a piece at a time, each piece (whole lines, about
// 64 KiB) given to `piece` in order as it is made.
void Disassemble(const MemoryImage& memory, std::uint16_t from, std::uint16_t to,
                 const std::function<void(std::string_view)>& piece);

}  // namespace zolt
