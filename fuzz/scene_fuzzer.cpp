// libFuzzer target: arbitrary bytes read as a scene file, then prepared and rendered small.
#include <cstddef>
#include <cstdint>
#include <string>

#include "robustness/render_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    robustness::loadAndRender(std::string(reinterpret_cast<const char*>(data), size));
    return 0;
}
