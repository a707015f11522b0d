// %q quoting of texts for messages and formatted documents.
#pragma once

#include <string>
#include <string_view>

namespace corvane {

/// `text` in double quotes: printable characters (non-ASCII included) stay; " and \ get a
/// backslash; BEL, BS, FF, LF, CR, TAB, VT become \a \b \f \n \r \t \v; other controls, DEL and
/// bytes of invalid UTF-8 become \xNN; other non-printable characters \uNNNN or \UNNNNNNNN.
std::string Quote(std::string_view text);

/// One character in single quotes with the same escapes (' gets a backslash instead of ").
std::string QuoteRune(char32_t rune);

}  // namespace corvane
