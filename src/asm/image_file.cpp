#include "image_file.h"

namespace zolt {

ImageRead ReadImageFile(const std::string&) { return {}; }
TextRead ReadTextFile(const std::string&) { return {}; }
std::string WriteFileAtomically(const std::string&, std::string_view) { return {}; }

}  // namespace zolt
