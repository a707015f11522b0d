// roff escaping and paragraphs for generated manual pages.
#include "cli/roff.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "base/unicode.h"

namespace corvane::cli::roff {
namespace {

// A character outside ASCII as a groff special character: \[u00E9], or the named dashes
// that every man reader knows.
std::string special(char32_t rune) {
  if (rune == 0x2014) {
    return "\\(em";
  }
  if (rune == 0x2013) {
    return "\\(en";
  }
  char name[16];
  // Pads to at least four digits, so U+00E9 gives \[u00E9]. The longest code points have six
  // digits, 10 characters in all, which fits the buffer with its terminator.
  std::snprintf(name, sizeof name, "\\[u%04X]", static_cast<unsigned>(rune));
  return name;
}

// A closing newline adds no empty line: "a\n" gives one line, "a\n\nb" gives three. The views
// borrow from text.
std::vector<std::string_view> splitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    size_t end = text.find('\n');
    lines.push_back(text.substr(0, end));
    if (end == std::string_view::npos) {
      break;
    }
    text.remove_prefix(end + 1);
  }
  return lines;
}

std::string_view trim(std::string_view text) {
  size_t start = text.find_first_not_of(" \t\r");
  if (start == std::string_view::npos) {
    return {};
  }
  size_t end = text.find_last_not_of(" \t\r");
  return text.substr(start, end - start + 1);
}

}  // namespace

std::string Escape(std::string_view text) {
  std::string out;
  for (size_t pos = 0; pos < text.size();) {
    // A line of its own that starts with a period would be read as a request.
    if (text[pos] == '.' && (out.empty() || out.back() == '\n')) {
      out += "\\&";
    }
    unicode::Decoded d = unicode::DecodeRune(text.substr(pos));
    pos += d.size;
    switch (d.rune) {
      case '\\':
        out += "\\e";
        break;
      case '-':
        out += "\\-";
        break;
      // groff would print typographic quotes; commands must survive copy and paste.
      case '\'':
        // At the start of a line an apostrophe would also begin a request, which this escape
        // prevents.
        out += "\\(aq";
        break;
      case '`':
        out += "\\(ga";
        break;
      default:
        if (d.rune < 0x80) {
          out += static_cast<char>(d.rune);
        } else {
          out += special(d.rune);
        }
    }
  }
  return out;
}

std::string Bold(std::string_view text) { return "\\fB" + Escape(text) + "\\fR"; }

std::string Italic(std::string_view text) { return "\\fI" + Escape(text) + "\\fR"; }

std::string Argument(std::string_view text) {
  std::string out = "\"";
  // Escape leaves double quotes alone; they are replaced here because one would end the quoted
  // argument.
  for (char c : Escape(text)) {
    out += c == '"' ? std::string("\\(dq") : std::string(1, c);
  }
  return out + "\"";
}

std::string DateArgument(std::string_view date) {
  std::string out = "\"";
  // Argument would turn hyphens into \-, so the parts between them are escaped one by one,
  // stripped of their quotes and rejoined with plain hyphens. For the last part, min replaces npos
  // by the length, which puts start past the end and stops the loop.
  for (size_t start = 0; start <= date.size();) {
    size_t hyphen = std::min(date.find('-', start), date.size());
    std::string part = Argument(date.substr(start, hyphen - start));
    out += part.substr(1, part.size() - 2) + (hyphen < date.size() ? "-" : "");
    start = hyphen + 1;
  }
  return out + "\"";
}

std::string FilledLines(std::string_view escaped) {
  constexpr size_t kWidth = 80;
  std::string out;
  while (escaped.size() > kWidth) {
    // Breaks at the last blank at or before index 80. The escapes that Escape writes hold no
    // blanks, so none is split, and in filled text the formatter joins the lines again.
    size_t blank = escaped.rfind(' ', kWidth);
    if (blank == std::string_view::npos || blank == 0) {
      // A first word longer than the width stays whole and the line ends at the next blank.
      // Breaking at position 0 would write an empty line, which roff shows as a gap.
      blank = escaped.find(' ', kWidth);
    }
    if (blank == std::string_view::npos) {
      break;
    }
    out += std::string(escaped.substr(0, blank)) + "\n";
    escaped.remove_prefix(blank + 1);
    // A line that now starts with a period would be read as a request.
    if (escaped.starts_with('.')) {
      out += "\\&";
    }
  }
  return out + std::string(escaped) + "\n";
}

std::string Paragraphs(std::string_view text, Placement placement) {
  // .PP returns to the section's margin and would end the indentation of a .TP entry; .sp keeps
  // it.
  const char* separator = placement == Placement::kSection ? ".PP\n" : ".sp\n";
  enum class Block { kNone, kFilled, kVerbatim };
  Block block = Block::kNone;
  bool started = false;  // something was written: the next block needs a separator
  std::string out;
  auto close = [&] {
    if (block == Block::kVerbatim) {
      out += ".fi\n.RE\n";
    }
    block = Block::kNone;
  };
  auto open = [&](Block next) {
    if (started) {
      out += separator;
    }
    if (next == Block::kVerbatim) {
      out += ".RS 4\n.nf\n";
    }
    block = next;
    started = true;
  };
  for (std::string_view line : splitLines(text)) {
    if (trim(line).empty()) {
      // Blank lines only end the block, so several in a row still give one separator, written when
      // the next block opens.
      close();
      continue;
    }
    if (line.front() == '\t') {
      if (block != Block::kVerbatim) {
        close();
        open(Block::kVerbatim);
      }
      std::string_view typed = line.substr(1);
      while (!typed.empty() && (typed.back() == ' ' || typed.back() == '\r')) {
        typed.remove_suffix(1);
      }
      // Not passed through FilledLines: in no-fill mode every added line break would show on the
      // page.
      out += Escape(typed) + "\n";
      continue;
    }
    if (block != Block::kFilled) {
      close();
      open(Block::kFilled);
    }
    out += FilledLines(Escape(trim(line)));
  }
  // Ends a verbatim block that reaches the end of the text; otherwise no-fill mode and the
  // indentation would run on into whatever follows.
  close();
  return out;
}

}  // namespace corvane::cli::roff
