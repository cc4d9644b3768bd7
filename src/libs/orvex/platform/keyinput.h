#pragma once
// The ESC key. On Windows its state as GetAsyncKeyState sees it: down now or pressed since
// the previous test, wherever the focus is. Elsewhere: typed in the terminal the program
// runs in (read without echo, byte by byte, as it arrives), held or pressed anywhere on an
// X11 desktop when one is there (libX11 is loaded at run time, so it is no dependency), and
// SIGINT or SIGTERM, which count as ESC; the terminal is given back as it was on every way
// out: close(), the destructor, exit, and the signals that end the process.

namespace Orvex {
namespace Platform {

class KeyInput {
public:
    KeyInput();
    ~KeyInput();
    KeyInput(const KeyInput&) = delete;
    KeyInput& operator=(const KeyInput&) = delete;

    // True when ESC is down now or was pressed since the previous test.
    bool escapePressed();
    // Stops watching and gives the terminal back.
    void close();

private:
    struct Watch; // what the system needs to see the key; null where it needs nothing
    Watch* watch = nullptr;
};

} // namespace Platform
} // namespace Orvex
