#pragma once
// Text that came from outside (an instrument's product string, a journal
// line, a log datagram) shown on a terminal as text, never acted on: a
// terminal takes ESC and CSI sequences as commands (clear the screen, set
// the window title, move the cursor over a row already printed), and the
// bidirectional overrides and isolates reorder what follows them, so a row
// can read other than its bytes say.

#include <string>
#include <string_view>

// text with every control escaped: C0 and DEL as \xHH, the C1 controls
// U+0080 to U+009F and the bidi embeddings, overrides and isolates (U+202A
// to U+202E, U+2066 to U+2069) as \uHHHH, and each byte that is not part of
// well-formed UTF-8 as \xHH (a terminal in an 8-bit code page reads a lone
// 0x9B as CSI). Everything else, accented letters and other scripts
// included, stays as it is.
std::string PrintableText(std::string_view text);
