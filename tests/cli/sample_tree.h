// A small command tree shaped like a real program, shared by the framework's tests.
#pragma once

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "base/writer.h"
#include "cli/command.h"
#include "cli/execute.h"

namespace corvane::cli {

/// app [--instance/-i] [--base-url] [--output/-o json] [--debug/-d]
///   auth (group): login <instance> (exactly 1), status (no args)
///   spaces (group): list (--limit, --all/-a, --space_id), get <id> (exactly 1)
///   version (no args), tail [at most 2], secret (hidden)
class SampleTree : public ::testing::Test {
 protected:
  SampleTree() { root_ = build(); }

  /// Runs the tree on `words` with fresh output buffers.
  Result<void> Run(const Args& words) {
    out_ = StringWriter();
    err_ = StringWriter();
    ran_.clear();
    args_.clear();
    return Execute(*root_, words, out_, err_);
  }

  /// The message of the failure of running `words`, or "" when it succeeded.
  std::string FailureOf(const Args& words) {
    Result<void> result = Run(words);
    return result ? "" : result.error().message();
  }

  Command& Find(const std::string& name) {
    for (const auto& child : root_->commands()) {
      if (child->Name() == name) return *child;
      for (const auto& grandchild : child->commands()) {
        if (grandchild->Name() == name) return *grandchild;
      }
    }
    ADD_FAILURE() << "no command " << name;
    return *root_;
  }

  std::unique_ptr<Command> root_;
  StringWriter out_;
  StringWriter err_;
  std::string ran_;  ///< path of the handler that ran
  Args args_;        ///< its positional arguments
  std::string instance_;
  std::string base_url_;
  std::string output_;
  bool debug_ = false;

 private:
  Handler record() {
    return [this](Command& cmd, const Args& args) -> Result<void> {
      ran_ = cmd.CommandPath();
      args_ = args;
      return {};
    };
  }

  std::unique_ptr<Command> build() {
    auto root = Command::New({.use = "app",
                              .short_desc = "App short",
                              .long_desc = "App is a sample program.\nIt has two lines.\n"});
    root->PersistentFlags().String("instance", 'i', "", "instance to use", &instance_);
    root->PersistentFlags().String("base-url", '\0', "", "override the base URL", &base_url_);
    root->PersistentFlags().String("output", 'o', "json", "output format", &output_);
    root->PersistentFlags().Bool("debug", 'd', false, "print debugging notes", &debug_);

    auto auth = Command::New({.use = "auth", .short_desc = "Manage authentication"});
    auth->AddCommand(Command::New({.use = "login <instance>",
                                   .short_desc = "Log in",
                                   .args = ExactArgs(1),
                                   .run = record()}));
    auth->AddCommand(Command::New(
        {.use = "status", .short_desc = "Show status", .args = NoArgs(), .run = record()}));
    root->AddCommand(std::move(auth));

    auto spaces = Command::New({.use = "spaces", .short_desc = "Manage spaces"});
    Command& list = spaces->AddCommand(Command::New(
        {.use = "list", .short_desc = "List spaces", .args = NoArgs(), .run = record()}));
    list.Flags().Int64("limit", '\0', 0, "maximum number of items");
    list.Flags().Bool("all", 'a', false, "fetch all pages");
    list.Flags().String("space_id", '\0', "", "filter by Space ID");
    spaces->AddCommand(Command::New({.use = "get <id>",
                                     .short_desc = "Get a single space by ID",
                                     .args = ExactArgs(1),
                                     .run = record()}));
    root->AddCommand(std::move(spaces));

    root->AddCommand(Command::New(
        {.use = "version", .short_desc = "Print the version", .args = NoArgs(), .run = record()}));
    root->AddCommand(Command::New({.use = "tail [a] [b]",
                                   .short_desc = "Take up to two words",
                                   .args = MaximumNArgs(2),
                                   .run = record()}));
    root->AddCommand(Command::New({.use = "secret", .run = record(), .hidden = true}));
    return root;
  }
};

}  // namespace corvane::cli
