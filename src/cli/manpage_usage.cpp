// Manual pages from a plain usage text, for programs whose options are not a command tree.
#include <algorithm>
#include <string>
#include <vector>

#include "cli/manpage.h"
#include "cli/manpage_parts.h"
#include "cli/roff.h"

namespace corvane::cli {
namespace {

// Turns a plain usage text into a manual page: the text is split into trimmed lines, the lines are
// gathered into sections, and the sections are rendered between the shared head and tail. The
// first line gives the synopsis, and lines before the first heading go to DESCRIPTION. The text
// column of the last row carries state from line to line: addLine sets it when a row has text, and
// a blank line resets it to 0, which closes the row. A section's plain text is printed ahead of
// its rows, wherever it stood between them.
struct Row {
  std::string term;
  std::string text;
  size_t text_column = 0;  // where the text starts; deeper lines continue it
};

struct Section {
  std::string title;
  std::string text = {};
  std::vector<Row> rows = {};
};

// A line of blanks only yields its full length, which keeps a later substr(indent) in range.
size_t indentOf(std::string_view line) {
  size_t indent = line.find_first_not_of(' ');
  return indent == std::string_view::npos ? line.size() : indent;
}

std::string_view trimRight(std::string_view text) {
  // Dropping '\r' as well lets texts with CRLF line ends work; otherwise a heading would not end
  // in ':'.
  while (!text.empty() && (text.back() == ' ' || text.back() == '\r')) {
    text.remove_suffix(1);
  }
  return text;
}

// "Options:" at the left margin.
bool isHeading(std::string_view line) {
  // The colon must be the first one as well as the last character, so "Note: see below:" is not a
  // heading.
  return !line.empty() && line.front() != ' ' && line.back() == ':' &&
         line.find(':') == line.size() - 1;
}

// "-x, --name VALUE": option words in bold, their values in italics.
std::string term(std::string_view text) {
  std::string out;
  while (!text.empty()) {
    size_t end = std::min(text.find(' '), text.size());
    std::string_view word = text.substr(0, end);
    bool comma = !word.empty() && word.back() == ',';
    // The comma is taken off the word and written after it in plain type: "-o, --output FILE"
    // gives bold -o, a plain comma, bold --output and italic FILE.
    if (comma) {
      word.remove_suffix(1);
    }
    if (!word.empty()) {
      out += word.front() == '-' ? roff::Bold(word) : roff::Italic(word);
    }
    out += comma ? "," : "";
    text.remove_prefix(end);
    if (!text.empty()) {
      out += " ";
      text.remove_prefix(1);
    }
  }
  return out;
}

// Adds one line of a section: a new row ("  --name VALUE   text"), the continuation of the
// last row, or plain text.
void addLine(Section& section, std::string_view line) {
  size_t indent = indentOf(line);
  // For "  --all   Show all" the indent is 2 and the text starts at 8 in the body, so the column
  // is 10. A following line indented by 10 or more continues that text; a shallower one is judged
  // afresh.
  if (!section.rows.empty() && section.rows.back().text_column > 0 &&
      indent >= section.rows.back().text_column) {
    section.rows.back().text += " " + std::string(line.substr(indent));
    return;
  }
  std::string_view body = line.substr(indent);
  size_t gap = body.find("  ");
  // front() needs a non-empty body. The caller passes no empty lines, and trimmed lines do not end
  // in a blank, so something always follows the indent.
  if (indent > 0 && body.front() == '-') {
    Row row;
    row.term = std::string(body.substr(0, gap));
    if (gap != std::string_view::npos) {
      // Trailing blanks are already gone, so text follows the gap and the search cannot yield
      // npos.
      size_t start = body.find_first_not_of(' ', gap);
      row.text = std::string(body.substr(start));
      row.text_column = indent + start;
    }
    section.rows.push_back(std::move(row));
    return;
  }
  section.text += std::string(body) + "\n";
}

}  // namespace

Result<std::string> ManPageFromUsage(std::string_view program, std::string_view summary,
                                     std::string_view usage, const ManPageInfo& info,
                                     const ManPageExtras& extras) {
  std::vector<std::string_view> lines;
  for (std::string_view rest = usage; !rest.empty();) {
    size_t end = rest.find('\n');
    // The lines are views into `usage`; text is copied only when it goes into a section.
    lines.push_back(trimRight(rest.substr(0, end)));
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
  }
  constexpr std::string_view kUsage = "Usage:";
  if (lines.empty() || !lines.front().starts_with(kUsage)) {
    return Fail("usage text has no \"Usage:\" line");
  }
  std::string_view synopsis = lines.front().substr(kUsage.size());
  // An empty or blank synopsis makes the search return npos, which min turns into the full length.
  synopsis.remove_prefix(std::min(synopsis.find_first_not_of(' '), synopsis.size()));

  std::vector<Section> sections = {{.title = "DESCRIPTION"}};
  for (size_t i = 1; i < lines.size(); ++i) {
    if (isHeading(lines[i])) {
      std::string_view title = lines[i].substr(0, lines[i].size() - 1);
      sections.push_back({.title = std::string(title)});
      continue;
    }
    if (lines[i].empty()) {
      // The empty line is kept in the section text, where it separates paragraphs.
      sections.back().text += "\n";
      if (!sections.back().rows.empty()) {
        sections.back().rows.back().text_column = 0;  // a blank line ends a row
      }
      continue;
    }
    addLine(sections.back(), lines[i]);
  }

  // The first word, the program's name, is set in bold; the rest keeps its leading blank and is
  // only escaped.
  size_t blank = std::min(synopsis.find(' '), synopsis.size());
  std::string text = manpage::Head(program, summary, info);
  text += ".SH SYNOPSIS\n" + roff::Bold(synopsis.substr(0, blank)) +
          roff::Escape(synopsis.substr(blank)) + "\n";
  for (const Section& section : sections) {
    // A section without rows and with nothing but newlines gets no heading, as happens to
    // DESCRIPTION when a heading comes directly after the usage line.
    if (section.rows.empty() && section.text.find_first_not_of('\n') == std::string::npos) {
      continue;
    }
    text += manpage::SectionHead(section.title) +
            roff::Paragraphs(section.text, roff::Placement::kSection);
    for (const Row& row : section.rows) {
      text += ".TP\n" + term(row.term) + "\n" + roff::Paragraphs(row.text, roff::Placement::kEntry);
    }
  }
  return text + manpage::Tail(extras, extras.see_also);
}

}  // namespace corvane::cli
