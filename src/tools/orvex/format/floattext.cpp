/*
 * Converts floats to text and back without losing a bit. The work is done on 32-bit patterns
 * instead of float values, because NaNs differ only in their bits and never compare equal.
 * floatText() picks the notation and parseFloatText() reads it back, so a change to one needs the
 * matching change in the other.
 */
#include "format/floattext.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace OrvexTool {

namespace {
constexpr uint32_t positiveQuietNan = 0x7FC00000u;
constexpr uint32_t negativeQuietNan = 0xFFC00000u;

// All exponent bits set means infinity or NaN; a non-zero fraction tells the NaN.
bool isNanBits(uint32_t bits) { return (bits & 0x7F800000u) == 0x7F800000u && (bits & 0x007FFFFFu) != 0; }

// Decimal digits with an optional sign, fraction and exponent; nothing else reaches strtof.
bool isDecimal(const std::string& t)
{
    size_t i = 0, n = t.size();
    if (i < n && (t[i] == '+' || t[i] == '-'))
        ++i;
    size_t digits = 0;
    while (i < n && t[i] >= '0' && t[i] <= '9')
        ++i, ++digits;
    if (i < n && t[i] == '.') {
        ++i;
        while (i < n && t[i] >= '0' && t[i] <= '9')
            ++i, ++digits;
    }
    // One digit on either side of the point is enough: "5." and ".5" pass, "." and "-" do not.
    if (digits == 0)
        return false;
    if (i < n && (t[i] == 'e' || t[i] == 'E')) {
        ++i;
        if (i < n && (t[i] == '+' || t[i] == '-'))
            ++i;
        size_t exponentDigits = 0;
        while (i < n && t[i] >= '0' && t[i] <= '9')
            ++i, ++exponentDigits;
        if (exponentDigits == 0)
            return false;
    }
    return i == n;
}
} // namespace

uint32_t floatBits(float value)
{
    // Copying the bytes is the defined way to see a float's bits; reading it through a pointer of
    // another type is not.
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    return bits;
}

float bitsFloat(uint32_t bits)
{
    float value;
    std::memcpy(&value, &bits, 4);
    return value;
}

std::string floatText(uint32_t bits)
{
    if (isNanBits(bits)) {
        if (bits == positiveQuietNan)
            return "nan";
        if (bits == negativeQuietNan)
            return "-nan";
        char text[16];
        std::snprintf(text, sizeof text, "nan:%08X", bits);
        return text;
    }
    float value = bitsFloat(bits);
    if (value == __builtin_inff())
        return "inf";
    if (value == -__builtin_inff())
        return "-inf";
    char text[64];
    // Whole numbers as musicians write them (440, not 4.4e+02); below 2^24 every one is exact.
    if (value > -16777216.0f && value < 16777216.0f && value == static_cast<float>(static_cast<int32_t>(value))) {
        // Negative zero comes this way too and prints as "-0", which keeps its sign when read
        // back. The range test precedes the cast to int32_t because converting a float that does
        // not fit is undefined.
        std::snprintf(text, sizeof text, "%.0f", static_cast<double>(value));
        return text;
    }
    // Nine significant digits identify any float, so the loop ends with a text that reads back
    // exactly. The float nearest 0.1 already stops at precision 1 with "0.1".
    for (int precision = 1; precision <= 9; ++precision) {
        std::snprintf(text, sizeof text, "%.*g", precision, static_cast<double>(value));
        if (floatBits(std::strtof(text, nullptr)) == bits)
            break;
    }
    return text;
}

std::string floatText(float value) { return floatText(floatBits(value)); }

bool parseFloatText(const std::string& token, uint32_t& bits)
{
    if (token == "nan" || token == "+nan") {
        bits = positiveQuietNan;
        return true;
    }
    if (token == "-nan") {
        bits = negativeQuietNan;
        return true;
    }
    if (token == "inf" || token == "+inf") {
        bits = 0x7F800000u;
        return true;
    }
    if (token == "-inf") {
        bits = 0xFF800000u;
        return true;
    }
    if (token.compare(0, 4, "nan:") == 0) {
        std::string hex = token.substr(4);
        // strtoul alone would also take a sign, leading blanks or 0x; eight digits at most keep
        // the value within 32 bits.
        if (hex.empty() || hex.size() > 8 || hex.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
            return false;
        uint32_t value = static_cast<uint32_t>(std::strtoul(hex.c_str(), nullptr, 16));
        // nan:7F800000 is refused, for instance, because that pattern is infinity.
        if (!isNanBits(value))
            return false;
        bits = value;
        return true;
    }
    if (!isDecimal(token))
        return false;
    errno = 0;
    float value = std::strtof(token.c_str(), nullptr);
    // A decimal too large for a float, such as 1e39, comes back as infinity and is refused;
    // infinity has to be written as a word.
    if (value == __builtin_inff() || value == -__builtin_inff())
        return false;
    bits = floatBits(value);
    return true;
}

} // namespace OrvexTool
