#pragma once
// Text from files and names made safe to print on a terminal: bytes that are not
// printable (control bytes, and bytes outside valid UTF-8) are written as \xNN.
#include <string>

namespace OrvexTool {

std::string terminalText(const std::string& text);

// The engine's messages span lines ("At <file>:<line>:\n<text>"); the tool reports one line.
std::string oneLine(const char* text);

} // namespace OrvexTool
