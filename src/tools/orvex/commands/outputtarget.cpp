/*
 * Sends a command's bytes to a file or, for "-", to standard output: a null file pointer marks
 * standard output, and write and commit branch on it.
 */
#include "commands/outputtarget.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "format/systemfile.h"

namespace OrvexTool {

namespace {

[[noreturn]] void standardOutputFailed()
{
    // errno can still be 0 here, and strerror(0) would describe a success.
    throw FileError(std::string("standard output: ") + std::strerror(errno ? errno : EIO));
}

} // namespace

OutputTarget::OutputTarget(const std::string& path)
{
    if (path != "-") {
        file = std::make_unique<OutputFile>(path);
        return;
    }
    if (isTerminal(stdout))
        throw FileError("standard output: is a terminal; send it into a pipe or a file, or give -o FILE");
    carryBytesUnchanged(stdout);
}

void refuseOutputOntoInput(const std::string& path, const std::string& input)
{
    if (path != "-" && !input.empty() && sameFile(input, path))
        throw FileError(path + ": is the input file itself; give -o another name");
}

void OutputTarget::write(const void* data, size_t size)
{
    if (file)
        file->write(data, size);
    else if (size && std::fwrite(data, 1, size, stdout) != size)
        standardOutputFailed();
}

void OutputTarget::commit()
{
    // Buffered bytes may fail only at this flush, so a caller that left out commit would miss the
    // error.
    if (file)
        file->commit();
    else if (std::fflush(stdout) != 0)
        standardOutputFailed();
}

} // namespace OrvexTool
