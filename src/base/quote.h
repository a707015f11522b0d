// %q quoting of texts for messages and formatted documents.
#pragma once

#include <string>
#include <string_view>

namespace corvane {

/// `text` in double quotes: printable characters (non-ASCII included) stay; " and \ get a
/// backslash; BEL, BS, FF, LF, CR, TAB, VT become \a \b \f \n \r \t \v; other controls, DEL and
/// bytes of invalid UTF-8 become \xNN; other non-printable characters \uNNNN or \UNNNNNNNN.
std::string Quote(std::string_view text);

/// `text` as a JSON string, spelt as Quote spells it wherever Quote's escape is also JSON's
/// (printable characters, \" \\ \b \f \n \r \t, \uNNNN), and otherwise with JSON's own: BEL and
/// VT as \u0007 and \u000b, other controls and DEL as \u00NN, a byte of invalid UTF-8 as
/// \ufffd, a non-printable character above U+FFFF as a surrogate pair. For the documents
/// corvane formats itself, which must be JSON whatever a name or an id holds.
std::string QuoteJSON(std::string_view text);

/// One character in single quotes with the same escapes (' gets a backslash instead of ").
std::string QuoteRune(char32_t rune);

}  // namespace corvane
