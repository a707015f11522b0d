// Flag lookups through the command tree: the nearest flag of a name wins, and a flag shadowed
// by a nearer one of its name is gone, one-letter form included.
#include "cli/command.h"

#include <gtest/gtest.h>

namespace corvane::cli {
namespace {

// The first flag of AllFlags with this name or one-letter form: what the lookups must find.
Flag* FirstOfAll(const Command& command, std::string_view name, char shorthand) {
  for (Flag* flag : command.AllFlags()) {
    if ((!name.empty() && flag->name() == name) ||
        (shorthand != '\0' && flag->shorthand() == shorthand)) {
      return flag;
    }
  }
  return nullptr;
}

TEST(CommandLookupTest, LookupsAgreeWithTheListOfAllFlags) {
  auto root = Command::New({.use = "app"});
  root->PersistentFlags().String("verbose", 'v', "", "root's", nullptr);
  root->PersistentFlags().String("instance", 'i', "", "root's", nullptr);
  root->Flags().String("local", 'l', "", "root only", nullptr);
  Command& group = root->AddCommand(Command::New({.use = "group"}));
  group.PersistentFlags().Bool("verbose", '\0', false, "shadows root's", nullptr);
  group.PersistentFlags().String("space", 's', "", "group's", nullptr);
  Command& leaf = group.AddCommand(Command::New({.use = "leaf"}));
  leaf.Flags().String("space", 'S', "", "shadows group's", nullptr);

  EXPECT_EQ(leaf.LookupFlag("verbose"), group.PersistentFlags().Lookup("verbose"));
  EXPECT_EQ(leaf.LookupShorthand('v'), nullptr);  // root's -v belongs to a shadowed flag
  EXPECT_EQ(leaf.LookupShorthand('s'), nullptr);
  EXPECT_EQ(leaf.LookupShorthand('S'), leaf.Flags().Lookup("space"));
  EXPECT_EQ(leaf.LookupShorthand('i'), root->PersistentFlags().Lookup("instance"));
  EXPECT_EQ(leaf.LookupFlag("local"), nullptr);
  EXPECT_EQ(root->LookupShorthand('l'), root->Flags().Lookup("local"));

  for (const Command* command :
       {static_cast<const Command*>(root.get()), static_cast<const Command*>(&group),
        static_cast<const Command*>(&leaf)}) {
    for (std::string_view name : {"verbose", "instance", "local", "space", "none"}) {
      EXPECT_EQ(command->LookupFlag(name), FirstOfAll(*command, name, '\0'))
          << command->Name() << " --" << name;
    }
    for (char shorthand : {'v', 'i', 'l', 's', 'S', 'x'}) {
      EXPECT_EQ(command->LookupShorthand(shorthand), FirstOfAll(*command, "", shorthand))
          << command->Name() << " -" << shorthand;
    }
  }
}

}  // namespace
}  // namespace corvane::cli
