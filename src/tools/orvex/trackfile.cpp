#include "trackfile.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace OrvexTool {

namespace {

// The temporary file being written, so that an interrupt or a termination removes it too.
// A plain array: the signal handler may only call what is safe there (unlink, raise).
char pendingPath[4096];
volatile sig_atomic_t pending = 0;

void removePendingAndDie(int signal)
{
    if (pending)
        unlink(pendingPath);
    std::signal(signal, SIG_DFL);
    raise(signal);
}

void watchForSignals(const std::string& path)
{
    if (path.size() >= sizeof pendingPath)
        return;
    std::memcpy(pendingPath, path.c_str(), path.size() + 1);
    pending = 1;
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT})
        std::signal(signal, removePendingAndDie);
}

void stopWatching() { pending = 0; }

} // namespace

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

OutputFile::OutputFile(const std::string& path) : path(path)
{
    // Only a regular file (or a new name) may be replaced by renaming a finished file over
    // it. Anything else, a device, a FIFO, a symlink, a /dev/fd entry, is what the user
    // points the output at: it is opened as it is (following symlinks) and written into.
    struct stat entry;
    if (lstat(path.c_str(), &entry) == 0 && !S_ISREG(entry.st_mode))
        openThrough();
    else
        openTemporary();
}

void OutputFile::openThrough()
{
    int descriptor = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOCTTY | O_CLOEXEC, 0666);
    if (descriptor < 0)
        throw FileError(path + ": " + std::strerror(errno));
    file = fdopen(descriptor, "wb");
    if (!file) {
        int error = errno;
        close(descriptor);
        throw FileError(path + ": " + std::strerror(error));
    }
}

void OutputFile::openTemporary()
{
    std::string pattern = path + ".XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    int descriptor = mkstemp(name.data());
    if (descriptor < 0)
        throw FileError(path + ": " + std::strerror(errno));
    temporaryPath = name.data();
    watchForSignals(temporaryPath);
    file = fdopen(descriptor, "wb");
    if (!file) {
        int error = errno;
        close(descriptor);
        unlink(temporaryPath.c_str());
        stopWatching();
        throw FileError(path + ": " + std::strerror(error));
    }
}

OutputFile::~OutputFile()
{
    if (file)
        std::fclose(file);
    if (!temporaryPath.empty())
        unlink(temporaryPath.c_str());
    stopWatching();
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
    // mkstemp creates the file readable by its owner only; give it the usual permissions.
    mode_t mask = umask(0);
    umask(mask);
    fchmod(fileno(file), 0666 & ~mask);
    int closed = std::fclose(file);
    file = nullptr;
    if (closed != 0)
        fail();
    if (std::rename(temporaryPath.c_str(), path.c_str()) != 0)
        fail();
    stopWatching();
    temporaryPath.clear();
}

} // namespace OrvexTool
