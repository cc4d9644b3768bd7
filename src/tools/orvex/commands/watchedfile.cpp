/*
 * Compares a file's time and size with the last look, the first being taken at construction.
 */
#include "commands/watchedfile.h"

#include <system_error>

namespace OrvexTool {

WatchedFile::WatchedFile(const std::string& path) : path(path) { changed(); }

bool WatchedFile::changed()
{
    std::error_code error;
    std::filesystem::file_time_type time = std::filesystem::last_write_time(path, error);
    // The seen values stay, so a change still shows once the file can be read.
    if (error)
        return false;
    std::uintmax_t size = std::filesystem::file_size(path, error);
    if (error)
        return false;
    bool differs = time != seenTime || size != seenSize;
    seenTime = time;
    seenSize = size;
    return differs;
}

} // namespace OrvexTool
