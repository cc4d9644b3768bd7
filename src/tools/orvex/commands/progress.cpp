/*
 * Rewrites one stderr line in place.
 */
#include "commands/progress.h"

#include <cstdio>

namespace OrvexTool {

Progress::~Progress()
{
    if (printed)
        std::fputc('\n', stderr);
}

void Progress::update(int64_t done)
{
    // Since last begins at -44100, even done = 0 prints; reaching total prints whatever the
    // interval.
    if (!shown || (done < total && done - last < 44100))
        return;
    last = done;
    printed = true;
    std::fprintf(stderr, "\rorvex: rendering %.1f / %.1f s", done / 44100.0, total / 44100.0);
    std::fflush(stderr);
}

} // namespace OrvexTool
