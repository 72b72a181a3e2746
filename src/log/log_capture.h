#pragma once
// Test seam: while a ScopedLogCapture lives, every log message of every level
// is also recorded here (formatted exactly as it would be sent).

#include <mutex>
#include <string>
#include <vector>

struct CapturedLogLine {
    int level;
    std::string text;
};

class ScopedLogCapture {
public:
    ScopedLogCapture();
    ~ScopedLogCapture();
    ScopedLogCapture(const ScopedLogCapture&) = delete;
    ScopedLogCapture& operator=(const ScopedLogCapture&) = delete;

    std::vector<CapturedLogLine> Lines() const;
    // The texts only, in order.
    std::vector<std::string> Texts() const;
    bool Contains(const std::string& text) const;
    void Clear();

    // Called by the log for each kept message.
    void Record(int level, const char* text);

private:
    mutable std::mutex mutex_;
    std::vector<CapturedLogLine> lines_;
};

// The capture alive now, or nullptr.
ScopedLogCapture* ActiveLogCapture();
