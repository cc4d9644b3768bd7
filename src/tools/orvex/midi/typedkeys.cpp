#include "typedkeys.h"

namespace OrvexTool {

std::vector<unsigned char> TypedKeys::decode(const unsigned char* typed, int count)
{
    std::vector<unsigned char> keys;
    for (int i = 0; i < count; ++i) {
        unsigned char byte = typed[i];
        switch (state) {
        case State::Keys:
            if (byte == escapeKey)
                state = State::Escape;
            else
                keys.push_back(byte);
            break;
        case State::Escape:
            state = byte == '[' ? State::Sequence : byte == 'O' ? State::OneMore : State::Keys;
            if (state == State::Keys) {
                keys.push_back(escapeKey);
                --i; // the byte after a lone ESC is a key of its own
            }
            break;
        case State::Sequence:
            if (byte >= 0x40 && byte <= 0x7E)
                state = State::Keys;
            break;
        case State::OneMore:
            state = State::Keys;
            break;
        }
    }
    // ESC with nothing after it in this read is the key itself.
    if (state == State::Escape) {
        keys.push_back(escapeKey);
        state = State::Keys;
    }
    return keys;
}

} // namespace OrvexTool
