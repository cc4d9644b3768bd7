#pragma once
// Floats as text with exact round trip: whole numbers below 2^24 in full, otherwise the
// shortest decimal that reads back to the same bits, "inf"/"-inf", "nan"/"-nan" for the two
// default quiet NaNs, and "nan:XXXXXXXX" (the whole bit pattern in hex) for every other NaN,
// so any 32-bit pattern survives.
#include <cstdint>
#include <string>

namespace OrvexTool {

std::string floatText(uint32_t bits);
std::string floatText(float value);

// Parses one float token; false when the token is not a float of this notation or is out of range.
bool parseFloatText(const std::string& token, uint32_t& bits);

uint32_t floatBits(float value);
float bitsFloat(uint32_t bits);

} // namespace OrvexTool
