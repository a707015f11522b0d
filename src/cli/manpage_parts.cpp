// Head and closing sections of generated manual pages.
#include "cli/manpage_parts.h"

#include "cli/roff.h"

namespace corvane::cli::manpage {
namespace {

// Assembles the opening and closing text of a manual page as roff source. Head writes the title
// line, the page-wide formatting requests and the NAME section; Tail appends the extra sections,
// then examples and related pages if there are some. Text from the caller goes through the roff
// helpers for escaping. Capitals, which affect ASCII letters only, must be applied before that
// step, since they would corrupt lower-case escape names such as \(aq.
std::string upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') {
      c = static_cast<char>(c - 'a' + 'A');
    }
  }
  return out;
}

std::string section(const ManSection& section) {
  std::string text = SectionHead(section.title);
  text += roff::Paragraphs(section.text, roff::Placement::kSection);
  for (const ManEntry& entry : section.entries) {
    text += ".TP\n" + roff::Bold(entry.term) + "\n" +
            roff::Paragraphs(entry.text, roff::Placement::kEntry);
  }
  return text;
}

// Examples are typed as they stand: every line is shown verbatim, blank lines part groups.
std::string examples(std::string_view example) {
  std::string typed;
  while (!example.empty()) {
    size_t end = example.find('\n');
    std::string_view line = example.substr(0, end);
    // The added tab makes Paragraphs show the line as typed; an empty line stays empty and so ends
    // the verbatim block.
    typed += line.empty() ? "\n" : "\t" + std::string(line) + "\n";
    // Without a newline the whole remainder is consumed: npos + 1 would wrap to 0, remove nothing
    // and keep the loop running forever.
    example.remove_prefix(end == std::string_view::npos ? example.size() : end + 1);
  }
  std::string body = roff::Paragraphs(typed, roff::Placement::kSection);
  return body.empty() ? "" : ".SH EXAMPLES\n" + body;
}

}  // namespace

std::string SectionHead(std::string_view title) {
  return ".SH " + roff::Escape(upper(title)) + "\n";
}

std::string Head(std::string_view name, std::string_view summary, const ManPageInfo& info) {
  return ".\\\" Generated at build time from the program itself; edit the program, not this "
         "page.\n"
         ".TH " +
         roff::Argument(upper(name)) + " " + roff::Argument(info.section) + " " +
         roff::DateArgument(info.date) + " " + roff::Argument(info.source) + " " +
         roff::Argument(info.manual) +
         // Command names and flags must not be hyphenated or stretched apart.
         "\n.nh\n.ad l\n.SH NAME\n" +
         roff::FilledLines(roff::Escape(name) + " \\- " + roff::Escape(summary));
}

std::string Tail(const ManPageExtras& extras, const std::vector<std::string>& see_also) {
  std::string text;
  for (const ManSection& extra : extras.sections) {
    text += section(extra);
  }
  text += examples(extras.example);
  if (!see_also.empty()) {
    text += ".SH SEE ALSO\n";
    for (size_t i = 0; i < see_also.size(); ++i) {
      // .BR alternates bold and roman and joins its arguments without a blank, which gives
      // "name(1)," with only the name in bold.
      text +=
          ".BR " + roff::Escape(see_also[i]) + " (1)" + (i + 1 < see_also.size() ? "," : "") + "\n";
    }
  }
  return text;
}

}  // namespace corvane::cli::manpage
