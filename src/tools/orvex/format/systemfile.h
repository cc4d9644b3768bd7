#pragma once
// What the tool's files need of the system: the kind of entry a path names, where a symlink
// leads, whether two paths name one file, opening an entry to write through it, a temporary
// file beside a path, the permissions it takes, putting one file in place of another,
// removing a pending temporary file when an interrupt or a termination ends the process,
// writes that fail past the file size limit, standard streams that carry bytes unchanged,
// and the terminal they may be. Failures leave errno set.
#include <cstdio>
#include <string>

namespace OrvexTool {

// True when `path` names something other than a regular file: a device, a FIFO, a symlink,
// a directory. False for a regular file and for a name that does not exist.
bool namesOtherThanRegularFile(const std::string& path);
// The entry at the end of the chain of symlinks that starts at `path` (`path` itself when it
// is none): a file or a name that does not exist yet, or what the system follows no further.
std::string linkTarget(const std::string& path);
// True when both name one existing file, through links: the same device and inode. "-" as
// `input` is standard input.
bool sameFile(const std::string& input, const std::string& output);
// Opens `path` as it is for writing (following symlinks), creating it when it is missing.
FILE* openForWritingThrough(const std::string& path);
// Creates a new file with a name of its own beside `path`, open for writing.
FILE* createTemporaryBeside(const std::string& path, std::string& temporaryPath);
// Gives a file made by createTemporaryBeside the permission bits of the file `replaced`, or
// of a newly created file when there is none.
void givePermissionsOf(FILE* file, const std::string& replaced);
// Puts the file `from` in place of `to`, replacing it when it exists.
bool replaceFile(const std::string& from, const std::string& to);
void removeFile(const std::string& path);
// From now until stopRemovingOnTermination, an interrupt or a termination of the process
// removes the file `path` first. One file at a time.
void removeOnTermination(const std::string& path);
void stopRemovingOnTermination();
// From now on a write past the process's file size limit fails (EFBIG) instead of ending the
// process, so the failure is reported and the temporary file removed.
void failWritesPastSizeLimit();

// Makes standard input or output (`stream`) carry bytes as they are: a track block or a WAV
// goes through unchanged where the C library would translate line ends.
void carryBytesUnchanged(FILE* stream);

// True when the standard stream `stream` is a terminal (on Windows a console; NUL, a
// character device as well, is none).
bool isTerminal(FILE* stream);
// True when the standard stream `stream` is a terminal that acts on the control sequences
// of a status line (carriage return, ESC [K). On Windows this turns the console's
// virtual-terminal processing on, until the process ends.
bool terminalTakesControlSequences(FILE* stream);
// Makes a console show the tool's text, which is UTF-8 (file names in any script), as such,
// until the process ends.
void showTextAsUtf8();

} // namespace OrvexTool
