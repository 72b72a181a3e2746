/*
 * Publishes one capture through an atomic pointer that LogMessage fetches with ActiveLogCapture
 * before calling Record. The lines sit behind the capture's own mutex, and readers get copies.
 */
#include "log/log_capture.h"

#include <atomic>

namespace {

std::atomic<ScopedLogCapture*> gCapture{nullptr};

}  // namespace

ScopedLogCapture::ScopedLogCapture() { gCapture.store(this, std::memory_order_release); }

// Stores null, not an earlier capture, so captures must not nest. No thread may still be logging
// into this one, as the pointer handed out does not keep it alive.
ScopedLogCapture::~ScopedLogCapture() { gCapture.store(nullptr, std::memory_order_release); }

std::vector<CapturedLogLine> ScopedLogCapture::Lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
}

std::vector<std::string> ScopedLogCapture::Texts() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> texts;
    for (const auto& line : lines_) texts.push_back(line.text);
    return texts;
}

bool ScopedLogCapture::Contains(const std::string& text) const {
    std::lock_guard lock(mutex_);
    for (const auto& line : lines_)
        if (line.text == text) return true;
    return false;
}

void ScopedLogCapture::Clear() {
    std::lock_guard lock(mutex_);
    lines_.clear();
}

void ScopedLogCapture::Record(int level, const char* text) {
    std::lock_guard lock(mutex_);
    lines_.push_back({level, text});
}

ScopedLogCapture* ActiveLogCapture() { return gCapture.load(std::memory_order_acquire); }
