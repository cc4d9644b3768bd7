#pragma once
// The progress line of a render on stderr: seconds done of the total, at most once per
// second of audio, and a newline at the end once anything was shown.
#include <cstdint>

namespace OrvexTool {

class Progress {
public:
    Progress(bool shown, int64_t total) : shown(shown), total(total) { }
    ~Progress();
    void update(int64_t done);

private:
    bool shown;
    int64_t total;
    int64_t last = -44100;
    bool printed = false;
};

} // namespace OrvexTool
