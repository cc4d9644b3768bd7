#pragma once
// The source that orvex play --watch follows: it tells when the file was saved again (its
// modification time or size changed since the last look).
#include <cstdint>
#include <filesystem>
#include <string>

namespace OrvexTool {

class WatchedFile {
public:
    explicit WatchedFile(const std::string& path);
    // True when the file differs from the last look; a file that cannot be read is unchanged.
    bool changed();

private:
    std::string path;
    std::filesystem::file_time_type seenTime{};
    std::uintmax_t seenSize = 0;
};

} // namespace OrvexTool
