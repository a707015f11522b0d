// Manual pages from the command tree and from usage texts, and the roff they are written in.
#include "cli/manpage.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli/parse.h"
#include "cli/roff.h"
#include "sample_tree.h"
#include "support/run.h"

namespace corvane::cli {
namespace {

const ManPageInfo kInfo{.source = "app 1.0", .date = "2026-01-02", .manual = "App Manual"};

// Adds the built-in commands to the sample tree, which is why pages for help and completion are
// expected below. The tree is built anew for each test, so a test may add commands or flags
// without disturbing another.
class ManPageTest : public SampleTree {
 protected:
  ManPageTest() { AddBuiltIns(*root_); }

  // Dereferences what the lookup found without a check, so `words` must name an existing command.
  // The reference points into the tree that root_ owns, and changes made through it show in later
  // pages.
  Command& Path(const Args& words) { return *FindCommand(*root_, words).command; }
};

struct EscapeCase {
  const char* text;
  const char* roff;
};

TEST(RoffTest, EscapesWhatRoffWouldReadOtherwise) {
  // A hyphen is escaped everywhere, but a dot only at the start, where roff would take the line
  // for a request. Other characters go by code point: the bytes C3 A9 are U+00E9, and FF, which is
  // not valid UTF-8, becomes U+FFFD. The literal with the en dash is split because a hex escape
  // takes in all hex digits after it, so a following 2 would become part of the escape.
  const EscapeCase cases[] = {
      {"plain words", "plain words"},
      {"--base-url", "\\-\\-base\\-url"},
      {"C:\\dir", "C:\\edir"},
      {"it's `x`", "it\\(aqs \\(gax\\(ga"},
      {".hidden at the start", "\\&.hidden at the start"},
      {"a.b in the middle", "a.b in the middle"},
      {"CLI \xE2\x80\x94 more", "CLI \\(em more"},
      {"1\xE2\x80\x93"
       "2",
       "1\\(en2"},
      {"caf\xC3\xA9", "caf\\[u00E9]"},
      {"\xF0\x9F\x98\x80", "\\[u1F600]"},
      {"bad \xFF byte", "bad \\[uFFFD] byte"},
      {"{\"a\":1}", "{\"a\":1}"},
  };
  for (const EscapeCase& c : cases) {
    EXPECT_EQ(roff::Escape(c.text), c.roff) << c.text;
  }
  EXPECT_EQ(roff::Bold("-h"), "\\fB\\-h\\fR");
  EXPECT_EQ(roff::Italic("<id>"), "\\fI<id>\\fR");
  // A macro argument stands in double quotes, so a quote inside it has to become \(dq or it would
  // end the argument. Escape alone leaves quotes as they are, as the JSON case above shows.
  EXPECT_EQ(roff::Argument("say \"hi\""), "\"say \\(dqhi\\(dq\"");
}

struct ParagraphCase {
  const char* text;
  // Decides what separates paragraphs: .PP in a section, .sp in an entry. In the man macros .PP
  // resets the indent, which would throw the rest of a .TP entry back to the margin.
  roff::Placement placement;
  const char* roff;
};

TEST(RoffTest, ParagraphsFillTextAndKeepTypedLines) {
  using roff::Placement;
  // Single line ends are kept, a run of blank lines counts as one break, and blanks around a line
  // are dropped. Lines that start with a tab form an unfilled block indented by 4, set off by a
  // separator even when no blank line comes before it. A block that opens the text gets no
  // separator, and text of blank lines alone gives nothing.
  const ParagraphCase cases[] = {
      {"", Placement::kSection, ""},
      {"\n\n", Placement::kSection, ""},
      {"one\n  two  \n", Placement::kSection, "one\ntwo\n"},
      {"one\n\n\ntwo", Placement::kSection, "one\n.PP\ntwo\n"},
      {"one\n\ntwo", Placement::kEntry, "one\n.sp\ntwo\n"},
      {"Run:\n\n\tapp x --y\n\tapp z\n\nDone.", Placement::kSection,
       "Run:\n.PP\n.RS 4\n.nf\napp x \\-\\-y\napp z\n.fi\n.RE\n.PP\nDone.\n"},
      {"Run:\n\tapp x", Placement::kEntry, "Run:\n.sp\n.RS 4\n.nf\napp x\n.fi\n.RE\n"},
      {"\t.dot first\n", Placement::kSection, ".RS 4\n.nf\n\\&.dot first\n.fi\n.RE\n"},
  };
  for (const ParagraphCase& c : cases) {
    EXPECT_EQ(roff::Paragraphs(c.text, c.placement), c.roff) << c.text;
  }
}

TEST(RoffTest, FilledLinesBreakAtBlanksWithinEightyBytes) {
  const std::string forty(39, 'a');  // 39 letters and a blank: two make 80 bytes
  const std::string long_word(90, 'w');
  struct Case {
    std::string escaped;
    std::string lines;
  };
  // The third case would be 39 + 1 + 39 + 2 = 81 bytes with its last word, so "x" moves down. The
  // 90-letter word has no blank to break at and stays whole on its own line. In the last case the
  // break itself puts .dot at the start of a line, so the \& has to be added here; escaping the
  // text beforehand could not have known of it.
  const Case cases[] = {
      {"short line", "short line\n"},
      {forty + " " + forty, forty + " " + forty + "\n"},  // 79 bytes: one line
      {forty + " " + forty + " x", forty + " " + forty + "\nx\n"},
      {forty + " " + forty + "xx y", forty + "\n" + forty + "xx y\n"},  // 81: break before
      {long_word + " tail", long_word + "\ntail\n"},                    // an overlong word
      {forty + " " + forty + " .dot", forty + " " + forty + "\n\\&.dot\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(roff::FilledLines(c.escaped), c.lines) << c.escaped;
  }
  // The date keeps its plain hyphens, unlike the page name in the same .TH line, but quotes are
  // still replaced.
  EXPECT_EQ(roff::DateArgument("2026-12-16"), "\"2026-12-16\"");
  EXPECT_EQ(roff::DateArgument("Dec \"16\""), "\"Dec \\(dq16\\(dq\"");
}

// mandoc's lint and groff's warnings both pass a page whose texts run long and whose
// header carries a date.
TEST_F(ManPageTest, LintToolsFindNothingToSay) {
  // The texts bring together what the layout has to cope with: a long NAME line, leading blanks, a
  // line to be broken, a word that starts with a dot, and a typed example.
  root_->AddCommand(Command::New({
      .use = "wordy",
      .short_desc = "A description long enough to need more than one input line in the NAME "
                    "section of its page",
      .long_desc = std::string(3, ' ') + "Many words. " + std::string(30, 'x') +
                   " and then some more words that run past eighty bytes of a line. .leading"
                   "\n\n\tan example line",
      .run = [](Command&, const Args&) { return Result<void>(); },
  }));
  std::string page = ManPage(Path({"wordy"}), kInfo, {.example = "app wordy"});
  test::RunOptions options;
  // groff starts troff and its output driver through PATH, so the directories have to be given
  // along with the UTF-8 locale.
  options.env = {{"PATH", "/usr/bin:/bin"}, {"LC_ALL", "C.UTF-8"}};
  options.stdin_text = page;
  options.args = {"-T", "lint", "-W", "all"};
  test::RunResult mandoc = test::RunProgram("/usr/bin/mandoc", options);
  // Both streams are joined, so a finding fails the test whichever one it is written to.
  EXPECT_EQ(mandoc.out + mandoc.err, "") << page;
  EXPECT_EQ(mandoc.exit, 0);
  // The page on standard input stays the same for the second run. -ww turns on all warnings and -z
  // suppresses the formatted page, which leaves the error stream as the place to look.
  options.args = {"-man", "-Tutf8", "-ww", "-z"};
  test::RunResult groff = test::RunProgram("/usr/bin/groff", options);
  EXPECT_EQ(groff.err, "") << page;
  EXPECT_EQ(groff.exit, 0);
}

// What groff prints for the escaped text is the text itself: no typographic quotes, no
// hyphen that a terminal search would miss, no lost backslash.
TEST(RoffTest, EscapedTextPrintsAsWritten) {
  const std::string text = "echo '{\"a\":\"b-c\"}' | app x --data=`y` C:\\d \xC3\xA9 \xE2\x80\x94";
  test::RunOptions options;
  // -P hands -cbu on to the terminal driver, which then writes neither colour escapes nor
  // overstruck bold or underlined letters. Without it the search below could meet control
  // characters inside the text.
  options.args = {"-man", "-Tutf8", "-P-cbu", "-ww"};
  options.env = {{"PATH", "/usr/bin:/bin"}, {"LC_ALL", "C.UTF-8"}};
  // .nf turns filling off, so the text comes out on one line however long it is.
  options.stdin_text =
      ".TH X 1\n.SH NAME\nx \\- y\n.SH DESCRIPTION\n.nf\n" + roff::Escape(text) + "\n.fi\n";
  test::RunResult groff = test::RunProgram("/usr/bin/groff", options);
  ASSERT_EQ(groff.exit, 0) << groff.err;
  EXPECT_EQ(groff.err, "");
  // The seven blanks are the indent the man macros give to body text on a terminal.
  EXPECT_NE(groff.out.find("       " + text + "\n"), std::string::npos) << groff.out;
}

TEST_F(ManPageTest, PageNamesFollowTheTreeDepthFirst) {
  std::vector<std::string> names;
  // A parent comes before its children, and the sample tree's siblings keep the order they were
  // added in: app-version follows the whole spaces group.
  for (const Command* command : ManPageCommands(*root_)) {
    names.push_back(ManPageName(*command));
  }
  // Hidden commands (secret, the completion requests) get no page.
  EXPECT_EQ(names, (std::vector<std::string>{
                       "app", "app-auth", "app-auth-login", "app-auth-status", "app-spaces",
                       "app-spaces-list", "app-spaces-get", "app-version", "app-tail", "app-help",
                       "app-completion", "app-completion-bash", "app-completion-zsh",
                       "app-completion-fish", "app-completion-powershell"}));
}

TEST_F(ManPageTest, LeafPageShowsUsageFlagsDefaultsAndExample) {
  ManPageExtras extras{.example =
                           "app spaces list --limit 5\n\n# every page\napp spaces list -a\n"};
  // Compared whole, so a change of order or spacing anywhere on the page shows. Flags come out
  // sorted by name, although the tree adds limit before all. Defaults of 0, false and "" are left
  // out, while "json" is printed. The blank line in the example splits it into two blocks with .PP
  // between them, and the see-also list names the root and the parent.
  EXPECT_EQ(ManPage(Path({"spaces", "list"}), kInfo, extras),
            ".\\\" Generated at build time from the program itself; edit the program, not this "
            "page.\n"
            ".TH \"APP\\-SPACES\\-LIST\" \"1\" \"2026-01-02\" \"app 1.0\" \"App Manual\"\n"
            ".nh\n.ad l\n"
            ".SH NAME\n"
            "app\\-spaces\\-list \\- List spaces\n"
            ".SH SYNOPSIS\n"
            "\\fBapp spaces list\\fR [flags]\n"
            ".SH DESCRIPTION\n"
            "List spaces\n"
            ".SH OPTIONS\n"
            ".TP\n\\fB\\-a\\fR, \\fB\\-\\-all\\fR\nfetch all pages\n"
            ".TP\n\\fB\\-h\\fR, \\fB\\-\\-help\\fR\nhelp for list\n"
            ".TP\n\\fB\\-\\-limit\\fR \\fIint\\fR\nmaximum number of items\n"
            ".TP\n\\fB\\-\\-space_id\\fR \\fIstring\\fR\nfilter by Space ID\n"
            ".SH GLOBAL OPTIONS\n"
            ".TP\n\\fB\\-\\-base\\-url\\fR \\fIstring\\fR\noverride the base URL\n"
            ".TP\n\\fB\\-d\\fR, \\fB\\-\\-debug\\fR\nprint debugging notes\n"
            ".TP\n\\fB\\-i\\fR, \\fB\\-\\-instance\\fR \\fIstring\\fR\ninstance to use\n"
            ".TP\n\\fB\\-o\\fR, \\fB\\-\\-output\\fR \\fIstring\\fR\noutput format (default "
            "\"json\")\n"
            ".SH EXAMPLES\n"
            ".RS 4\n.nf\napp spaces list \\-\\-limit 5\n.fi\n.RE\n"
            ".PP\n"
            ".RS 4\n.nf\n# every page\napp spaces list \\-a\n.fi\n.RE\n"
            ".SH SEE ALSO\n"
            ".BR app (1),\n"
            ".BR app\\-spaces (1)\n");
}

TEST_F(ManPageTest, FlagAddedToACommandShowsInItsPage) {
  Command& version = Path({"version"});
  std::string before = ManPage(version, kInfo, {});
  // The page is built from the command's flags at the time of the call, so the same command gives
  // a different page afterwards. The default is 80 rather than 0 because a zero default would not
  // be printed.
  version.Flags().Int64("width", 'w', 80, "columns to fill");
  std::string after = ManPage(version, kInfo, {});
  EXPECT_EQ(before.find("width"), std::string::npos);
  EXPECT_NE(after.find(".TP\n\\fB\\-w\\fR, \\fB\\-\\-width\\fR \\fIint\\fR\ncolumns to fill "
                       "(default 80)\n"),
            std::string::npos)
      << after;
}

// A page may say more than help does: its description replaces the long one on the page only.
TEST_F(ManPageTest, DescriptionOfThePageReplacesTheCommandsOwn) {
  Command& list = Path({"spaces", "list"});
  std::string page = ManPage(list, kInfo, {.description = "Sends GET /spaces.\n\nThen prints."});
  // The fragment runs on to the next heading, which proves that nothing of the command's own text
  // is left behind the new one.
  EXPECT_NE(page.find(".SH DESCRIPTION\nSends GET /spaces.\n.PP\nThen prints.\n.SH OPTIONS\n"),
            std::string::npos)
      << page;
  EXPECT_NE(page.find(".SH NAME\napp\\-spaces\\-list \\- List spaces\n"), std::string::npos);
  // Without a replacement the page falls back to the command's text; this command has no long
  // description, so its short one is used.
  EXPECT_NE(ManPage(list, kInfo, {}).find(".SH DESCRIPTION\nList spaces\n"), std::string::npos);
}

TEST_F(ManPageTest, GroupPageListsItsCommandsAndLeadsToTheirPages) {
  std::string page = ManPage(Path({"auth"}), kInfo, {});
  // A group has no handler of its own, so its synopsis asks for a command in italics.
  EXPECT_NE(page.find(".SH SYNOPSIS\n\\fBapp auth\\fR \\fIcommand\\fR [flags]\n"),
            std::string::npos)
      << page;
  // Entries carry the full path, with the arguments from the use line in italics. Ending the
  // fragment at the next heading shows that the list holds these two alone.
  EXPECT_NE(page.find(".SH COMMANDS\n"
                      ".TP\n\\fBapp auth login\\fR \\fI<instance>\\fR\nLog in\n"
                      ".TP\n\\fBapp auth status\\fR\nShow status\n.SH OPTIONS\n"),
            std::string::npos)
      << page;
  EXPECT_NE(page.find(".SH SEE ALSO\n.BR app (1),\n.BR app\\-auth\\-login (1),\n"
                      ".BR app\\-auth\\-status (1)\n"),
            std::string::npos)
      << page;
}

TEST_F(ManPageTest, RootPageListsEveryRunnableCommandButNoHiddenOne) {
  // The title is given in mixed case and expected in capitals. The second entry holds a typed
  // example, which must be set off with .sp because it sits inside an entry.
  ManPageExtras extras{
      .sections = {{.title = "Exit status",
                    .text = "Codes:",
                    .entries = {{"0", "Success."}, {"1", "Failure.\n\n\tapp x || echo $?"}}}},
      .see_also = {"app-server"}};
  std::string page = ManPage(*root_, kInfo, extras);
  for (const char* listed :
       {"\\fBapp auth login\\fR \\fI<instance>\\fR", "\\fBapp spaces get\\fR \\fI<id>\\fR",
        "\\fBapp tail\\fR \\fI[a] [b]\\fR", "\\fBapp completion zsh\\fR",
        "\\fBapp help\\fR \\fI[command]\\fR"}) {
    EXPECT_NE(page.find(".TP\n" + std::string(listed) + "\n"), std::string::npos) << listed;
  }
  EXPECT_EQ(page.find("secret"), std::string::npos);
  EXPECT_EQ(page.find("__complete"), std::string::npos);
  // A group is no command to run: its subcommands stand for it.
  EXPECT_EQ(page.find(".TP\n\\fBapp auth\\fR\n"), std::string::npos);
  // The persistent flags belong to the root itself, so on its page they are not inherited from
  // anywhere.
  EXPECT_EQ(page.find("GLOBAL OPTIONS"), std::string::npos);
  EXPECT_NE(page.find(".SH EXIT STATUS\nCodes:\n.TP\n\\fB0\\fR\nSuccess.\n.TP\n\\fB1\\fR\n"
                      "Failure.\n.sp\n.RS 4\n.nf\napp x || echo $?\n.fi\n.RE\n"),
            std::string::npos)
      << page;
  // No comma follows app-server, so the extra name comes after all the names taken from the tree.
  EXPECT_NE(page.find(".BR app\\-completion (1),\n.BR app\\-server (1)\n"), std::string::npos);
}

// Covers the shapes the parser has to read: a usage line first, a description of two lines, an
// option with a placeholder, one with a short form, and help texts that go on in the next line
// under their column.
constexpr const char* kUsage = R"(Usage: srv [options]

A local server.
It serves until stopped.

Options:
  --port PORT        port to listen on
                     (default 0)
  --seed NAME=N      make N records;
                     repeatable
  --quiet            say nothing
  -h, --help         show this help
)";

TEST(ManPageFromUsageTest, UsageTextBecomesSynopsisDescriptionAndOptions) {
  Result<std::string> page =
      ManPageFromUsage("srv", "local server", kUsage, kInfo, {.see_also = {"app"}});
  ASSERT_TRUE(page) << page.error().message();
  // Wrapped help is joined with a blank, so "port to listen on" and "(default 0)" become one line,
  // while the description keeps its two lines.
  EXPECT_EQ(*page,
            ".\\\" Generated at build time from the program itself; edit the program, not this "
            "page.\n"
            ".TH \"SRV\" \"1\" \"2026-01-02\" \"app 1.0\" \"App Manual\"\n"
            ".nh\n.ad l\n"
            ".SH NAME\nsrv \\- local server\n"
            ".SH SYNOPSIS\n\\fBsrv\\fR [options]\n"
            ".SH DESCRIPTION\nA local server.\nIt serves until stopped.\n"
            ".SH OPTIONS\n"
            ".TP\n\\fB\\-\\-port\\fR \\fIPORT\\fR\nport to listen on (default 0)\n"
            ".TP\n\\fB\\-\\-seed\\fR \\fINAME=N\\fR\nmake N records; repeatable\n"
            ".TP\n\\fB\\-\\-quiet\\fR\nsay nothing\n"
            ".TP\n\\fB\\-h\\fR, \\fB\\-\\-help\\fR\nshow this help\n"
            ".SH SEE ALSO\n.BR app (1)\n");
}

TEST(ManPageFromUsageTest, TextWithoutUsageLineIsRefused) {
  // The last text does have a usage line, but after an empty one: it has to be the very first
  // line.
  for (const char* text : {"", "srv [options]\n", "\nUsage: srv\n"}) {
    Result<std::string> page = ManPageFromUsage("srv", "s", text, kInfo, {});
    ASSERT_FALSE(page) << text;
    EXPECT_EQ(page.error().message(), "usage text has no \"Usage:\" line");
  }
}

}  // namespace
}  // namespace corvane::cli
