#pragma once
// A TextPane over a string, for tests and the command-line tool.

#include <string>
#include <string_view>

#include "base/text_pane.h"

class PlainTextPane final : public TextPane {
public:
    void Clear() override { text_.clear(); }
    void AppendLog(std::string_view text) override { text_.append(text); }
    std::string Text() const override { return text_; }
    // Replaces the whole text, as a page does when it trims what it shows.
    void SetText(std::string_view text) { text_.assign(text); }

private:
    std::string text_;
};
