#pragma once
// What a message offers for a misspelled name: the known names closest to it, when they are
// close enough to be what was meant, and the list of names it may be.
#include <string>
#include <vector>

namespace OrvexTool {

// "; did you mean NAME?" for the candidates nearest to `word` (letters compared without case;
// a missing, extra, wrong or swapped letter is one step) within a third of the word's length
// (at least one step), up to three equally near ("A or B?"); failing those, the names that
// the word starts with or that start with it. "" when there is nothing to suggest.
std::string didYouMean(const std::string& word, const std::vector<std::string>& candidates);

// True when the two are the same letters but for case.
bool sameIgnoringCase(const std::string& a, const std::string& b);

// The names one after another, "a, b, c", for a message that lists what may be written.
std::string nameList(const std::vector<std::string>& names);

} // namespace OrvexTool
