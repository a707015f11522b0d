// The command tree: names, paths, flag inheritance and the argument rules.
#include "cli/command.h"

#include <utility>

#include "base/quote.h"

namespace corvane::cli {
namespace {

// Swallows everything; the writers of a tree that was never given any.
class DiscardWriter final : public Writer {
 public:
  Result<void> Write(std::string_view) override { return {}; }
};

// The writer has static storage, so the references that out() and err() hand out stay valid, and
// it holds no state that sharing could mix up.
DiscardWriter& discard() {
  static DiscardWriter writer;
  return writer;
}

std::string count(int n) { return std::to_string(n); }

}  // namespace

// The message names just the first argument, however many there are. The max of 0 tells completion
// to offer no arguments.
ArgRule NoArgs() {
  return {[](const Command& cmd, const Args& args) -> Result<void> {
            if (args.empty()) {
              return {};
            }
            return Fail("unknown command " + Quote(args[0]) + " for " + Quote(cmd.CommandPath()));
          },
          0};
}

ArgRule ExactArgs(int n) {
  // n is captured by value because the rule outlives this call; the same n becomes max, so
  // completion stops offering words once n are given.
  return {[n](const Command&, const Args& args) -> Result<void> {
            int received = static_cast<int>(args.size());
            if (received == n) {
              return {};
            }
            return Fail("accepts " + count(n) + " arg(s), received " + count(received));
          },
          n};
}

ArgRule MaximumNArgs(int n) {
  return {[n](const Command&, const Args& args) -> Result<void> {
            int received = static_cast<int>(args.size());
            if (received <= n) {
              return {};
            }
            return Fail("accepts at most " + count(n) + " arg(s), received " + count(received));
          },
          n};
}

Command::Command(CommandInfo info) : info_(std::move(info)) {}

std::unique_ptr<Command> Command::New(CommandInfo info) {
  return std::make_unique<Command>(std::move(info));
}

// Takes ownership of a child that must not be null. The returned reference survives later
// additions, since a growing vector moves the pointers and not the commands. The child keeps a
// plain pointer back to this command, which must therefore outlive it.
Command& Command::AddCommand(std::unique_ptr<Command> child) {
  child->parent_ = this;
  commands_.push_back(std::move(child));
  return *commands_.back();
}

std::string Command::Name() const {
  std::string_view use = info_.use;
  // Without a space find gives npos, and substr then takes the whole text.
  return std::string(use.substr(0, use.find(' ')));
}

std::string Command::CommandPath() const {
  if (parent_ == nullptr) {
    return Name();
  }
  return parent_->CommandPath() + " " + Name();
}

std::string Command::UseLine() const {
  std::string line = parent_ == nullptr ? info_.use : parent_->CommandPath() + " " + info_.use;
  // A usage text that already contains "[flags]" keeps it where it stands. Under a root named
  // "corvane", a child with the use "get <id>" and at least one flag gives "corvane get <id>
  // [flags]".
  if (!AllFlags().empty() && line.find("[flags]") == std::string::npos) {
    line += " [flags]";
  }
  return line;
}

Command& Command::root() {
  Command* c = this;
  while (c->parent_ != nullptr) {
    c = c->parent_;
  }
  return *c;
}

// Compares exact names in the order of adding, so the first of two equal names wins.
Command* Command::FindChild(std::string_view name) const {
  for (const auto& child : commands_) {
    if (child->Name() == name) {
      return child.get();
    }
  }
  return nullptr;
}

bool Command::IsAvailable() const {
  if (info_.hidden) {
    return false;
  }
  // The recursion means that a group whose subcommands are all hidden is not listed either, while
  // a hidden command is ruled out above whatever lies below it.
  return Runnable() || HasAvailableSubCommands();
}

bool Command::HasAvailableSubCommands() const {
  for (const auto& child : commands_) {
    if (child->IsAvailable()) {
      return true;
    }
  }
  return false;
}

std::vector<Flag*> Command::OwnFlags() const {
  std::vector<Flag*> own = flags_.All();
  for (Flag* flag : persistent_flags_.All()) {
    own.push_back(flag);
  }
  return own;
}

std::vector<Flag*> Command::InheritedFlags() const {
  // Starting from the command's own flags lets a local flag shadow an inherited one too. Each
  // accepted flag joins the list, so a nearer ancestor also shadows those further up. Names alone
  // are compared, not shorthands.
  std::vector<Flag*> seen = OwnFlags();
  std::vector<Flag*> inherited;
  for (const Command* c = parent_; c != nullptr; c = c->parent_) {
    for (Flag* flag : c->persistent_flags_.All()) {
      bool shadowed = false;
      for (const Flag* other : seen) {
        shadowed = shadowed || other->name() == flag->name();
      }
      if (shadowed) {
        continue;
      }
      seen.push_back(flag);
      inherited.push_back(flag);
    }
  }
  return inherited;
}

std::vector<Flag*> Command::AllFlags() const {
  std::vector<Flag*> all = OwnFlags();
  for (Flag* flag : InheritedFlags()) {
    all.push_back(flag);
  }
  return all;
}

// Both lookups walk the flag sets in the order of AllFlags without building its list: they run
// for every command at every start (the help flags), where the lists cost more than the rest.
Flag* Command::LookupFlag(std::string_view name) const {
  if (Flag* flag = flags_.Lookup(name)) {
    return flag;
  }
  // The walk starts at this command, not its parent, because its own persistent flags come right
  // after the local ones.
  for (const Command* c = this; c != nullptr; c = c->parent_) {
    if (Flag* flag = c->persistent_flags_.Lookup(name)) {
      return flag;  // the nearest flag of a name shadows those further up
    }
  }
  return nullptr;
}

Flag* Command::LookupShorthand(char shorthand) const {
  // '\0' marks a flag without a short form, so it must not be looked up as if it were a letter.
  if (shorthand == '\0') {
    return nullptr;
  }
  if (Flag* flag = flags_.LookupShorthand(shorthand)) {
    return flag;
  }
  for (const Command* c = this; c != nullptr; c = c->parent_) {
    for (Flag* flag : c->persistent_flags_.All()) {
      // A flag shadowed by a nearer one of its name is not one of this command's flags.
      if (flag->shorthand() == shorthand && LookupFlag(flag->name()) == flag) {
        return flag;
      }
    }
  }
  return nullptr;
}

const std::string& Command::GetString(std::string_view name) const {
  // The function returns a reference, so the empty answer needs an object that lives on after the
  // call.
  static const std::string kEmpty;
  Flag* flag = LookupFlag(name);
  return flag != nullptr ? flag->stringValue() : kEmpty;
}

bool Command::GetBool(std::string_view name) const {
  Flag* flag = LookupFlag(name);
  return flag != nullptr && flag->boolValue();
}

int64_t Command::GetInt64(std::string_view name) const {
  Flag* flag = LookupFlag(name);
  return flag != nullptr ? flag->intValue() : 0;
}

bool Command::Changed(std::string_view name) const {
  Flag* flag = LookupFlag(name);
  return flag != nullptr && flag->changed();
}

Writer& Command::out() {
  // Writers are read from the root at each call, so setting them there serves every command,
  // including those added later.
  Command& top = root();
  return top.out_ != nullptr ? *top.out_ : discard();
}

Writer& Command::err() {
  Command& top = root();
  return top.err_ != nullptr ? *top.err_ : discard();
}

// Keeps pointers without owning the writers, which must live as long as anything may still be
// written. Call it on the root, the one command whose writers out() and err() read.
void Command::SetWriters(Writer& out, Writer& err) {
  out_ = &out;
  err_ = &err;
}

}  // namespace corvane::cli
