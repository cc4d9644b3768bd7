#include "format/trackfile.h"

#include <cerrno>
#include <cstring>

#include "format/systemfile.h"

namespace OrvexTool {

std::vector<unsigned char> readWholeFile(const std::string& path)
{
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file)
        throw FileError(path + ": " + std::strerror(errno));
    std::vector<unsigned char> data;
    unsigned char chunk[65536];
    size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0)
        data.insert(data.end(), chunk, chunk + got);
    bool failed = std::ferror(file) != 0;
    int error = errno;
    std::fclose(file);
    if (failed)
        throw FileError(path + ": " + std::strerror(error));
    return data;
}

OutputFile::OutputFile(const std::string& path) : path(path), target(linkTarget(path))
{
    // Only a regular file (or a new name) may be replaced by renaming a finished file over
    // it; behind a symlink that is the link's target, so the link stays as it is. Anything
    // else, a device, a FIFO, a /dev/fd entry, is what the user points the output at: it is
    // opened as it is (following symlinks) and written into.
    if (namesOtherThanRegularFile(target))
        openThrough();
    else
        openTemporary();
}

void OutputFile::openThrough()
{
    file = openForWritingThrough(path);
    if (!file)
        throw FileError(path + ": " + std::strerror(errno));
}

void OutputFile::openTemporary()
{
    file = createTemporaryBeside(target, temporaryPath);
    if (!file)
        throw FileError(path + ": " + std::strerror(errno));
    removeOnTermination(temporaryPath);
}

OutputFile::~OutputFile()
{
    if (file)
        std::fclose(file);
    if (!temporaryPath.empty())
        removeFile(temporaryPath);
    stopRemovingOnTermination();
}

void OutputFile::fail()
{
    int error = errno ? errno : EIO;
    throw FileError(path + ": " + std::strerror(error));
}

void OutputFile::write(const void* data, size_t size)
{
    if (size && std::fwrite(data, 1, size, file) != size)
        fail();
}

void OutputFile::commit()
{
    if (temporaryPath.empty()) {
        int closed = std::fclose(file);
        file = nullptr;
        if (closed != 0)
            fail();
        return;
    }
    givePermissionsOf(file, target);
    int closed = std::fclose(file);
    file = nullptr;
    if (closed != 0)
        fail();
    if (!replaceFile(temporaryPath, target))
        fail();
    stopRemovingOnTermination();
    temporaryPath.clear();
}

} // namespace OrvexTool
