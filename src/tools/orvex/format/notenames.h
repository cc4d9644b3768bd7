#pragma once
// Keys as note names: C4 is key 60, so C-1 is key 0 and G9 key 127. Sharps (#) and flats (b).
#include <climits>
#include <string>

namespace OrvexTool {

constexpr int notANote = INT_MIN;

// The key a note name stands for, also outside 0..127 (C10 is 132, Cb-1 is -1); notANote
// for text that is no note name.
int noteNameKey(const std::string& text);
bool parseNoteName(const std::string& text, int& key); // keys 0..127 only
std::string noteName(int key); // keys 0..127; sharps

} // namespace OrvexTool
