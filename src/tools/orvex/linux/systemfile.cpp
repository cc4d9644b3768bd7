#include "systemfile.h"

#include <csignal>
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

} // namespace

bool namesOtherThanRegularFile(const std::string& path)
{
    struct stat entry;
    return lstat(path.c_str(), &entry) == 0 && !S_ISREG(entry.st_mode);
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

void giveUsualPermissions(FILE* file)
{
    // mkstemp creates the file readable by its owner only.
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

// Streams carry bytes as they are here.
void carryBytesUnchanged(FILE*) {}

bool isTerminal(FILE* stream) { return isatty(fileno(stream)); }

bool terminalTakesControlSequences(FILE* stream) { return isTerminal(stream); }

// Terminals here take the text as the locale has it.
void showTextAsUtf8() {}

} // namespace OrvexTool
