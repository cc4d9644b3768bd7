#include "format/systemfile.h"

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace OrvexTool {

namespace {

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

// The open descriptor as a stream; when that fails, the descriptor is closed and errno kept.
FILE* streamOf(int descriptor)
{
    FILE* file = fdopen(descriptor, "wb");
    if (!file) {
        int error = errno;
        close(descriptor);
        errno = error;
    }
    return file;
}

// True when the directory that holds `path` lies in /proc, once its own links are followed.
bool inProcessTable(const std::string& path)
{
    size_t slash = path.rfind('/');
    std::string directory = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    char* real = realpath(directory.c_str(), nullptr);
    if (!real)
        return false;
    bool inProc = std::strncmp(real, "/proc/", 6) == 0;
    std::free(real);
    return inProc;
}

} // namespace

bool namesOtherThanRegularFile(const std::string& path)
{
    struct stat entry;
    return lstat(path.c_str(), &entry) == 0 && !S_ISREG(entry.st_mode);
}

std::string linkTarget(const std::string& path)
{
    // As many links as the system itself follows in one path (SYMLOOP_MAX on Linux).
    constexpr int mostLinks = 40;
    std::string at = path;
    for (int followed = 0; followed < mostLinks; ++followed) {
        // A descriptor's entry (/dev/fd/1, /dev/stdout, /proc/self/fd/3) is a link in a /proc
        // directory, to the open file or pipe itself: it is written through, never followed.
        if (inProcessTable(at))
            return at;
        std::vector<char> target(4096);
        ssize_t length = readlink(at.c_str(), target.data(), target.size());
        if (length < 0 || static_cast<size_t>(length) >= target.size())
            return at;
        std::string next(target.data(), static_cast<size_t>(length));
        // A relative target is read from the link's own directory.
        size_t slash = at.rfind('/');
        if (next[0] != '/' && slash != std::string::npos)
            next = at.substr(0, slash + 1) + next;
        at = next;
    }
    return at;
}

bool sameFile(const std::string& input, const std::string& output)
{
    struct stat in, out;
    int read = input == "-" ? fstat(STDIN_FILENO, &in) : stat(input.c_str(), &in);
    return read == 0 && stat(output.c_str(), &out) == 0 && in.st_dev == out.st_dev && in.st_ino == out.st_ino;
}

FILE* openForWritingThrough(const std::string& path)
{
    int descriptor = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOCTTY | O_CLOEXEC, 0666);
    return descriptor < 0 ? nullptr : streamOf(descriptor);
}

FILE* createTemporaryBeside(const std::string& path, std::string& temporaryPath)
{
    std::string pattern = path + ".XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    int descriptor = mkstemp(name.data());
    if (descriptor < 0)
        return nullptr;
    FILE* file = streamOf(descriptor);
    if (!file) {
        int error = errno;
        unlink(name.data());
        errno = error;
        return nullptr;
    }
    temporaryPath = name.data();
    return file;
}

void givePermissionsOf(FILE* file, const std::string& replaced)
{
    // mkstemp creates the file readable by its owner only.
    struct stat entry;
    if (stat(replaced.c_str(), &entry) == 0) {
        fchmod(fileno(file), entry.st_mode & 07777);
        return;
    }
    mode_t mask = umask(0);
    umask(mask);
    fchmod(fileno(file), 0666 & ~mask);
}

bool replaceFile(const std::string& from, const std::string& to) { return std::rename(from.c_str(), to.c_str()) == 0; }

void removeFile(const std::string& path) { unlink(path.c_str()); }

void removeOnTermination(const std::string& path)
{
    if (path.size() >= sizeof pendingPath)
        return;
    std::memcpy(pendingPath, path.c_str(), path.size() + 1);
    pending = 1;
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT})
        std::signal(signal, removePendingAndDie);
}

void stopRemovingOnTermination() { pending = 0; }

void failWritesPastSizeLimit() { std::signal(SIGXFSZ, SIG_IGN); }

// Streams carry bytes as they are here.
void carryBytesUnchanged(FILE*) {}

bool isTerminal(FILE* stream) { return isatty(fileno(stream)); }

bool terminalTakesControlSequences(FILE* stream) { return isTerminal(stream); }

// Terminals here take the text as the locale has it.
void showTextAsUtf8() {}

} // namespace OrvexTool
