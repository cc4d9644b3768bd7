#pragma once
// The status line of orvex play on stderr while stderr is a terminal: one line, rewritten in
// place. Messages in between clear it first and stand on lines of their own.
#include <string>

namespace OrvexTool {

class StatusLine {
public:
    StatusLine();
    ~StatusLine() { finish(); }
    void show(const std::string& text);
    // "orvex: <text>" on a line of its own, shown whether stderr is a terminal or not.
    void message(const std::string& text);
    // Ends the status line with a newline, if one is shown.
    void finish();

private:
    bool shown;
    bool used = false;
};

} // namespace OrvexTool
