#include "platform/keyinput.h"

#include "platform/thread.h"

#include <dlfcn.h>
#include <signal.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

namespace Orvex {
namespace Platform {

// The few libX11 entry points used, declared here so the library is needed only at run time.
struct XDisplay;
using XOpenDisplayFunction = XDisplay* (*)(const char*);
using XCloseDisplayFunction = int (*)(XDisplay*);
using XKeysymToKeycodeFunction = unsigned char (*)(XDisplay*, unsigned long);
using XQueryKeymapFunction = int (*)(XDisplay*, char*);
using XIOErrorHandler = int (*)(XDisplay*);
using XSetIOErrorHandlerFunction = XIOErrorHandler (*)(XIOErrorHandler);
constexpr unsigned long escapeKeysym = 0xff1b; // XK_Escape

constexpr unsigned char escapeByte = 0x1b;
// The display's key map is read this often, so that even a short press between two tests
// is seen.
constexpr int displayPollMilliseconds = 10;

// Process-wide, so that the exit and signal handlers can reach them.
static termios savedTerminal;
static volatile sig_atomic_t terminalTaken = 0;
static volatile sig_atomic_t interrupted = 0;
static volatile sig_atomic_t displayLost = 0;

// Xlib ends the process when the connection to the display breaks, unless this handler never
// returns. The watcher, the connection's only user, stays parked here instead, and the keys
// are read from the terminal and the signals alone.
static int parkOnDisplayLoss(XDisplay*)
{
    displayLost = 1;
    for (;;)
        pause();
}

static void restoreTerminal()
{
    if (terminalTaken) {
        tcsetattr(STDIN_FILENO, TCSANOW, &savedTerminal);
        terminalTaken = 0;
    }
}

static void takeInterrupt(int) { interrupted = 1; }

// A signal that ends the process: the terminal first, then the signal's own default action
// (SA_RESETHAND has reinstated it).
static void restoreAndRaise(int signalNumber)
{
    restoreTerminal();
    raise(signalNumber);
}

static void installHandler(int signalNumber, void (*handler)(int), int flags)
{
    struct sigaction action = {};
    action.sa_handler = handler;
    action.sa_flags = flags;
    sigemptyset(&action.sa_mask);
    sigaction(signalNumber, &action, nullptr);
}

// The X11 side: a watcher thread that reads the display's key map and latches ESC.
struct KeyInput::Watch {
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

// Reads what has been typed since the previous test. A lone ESC byte is the key; ESC
// followed by '[' or 'O' starts the sequence of a cursor or function key and is not.
static bool terminalEscape()
{
    if (!terminalTaken)
        return false;
    bool pressed = false;
    unsigned char typed[64];
    ssize_t count;
    while ((count = read(STDIN_FILENO, typed, sizeof typed)) > 0) {
        for (ssize_t i = 0; i < count; i++) {
            if (typed[i] != escapeByte)
                continue;
            bool sequence = i + 1 < count && (typed[i + 1] == '[' || typed[i + 1] == 'O');
            if (!sequence)
                pressed = true;
        }
    }
    return pressed;
}

KeyInput::KeyInput() : watch(new Watch)
{
    installHandler(SIGINT, takeInterrupt, SA_RESTART);
    installHandler(SIGTERM, takeInterrupt, SA_RESTART);

    if (isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &savedTerminal) == 0) {
        static bool exitHandlerInstalled = false;
        if (!exitHandlerInstalled && atexit(restoreTerminal) == 0)
            exitHandlerInstalled = true;
        static const int fatalSignals[] = {SIGHUP, SIGQUIT, SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL};
        for (int fatal : fatalSignals)
            installHandler(fatal, restoreAndRaise, SA_RESETHAND);
        // Non-canonical without echo: keys arrive one by one and are not shown. Reads return
        // at once, with what has arrived or nothing. Signals from the keyboard stay on.
        termios raw = savedTerminal;
        raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
        raw.c_cc[VMIN] = 0;
        raw.c_cc[VTIME] = 0;
        if (tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0)
            terminalTaken = 1;
    }

    if (watch->openDisplay() && watch->displayWatcher.start(Watch::watchDisplay, watch) != 0) {
        reinterpret_cast<XCloseDisplayFunction>(dlsym(watch->x11, "XCloseDisplay"))(
            static_cast<XDisplay*>(watch->display));
        watch->display = nullptr;
    }
}

KeyInput::~KeyInput()
{
    close();
    delete watch;
}

void KeyInput::close()
{
    Watch& w = *watch;
    __atomic_store_n(&w.stopWatching, true, __ATOMIC_RELEASE);
    if (w.display) {
        // Either the watcher ends within its next poll, or it has parked for good.
        while (!__atomic_load_n(&w.watcherEnded, __ATOMIC_ACQUIRE) && !displayLost)
            sleepMilliseconds(1);
        if (!__atomic_load_n(&w.watcherEnded, __ATOMIC_ACQUIRE)) {
            // Parked inside libX11: leave it, the connection and the library be.
            w.displayWatcher.abandon();
            w.display = nullptr;
            w.x11 = nullptr;
        }
    }
    w.displayWatcher.join();
    if (w.display) {
        reinterpret_cast<XCloseDisplayFunction>(dlsym(w.x11, "XCloseDisplay"))(static_cast<XDisplay*>(w.display));
        w.display = nullptr;
    }
    if (w.x11) {
        dlclose(w.x11);
        w.x11 = nullptr;
    }
    restoreTerminal();
}

bool KeyInput::escapePressed()
{
    bool pressed = interrupted != 0;
    if (terminalEscape())
        pressed = true;
    if (__atomic_exchange_n(&watch->displayEscape, false, __ATOMIC_ACQ_REL))
        pressed = true;
    return pressed;
}

int KeyInput::readTyped(unsigned char* typed, int capacity)
{
    if (!terminalTaken || capacity <= 0)
        return 0;
    const ssize_t count = read(STDIN_FILENO, typed, static_cast<size_t>(capacity));
    return count > 0 ? static_cast<int>(count) : 0;
}

bool KeyInput::Watch::openDisplay()
{
    const char* name = getenv("DISPLAY");
    if (!name || !*name)
        return false;
    x11 = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
    if (!x11)
        return false;
    auto openFunction = reinterpret_cast<XOpenDisplayFunction>(dlsym(x11, "XOpenDisplay"));
    auto keycodeFunction = reinterpret_cast<XKeysymToKeycodeFunction>(dlsym(x11, "XKeysymToKeycode"));
    auto handlerFunction = reinterpret_cast<XSetIOErrorHandlerFunction>(dlsym(x11, "XSetIOErrorHandler"));
    if (!openFunction || !keycodeFunction || !handlerFunction || !dlsym(x11, "XQueryKeymap") ||
        !dlsym(x11, "XCloseDisplay"))
        return false;
    handlerFunction(parkOnDisplayLoss);
    XDisplay* connection = openFunction(nullptr);
    if (!connection)
        return false;
    escapeKeycode = keycodeFunction(connection, escapeKeysym);
    if (escapeKeycode == 0) {
        reinterpret_cast<XCloseDisplayFunction>(dlsym(x11, "XCloseDisplay"))(connection);
        return false;
    }
    display = connection;
    return true;
}

void* KeyInput::Watch::watchDisplay(void* self)
{
    Watch& input = *static_cast<Watch*>(self);
    auto queryKeymap = reinterpret_cast<XQueryKeymapFunction>(dlsym(input.x11, "XQueryKeymap"));
    XDisplay* connection = static_cast<XDisplay*>(input.display);
    while (!__atomic_load_n(&input.stopWatching, __ATOMIC_ACQUIRE)) {
        char keys[32];
        queryKeymap(connection, keys);
        if (keys[input.escapeKeycode / 8] & (1 << (input.escapeKeycode % 8)))
            __atomic_store_n(&input.displayEscape, true, __ATOMIC_RELEASE);
        sleepMilliseconds(displayPollMilliseconds);
    }
    __atomic_store_n(&input.watcherEnded, true, __ATOMIC_RELEASE);
    return nullptr;
}

} // namespace Platform
} // namespace Orvex
