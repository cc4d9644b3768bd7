#pragma once
// Where a command writes its result: a file (OutputFile: complete or not at all), or
// standard output for "-". Standard output refuses a terminal, which would show the bytes.
#include <memory>
#include <string>

#include "format/trackfile.h"

namespace OrvexTool {

class OutputTarget {
public:
    explicit OutputTarget(const std::string& path); // throws FileError
    void write(const void* data, size_t size); // throws FileError
    void commit(); // throws FileError
    bool toStandardOutput() const { return !file; }

private:
    std::unique_ptr<OutputFile> file;
};

// Throws FileError when the output `path` is the file `input` (a path, or "-" for standard
// input) under any name, through links: writing it would replace what is being read.
void refuseOutputOntoInput(const std::string& path, const std::string& input);

} // namespace OrvexTool
