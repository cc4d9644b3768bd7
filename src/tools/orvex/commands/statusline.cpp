/*
 * Keeps one rewritable line on stderr and lets messages through between its updates; `used`
 * records whether there is a line to clear or end.
 */
#include "commands/statusline.h"

#include <cstdio>

#include "format/systemfile.h"
#include "format/terminaltext.h"

namespace OrvexTool {

StatusLine::StatusLine() : shown(terminalTakesControlSequences(stderr)) { }

void StatusLine::show(const std::string& text)
{
    if (!shown)
        return;
    // \033[K erases what a longer earlier text left behind.
    std::fprintf(stderr, "\r%s\033[K", text.c_str());
    std::fflush(stderr);
    used = true;
}

void StatusLine::message(const std::string& text)
{
    if (used)
        std::fputs("\r\033[K", stderr);
    std::fprintf(stderr, "orvex: %s\n", terminalText(text).c_str());
    std::fflush(stderr);
}

void StatusLine::finish()
{
    if (used)
        std::fputc('\n', stderr);
    // Keeps the destructor from adding a second newline.
    used = false;
}

} // namespace OrvexTool
