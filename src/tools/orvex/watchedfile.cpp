/*
 * Reports a file as changed when its modification time or size differs from the last successful
 * stat.
 */
#include "watchedfile.h"

namespace OrvexTool {

WatchedFile::WatchedFile(const std::string& path) : path(path) { changed(); }

bool WatchedFile::changed()
{
    struct stat now {};
    // A failed stat keeps the earlier values for the next comparison.
    if (stat(path.c_str(), &now) != 0)
        return false;
    bool differs = now.st_mtim.tv_sec != seen.st_mtim.tv_sec || now.st_mtim.tv_nsec != seen.st_mtim.tv_nsec ||
                   now.st_size != seen.st_size;
    seen = now;
    return differs;
}

} // namespace OrvexTool
