/*
 * Finds the known names that a misspelled word probably meant and phrases them as the end of an
 * error message. didYouMean() measures the word against each candidate with editDistance(), keeps
 * those tied for the smallest distance, and falls back on common beginnings through startsWith()
 * when none is near enough. Letter case is ignored in both comparisons.
 */
#include "format/didyoumean.h"

#include <algorithm>
#include <cctype>

namespace OrvexTool {

namespace {

// The optimal string alignment distance: insertions, deletions, substitutions and swaps of
// two neighbouring letters, each one step.
size_t editDistance(const std::string& a, const std::string& b)
{
    auto same = [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
    };
    // d[i][j] is the distance between the first i letters of a and the first j of b; the first row
    // and column are pure insertions or deletions.
    std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
    for (size_t i = 0; i <= a.size(); ++i)
        d[i][0] = i;
    for (size_t j = 0; j <= b.size(); ++j)
        d[0][j] = j;
    for (size_t i = 1; i <= a.size(); ++i)
        for (size_t j = 1; j <= b.size(); ++j) {
            d[i][j] =
                std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (same(a[i - 1], b[j - 1]) ? 0 : 1)});
            // A swap continues from before both letters: for "form" and "from", d[3][3] becomes
            // d[1][1] + 1 = 1 instead of the 2 that two substitutions cost.
            if (i > 1 && j > 1 && same(a[i - 1], b[j - 2]) && same(a[i - 2], b[j - 1]))
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
    return d[a.size()][b.size()];
}

constexpr size_t longestCompared = 64; // a longer word is no misspelling of a name
constexpr size_t mostSuggested = 3;

bool startsWith(const std::string& text, const std::string& start)
{
    if (start.size() > text.size())
        return false;
    for (size_t i = 0; i < start.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) != std::tolower(static_cast<unsigned char>(start[i])))
            return false;
    return true;
}

} // namespace

std::string didYouMean(const std::string& word, const std::vector<std::string>& candidates)
{
    if (word.empty() || word.size() > longestCompared)
        return "";
    // A word of 9 letters may be 3 steps away, one of 2 letters still 1. Starting best one above
    // that lets the test below reject anything farther.
    const size_t allowed = std::max<size_t>(1, word.size() / 3);
    size_t best = allowed + 1;
    std::vector<std::string> nearest;
    for (const std::string& candidate : candidates) {
        // Only the identical spelling is skipped; a name that differs in case alone has distance 0
        // and is suggested first.
        if (candidate == word)
            continue;
        size_t distance = editDistance(word, candidate);
        if (distance < best) {
            best = distance;
            nearest.clear();
        }
        if (distance == best && std::find(nearest.begin(), nearest.end(), candidate) == nearest.end())
            nearest.push_back(candidate);
    }
    // A word that merely goes on past a name, or stops short of one ("sawtooth", "tape").
    if (nearest.empty() && word.size() >= 3)
        for (const std::string& candidate : candidates)
            if (candidate.size() >= 3 && (startsWith(word, candidate) || startsWith(candidate, word)) &&
                std::find(nearest.begin(), nearest.end(), candidate) == nearest.end())
                nearest.push_back(candidate);
    // More than three equally near names would not narrow the choice, so the message then gets no
    // suggestion.
    if (nearest.empty() || nearest.size() > mostSuggested)
        return "";
    std::string text = "; did you mean " + nearest[0];
    for (size_t i = 1; i < nearest.size(); ++i)
        text += (i + 1 == nearest.size() ? " or " : ", ") + nearest[i];
    return text + "?";
}

bool sameIgnoringCase(const std::string& a, const std::string& b)
{
    return a.size() == b.size() && startsWith(a, b);
}

std::string nameList(const std::vector<std::string>& names)
{
    std::string text;
    for (const std::string& name : names)
        text += (text.empty() ? "" : ", ") + name;
    return text;
}

} // namespace OrvexTool
