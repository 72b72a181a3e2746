#pragma once
// The multi-line log view that loading code, the job and the reports write
// into. The Qt binding implements it over a read-only text edit; tests and the
// command-line tool over a plain string (PlainTextPane).

#include <string>
#include <string_view>

class TextPane {
public:
    virtual ~TextPane() = default;

    // Removes all text.
    virtual void Clear() = 0;
    // Appends text at the end and scrolls so that the end is in view. Texts
    // keep their "\r\n" and lone "\r"; a view turns them into line breaks.
    virtual void AppendLog(std::string_view text) = 0;
    // The whole text as appended.
    virtual std::string Text() const = 0;
};

inline void AppendLog(TextPane& pane, std::string_view text) { pane.AppendLog(text); }
