#include "format/systemfile.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <io.h>
#include <vector>
#include <windows.h>

namespace OrvexTool {

namespace {

char pendingPath[MAX_PATH * 4];
volatile LONG pending = 0;

// Ctrl-C, Ctrl-Break, a closed console: the file goes first, then the default handler ends
// the process.
BOOL WINAPI removePending(DWORD)
{
    if (InterlockedCompareExchange(&pending, 0, 0))
        DeleteFileA(pendingPath);
    return FALSE;
}

// What the process changed in its console, given back at exit: the console is shared with
// the shell that started the program.
HANDLE controlledConsole = nullptr;
DWORD consoleModeBefore = 0;
UINT codePageBefore = 0;

void restoreConsoleMode() { SetConsoleMode(controlledConsole, consoleModeBefore); }

void restoreCodePage() { SetConsoleOutputCP(codePageBefore); }

// The console behind a standard stream, or null when the stream is a file, a pipe or a
// device such as NUL.
HANDLE consoleOf(FILE* stream, DWORD& mode)
{
    HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
    return handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode) ? handle : nullptr;
}

int errnoOf(DWORD error)
{
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
        return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
        return EACCES;
    case ERROR_DISK_FULL:
        return ENOSPC;
    default:
        return EIO;
    }
}

} // namespace

// A device (NUL, CON, COM1), a pipe or a directory is written through; so is a symlink or
// junction, whose target is what the user points at.
bool namesOtherThanRegularFile(const std::string& path)
{
    DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES &&
        (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE)))
        return true;
    HANDLE entry = CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, 0, nullptr);
    if (entry == INVALID_HANDLE_VALUE)
        return false;
    bool other = GetFileType(entry) != FILE_TYPE_DISK;
    CloseHandle(entry);
    return other;
}

// A symlink or junction is written through (above), so no chain is followed here.
std::string linkTarget(const std::string& path) { return path; }

namespace {

// The volume and the file index of an existing file, or false.
bool fileIdentity(HANDLE entry, BY_HANDLE_FILE_INFORMATION& identity)
{
    bool known = entry != INVALID_HANDLE_VALUE && GetFileInformationByHandle(entry, &identity);
    return known && GetFileType(entry) == FILE_TYPE_DISK;
}

bool pathIdentity(const std::string& path, BY_HANDLE_FILE_INFORMATION& identity)
{
    HANDLE entry = CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    bool known = fileIdentity(entry, identity);
    if (entry != INVALID_HANDLE_VALUE)
        CloseHandle(entry);
    return known;
}

} // namespace

bool sameFile(const std::string& input, const std::string& output)
{
    BY_HANDLE_FILE_INFORMATION in, out;
    bool inKnown = input == "-" ? fileIdentity(GetStdHandle(STD_INPUT_HANDLE), in) : pathIdentity(input, in);
    return inKnown && pathIdentity(output, out) && in.dwVolumeSerialNumber == out.dwVolumeSerialNumber &&
           in.nFileIndexHigh == out.nFileIndexHigh && in.nFileIndexLow == out.nFileIndexLow;
}

FILE* openForWritingThrough(const std::string& path) { return std::fopen(path.c_str(), "wb"); }

FILE* createTemporaryBeside(const std::string& path, std::string& temporaryPath)
{
    std::string pattern = path + ".XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    int descriptor = mkstemp(name.data()); // binary, exclusive
    if (descriptor < 0)
        return nullptr;
    FILE* file = _fdopen(descriptor, "wb");
    if (!file) {
        int error = errno;
        _close(descriptor);
        DeleteFileA(name.data());
        errno = error;
        return nullptr;
    }
    temporaryPath = name.data();
    return file;
}

// A new file takes its permissions from its directory.
void givePermissionsOf(FILE*, const std::string&) {}

// The C library's rename does not replace an existing file here.
bool replaceFile(const std::string& from, const std::string& to)
{
    if (MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return true;
    errno = errnoOf(GetLastError());
    return false;
}

void removeFile(const std::string& path) { DeleteFileA(path.c_str()); }

void removeOnTermination(const std::string& path)
{
    if (path.size() >= sizeof pendingPath)
        return;
    std::memcpy(pendingPath, path.c_str(), path.size() + 1);
    InterlockedExchange(&pending, 1);
    static bool handlerInstalled = false;
    if (!handlerInstalled)
        handlerInstalled = SetConsoleCtrlHandler(removePending, TRUE) != 0;
}

void stopRemovingOnTermination() { InterlockedExchange(&pending, 0); }

// The system has no such signal: a write past a quota fails by itself.
void failWritesPastSizeLimit() {}

// Standard streams start in text mode, which writes a line feed as CR LF and ends input at
// a Ctrl-Z.
void carryBytesUnchanged(FILE* stream) { _setmode(_fileno(stream), _O_BINARY); }

// The C library's _isatty is true for every character device, NUL among them; only a
// console has a console mode.
bool isTerminal(FILE* stream)
{
    DWORD mode;
    return consoleOf(stream, mode) != nullptr;
}

// A classic console shows the sequences as text unless virtual-terminal processing is on;
// consoles older than Windows 10 cannot turn it on.
bool terminalTakesControlSequences(FILE* stream)
{
    DWORD mode;
    HANDLE console = consoleOf(stream, mode);
    if (!console)
        return false;
    if (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING)
        return true;
    if (!SetConsoleMode(console, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING))
        return false;
    if (!controlledConsole) {
        controlledConsole = console;
        consoleModeBefore = mode;
        std::atexit(restoreConsoleMode);
    }
    return true;
}

// The program's code page is UTF-8 (its manifest says so); a console's output code page is
// the system's OEM page until it is told otherwise.
void showTextAsUtf8()
{
    UINT codePage = GetConsoleOutputCP();
    if (codePage == 0 || codePage == CP_UTF8 || !SetConsoleOutputCP(CP_UTF8))
        return;
    codePageBefore = codePage;
    std::atexit(restoreCodePage);
}

} // namespace OrvexTool
