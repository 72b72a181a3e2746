# Renders a text for Windows readers: CRLF line ends and a UTF-8 byte-order
# mark, which older Notepad needs to show the lines and the umlauts; image
# lines of a Markdown page are left out (a text file shows no pictures).
#   cmake -DSOURCE=docs/windows.md -DTARGET=README-Windows.txt -P render_text.cmake
file(READ "${SOURCE}" text)
string(REPLACE "\r\n" "\n" text "${text}")
string(REGEX REPLACE "(^|\n)!\\[[^\n]*\n(\n)?" "\\1" text "${text}")
string(REPLACE "\n" "\r\n" text "${text}")
string(ASCII 239 187 191 bom)
file(WRITE "${TARGET}" "${bom}${text}")
