#pragma once
// The ESC key, wherever it can be seen: typed in the terminal the program runs in (read
// without echo, byte by byte, as it arrives), held or pressed anywhere on an X11 desktop
// when one is there (libX11 is loaded at run time, so it is no dependency), and SIGINT or
// SIGTERM, which count as ESC. The terminal is given back as it was on every way out:
// close(), the destructor, exit, and the signals that end the process.
#include "platform/thread.h"

namespace Orvex {
namespace Platform {

class KeyInput {
public:
    KeyInput();
    ~KeyInput() { close(); }
    KeyInput(const KeyInput&) = delete;
    KeyInput& operator=(const KeyInput&) = delete;

    // True when ESC is down now or was pressed since the previous test.
    bool escapePressed();
    // Stops watching and gives the terminal back.
    void close();

private:
    bool terminalEscape();
    bool openDisplay();
    static void* watchDisplay(void* self);

    Thread displayWatcher;
    void* x11 = nullptr;      // the libX11 handle
    void* display = nullptr;  // the X11 connection, used only by the watcher once it runs
    unsigned escapeKeycode = 0;
    bool stopWatching = false;
    bool watcherEnded = false;
    bool displayEscape = false; // latched by the watcher, cleared by each test
};

} // namespace Platform
} // namespace Orvex
