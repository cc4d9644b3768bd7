#pragma once
// The engine's failures: a message and nothing else. Thrown by value, never caught by the
// engine. Only the player variant has them; the mini variant is built without exceptions.
#include <stdlib.h>
#include <string.h>

#include "platform/sounderror.h"
#include "platform/systemerror.h"

class Exception {
public:
    explicit Exception(const char* text) : message(duplicate(text)) {}
    Exception(const Exception& other) : message(duplicate(other.message)) {}
    Exception& operator=(const Exception& other)
    {
        if (this != &other) {
            char* copy = duplicate(other.message);
            free(message);
            message = copy;
        }
        return *this;
    }
    virtual ~Exception() { free(message); }

    const char* what() const { return message ? message : ""; }

protected:
    Exception() : message(nullptr) {}
    void setMessage(const char* text)
    {
        free(message);
        message = duplicate(text);
    }
    // Appends to the message; used by the derived classes that compose theirs in pieces.
    void append(const char* text)
    {
        size_t have = message ? strlen(message) : 0;
        size_t more = strlen(text);
        char* grown = static_cast<char*>(realloc(message, have + more + 1));
        if (!grown)
            return;
        memcpy(grown + have, text, more + 1);
        message = grown;
    }

private:
    static char* duplicate(const char* text) { return text ? strdup(text) : nullptr; }
    char* message;
};

// A failed system call of the platform layer; the message is the system's text for the
// error code (the thread's last error by default), or empty when there is none.
class Win32Exception : public Exception {
public:
    explicit Win32Exception(int error = Orvex::Platform::lastSystemError())
    {
        char* text = Orvex::Platform::systemErrorText(error);
        setMessage(text ? text : "");
        free(text);
    }
};

// A failed sound-device operation: "DS Error at <operation>:\nCode=<name>\nDescription=<text>",
// with the symbolic name and the description of the device's error code.
class DSException : public Exception {
public:
    DSException(int code, const char* operation)
    {
        setMessage("DS Error at ");
        append(operation);
        append(":\n");
        append("Code=");
        append(Orvex::Platform::soundErrorName(code));
        append("\n");
        append("Description=");
        append(Orvex::Platform::soundErrorDescription(code));
    }
};
