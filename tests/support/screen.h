// ScreenText: what a terminal shows after it received some bytes, for tests of output that
// redraws and erases itself.
#pragma once

#include <string>
#include <string_view>

namespace corvane::test {

/// The rows a plain terminal shows after receiving `bytes` from the start of a blank screen:
/// printable bytes overwrite the cell under the cursor and move it right, "\r" returns to the
/// start of the row, "\n" goes down a row (without returning, as a terminal does when the line
/// discipline already turned "\n" into "\r\n"), "\b" moves left. Trailing blanks of each row are
/// dropped, and the rows are joined with "\n" (blank rows at the end dropped as well). Any other
/// byte below 0x20 is kept as it is, so that an escape sequence shows in the result.
std::string ScreenText(std::string_view bytes);

}  // namespace corvane::test
