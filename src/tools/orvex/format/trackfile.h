#pragma once
// Files as the tool reads and writes them: whole files in, and output that appears under
// its name only once it is complete (written to a temporary name beside it, then renamed;
// the temporary file is removed on failure, and on an interrupt or termination signal).
// A symlink to a regular file (or to a new name) has its target replaced that way, and stays
// a link; a device, a FIFO or a descriptor is written through, never replaced. A replaced
// file keeps its permission bits. One output file at a time.
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

namespace OrvexTool {

// A file the tool cannot read or write: "<file>: <reason>".
struct FileError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

std::vector<unsigned char> readWholeFile(const std::string& path); // throws FileError

class OutputFile {
public:
    explicit OutputFile(const std::string& path); // throws FileError
    ~OutputFile(); // removes the temporary file unless committed
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    void write(const void* data, size_t size); // throws FileError
    void commit(); // flushes, closes and renames into place; throws FileError

private:
    void openThrough();
    void openTemporary();
    [[noreturn]] void fail();
    std::string path;   // as the user gave it, for messages
    std::string target; // where the finished file goes: the end of path's symlinks
    std::string temporaryPath;
    FILE* file = nullptr;
};

} // namespace OrvexTool
