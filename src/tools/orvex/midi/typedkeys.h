#pragma once
// The keys among the bytes a terminal sends: ESC alone is the escape key; the sequences of
// the cursor and function keys (ESC [ up to its final byte 0x40..0x7E, ESC O and one byte)
// are passed over, also when one is split between two reads after its '[' or 'O'. A read
// that ends with ESC ends with the escape key (a terminal sends a sequence in one write).
#include <vector>

namespace OrvexTool {

constexpr unsigned char escapeKey = 0x1B;

class TypedKeys {
public:
    std::vector<unsigned char> decode(const unsigned char* typed, int count);

private:
    enum class State { Keys, Escape, Sequence, OneMore };
    State state = State::Keys;
};

} // namespace OrvexTool
