#pragma once
// Keys as note names: C4 is key 60, so C-1 is key 0 and G9 key 127. Sharps (#) and flats (b).
#include <string>

namespace OrvexTool {

bool parseNoteName(const std::string& text, int& key); // keys 0..127 only
std::string noteName(int key); // keys 0..127; sharps

} // namespace OrvexTool
