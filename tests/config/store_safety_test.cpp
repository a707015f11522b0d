// The instance store against a configuration directory turned against its owner: the root
// file's name as an instance name, directories others may write to, files that are not
// regular, loose permissions, and temporary files that a killed writer left.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "config/config_env.h"
#include "config/store.h"
#include "platform/file.h"
#include "support/process_limits.h"

namespace corvane::config {
namespace {

using test::WriteTestFile;

// Every file below `dir` with its content and permission bits ("<dir>" for directories,
// "<fifo>" and so on for the rest): equal snapshots mean that nothing was touched.
std::map<std::string, std::string> snapshot(const std::string& dir) {
  // Keyed by path, so two snapshots compare equal whatever order the directory is read in.
  std::map<std::string, std::string> files;
  std::error_code error;
  // With the error argument, a directory that cannot be opened gives an empty snapshot instead of
  // an exception.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir, error)) {
    std::string path = entry.path().string();
    // lstat describes a link itself and not its target, so a link that was replaced by a regular
    // file changes the snapshot.
    struct stat st {};
    ::lstat(path.c_str(), &st);
    // The mask keeps the sticky and set-id bits too. The mode is printed in decimal, so 0600
    // appears as 384.
    std::string what = std::to_string(st.st_mode & 07777) + " ";
    if (S_ISREG(st.st_mode)) {
      // Only regular files are opened, since reading a FIFO could wait for a writer without end.
      what += platform::ReadFile(path).value_or("<unreadable>");
    } else if (S_ISLNK(st.st_mode)) {
      what += "<link>";
    } else {
      what += S_ISDIR(st.st_mode) ? "<dir>" : "<other>";
    }
    files[path] = what;
  }
  return files;
}

// The three writing operations of the store, by name.
const std::map<std::string, std::function<Result<void>()>>& writes() {
  // The lambdas look up the configuration directory only when they run, so one static map serves
  // each test with its own environment. Save and delete work on dev.json, set current on
  // config.json. Iteration follows the keys: delete, save, set current.
  static const std::map<std::string, std::function<Result<void>()>> kWrites = {
      {"save", [] { return SaveInstance("dev", "new-key", "https://new"); }},
      {"set current", [] { return SetCurrentInstance("prod"); }},
      {"delete", [] { return DeleteInstance("dev"); }},
  };
  return kWrites;
}

TEST_F(ConfigEnvTest, TheRootFileIsNoInstance) {
  ASSERT_TRUE(SaveInstance("dev", "secret-key", "https://dev"));
  ASSERT_TRUE(SetCurrentInstance("dev"));
  const auto before = snapshot(tmp_.path());
  // An instance is stored as its name plus .json, so "config" would land on the root file. The
  // other spellings name that same file where the file system ignores letter case.
  for (const std::string name : {"config", "Config", "CONFIG"}) {
    const std::string refused =
        "invalid instance name \"" + name + "\": the name of the root file config.json";
    Result<void> saved = SaveInstance(name, "k", "u");
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().message(), refused);
    // Loading returns an instance together with an optional error, so the test also checks that no
    // key came along with the refusal.
    LoadedInstance loaded = LoadInstance(name);
    ASSERT_TRUE(loaded.error);
    EXPECT_EQ(loaded.error->message(), refused);
    EXPECT_EQ(loaded.instance.APIKey, "");
    Result<void> deleted = DeleteInstance(name);
    ASSERT_FALSE(deleted);
    EXPECT_EQ(deleted.error().message(), refused);
    EXPECT_EQ(CheckInstanceName(name).error().message(), refused);
  }
  EXPECT_EQ(snapshot(tmp_.path()), before);
  EXPECT_EQ(CurrentInstance(), "dev");
  // Only the whole name is reserved; names that merely contain or resemble it stay usable.
  for (const std::string name : {"configs", "config.d", "my-config", "conf"}) {
    EXPECT_TRUE(CheckInstanceName(name)) << name;
  }
}

TEST_F(ConfigEnvTest, WritesRefuseDirectoriesOthersMayWriteTo) {
  struct Case {
    std::string which;  // "parent" (XDG_CONFIG_HOME) or "corvane"
    unsigned mode;
    std::string problem;  // empty: accepted
  };
  // Ends in the middle of the suggested command; the check below appends the directory and the
  // closing backquote.
  const std::string loose = "writable by group or others: run `chmod 700 ";
  // What counts is write permission for group (020) or others (002). 0775 has the first, 0757 the
  // second, and the sticky bit of 01777 is no excuse. 0755 and 0711 let others read or search but
  // not write, so they pass.
  const Case cases[] = {
      {"parent", 0775, loose},  {"parent", 0757, loose},  {"parent", 01777, loose},
      {"corvane", 0770, loose}, {"corvane", 0702, loose}, {"parent", 0755, ""},
      {"corvane", 0711, ""},    {"corvane", 0700, ""},
  };
  for (const Case& c : cases) {
    for (const auto& [operation, write] : writes()) {
      SCOPED_TRACE(c.which + " " + std::to_string(c.mode) + " " + operation);
      // Each pair of mode and operation builds its own tree, because an accepted write changes the
      // files.
      std::filesystem::create_directories(dir());
      WriteTestFile(file("dev.json"), R"({"api_key":"old","base_url":"u"})");
      WriteTestFile(file("config.json"), R"({"current_instance":"dev"})");
      const std::string target = c.which == "parent" ? tmp_.Path("xdg") : dir();
      // Set explicitly, so the mode under test does not depend on the creation mask.
      ASSERT_EQ(::chmod(target.c_str(), c.mode), 0);
      const auto before = snapshot(tmp_.path());

      Result<void> written = write();
      if (c.problem.empty()) {
        EXPECT_TRUE(written) << written.error().message();
      } else {
        ASSERT_FALSE(written);
        EXPECT_EQ(written.error().message(),
                  "unsafe directory " + target + ": " + c.problem + target + "`");
        // The snapshot holds permission bits as well, so this also shows that a refused write does
        // not tighten the directory by itself.
        EXPECT_EQ(snapshot(tmp_.path()), before);
        // Reading stays as it was.
        EXPECT_EQ(LoadInstance("dev").instance.APIKey, "old");
        EXPECT_EQ(CurrentInstance(), "dev");
        // The root file lies in the same directory but is not listed as an instance.
        EXPECT_EQ(ListInstances().value(), std::vector<std::string>{"dev"});
      }
      ::chmod(tmp_.Path("xdg").c_str(), 0700);
      ::chmod(dir().c_str(), 0700);
      std::filesystem::remove_all(tmp_.Path("xdg"));
    }
  }
}

TEST_F(ConfigEnvTest, WritesRefuseDirectoriesOfAnotherUser) {
  if (::geteuid() != 0) GTEST_SKIP() << "giving a directory away needs root";
  // Must differ from the user running the test, which is root here; the expected message repeats
  // the number.
  const uid_t other = 65534;
  for (const std::string& which : {tmp_.Path("xdg"), dir()}) {
    for (const auto& [operation, write] : writes()) {
      SCOPED_TRACE(which + " " + operation);
      std::filesystem::create_directories(dir());
      ::chmod(tmp_.Path("xdg").c_str(), 0700);
      ::chmod(dir().c_str(), 0700);
      WriteTestFile(file("dev.json"), R"({"api_key":"old","base_url":"u"})");
      // A group of -1 leaves the group unchanged, so ownership is the only thing that differs.
      ASSERT_EQ(::chown(which.c_str(), other, static_cast<gid_t>(-1)), 0);
      const auto before = snapshot(tmp_.path());
      Result<void> written = write();
      ASSERT_FALSE(written);
      // The suggested owner 0 is the user running the test, and the tighter mode is advised along
      // with the change of owner.
      EXPECT_EQ(written.error().message(),
                "unsafe directory " + which + ": owned by another user (uid 65534): run `sudo " +
                    "chown 0 " + which + "` and `chmod 700 " + which + "`");
      EXPECT_EQ(snapshot(tmp_.path()), before);
      EXPECT_EQ(LoadInstance("dev").instance.APIKey, "old");
      ASSERT_EQ(::chown(which.c_str(), 0, static_cast<gid_t>(-1)), 0);
      std::filesystem::remove_all(tmp_.Path("xdg"));
    }
  }
}

TEST_F(ConfigEnvTest, InstanceFilesBecomePrivateWhateverTheirModeWas) {
  // A mask of 0 filters nothing, so the 0600 seen below must come from the store itself.
  test::ScopedUmask mask(0);
  // Under this mask an ordinary create_directories would make the directory writable by everyone,
  // and the saves below would be refused.
  ASSERT_TRUE(platform::MakeDirs(dir(), 0700));
  std::filesystem::create_directories(tmp_.Path("dotfiles"));
  // The starting modes are wider than 0600, narrower (0400), or carry an execute bit (0700). Each
  // must end at exactly 0600, so removing bits alone would not do.
  for (unsigned mode : {0644u, 0666u, 0400u, 0604u, 0700u}) {
    WriteTestFile(file("dev.json"), "{}");
    ASSERT_EQ(::chmod(file("dev.json").c_str(), mode), 0);
    ASSERT_TRUE(SaveInstance("dev", "k", "u"));
    EXPECT_EQ(test::FileMode(file("dev.json")), 0600u) << mode;

    // Through a link, the file it names becomes private.
    std::filesystem::remove(file("linked.json"));
    WriteTestFile(tmp_.Path("dotfiles/linked.json"), "{}");
    ASSERT_EQ(::chmod(tmp_.Path("dotfiles/linked.json").c_str(), mode), 0);
    std::filesystem::create_symlink(tmp_.Path("dotfiles/linked.json"), file("linked.json"));
    ASSERT_TRUE(SaveInstance("linked", "k", "u"));
    // Saving keeps the link and renews the file behind it, so a configuration kept elsewhere stays
    // connected.
    EXPECT_TRUE(std::filesystem::is_symlink(file("linked.json")));
    EXPECT_EQ(test::FileMode(tmp_.Path("dotfiles/linked.json")), 0600u) << mode;
  }
  // A new file too, whatever the creation mask lets through.
  ASSERT_TRUE(SaveInstance("fresh", "k", "u"));
  EXPECT_EQ(test::FileMode(file("fresh.json")), 0600u);
}

TEST_F(ConfigEnvTest, LinksToFilesThatAreNotRegularAreNeverReplaced) {
  std::filesystem::create_directories(dir());
  std::filesystem::create_directories(tmp_.Path("elsewhere"));
  // Pairs a label with the function that creates the special file and reports whether that worked.
  struct Target {
    std::string name;
    std::function<bool(const std::string&)> make;
  };
  const Target targets[] = {
      {"fifo", [](const std::string& path) { return ::mkfifo(path.c_str(), 0600) == 0; }},
      {"device",
       [](const std::string& path) {
         return ::mknod(path.c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0;  // as /dev/null
       }},
  };
  for (const Target& target : targets) {
    const std::string path = tmp_.Path("elsewhere/" + target.name);
    if (target.name == "device" && ::geteuid() != 0) continue;  // only root makes devices
    ASSERT_TRUE(target.make(path)) << target.name;
    // Puts the link where the operation writes: save goes to dev.json, set current to config.json.
    // The keys must match those of writes(), because at() throws on an unknown one.
    for (const auto& [operation, link] :
         std::map<std::string, std::string>{{"save", "dev.json"}, {"set current", "config.json"}}) {
      SCOPED_TRACE(target.name + " " + operation);
      // Clears the link of the previous target; removing a file that does not exist is no error.
      std::filesystem::remove(file(link));
      std::filesystem::create_symlink(path, file(link));
      const auto before = snapshot(tmp_.path());
      Result<void> written = writes().at(operation)();
      ASSERT_FALSE(written);
      // The message names both the link and what it leads to, since the trouble lies at the far
      // end.
      EXPECT_EQ(written.error().message(),
                "replace " + file(link) + ": " + path + " is not a regular file");
      EXPECT_EQ(snapshot(tmp_.path()), before);
    }
    // Reading them fails at once instead of waiting for a writer or reading a device forever.
    LoadedInstance loaded = LoadInstance("dev");
    // Both links made by the inner loop are still in place, so this load and the lookup of the
    // current instance each meet the special file.
    ASSERT_TRUE(loaded.error);
    EXPECT_EQ(loaded.error->message(), "read " + file("dev.json") + ": not a regular file");
    // This function returns a plain name, so an unreadable root file looks the same as having no
    // current instance.
    EXPECT_EQ(CurrentInstance(), "");
    // Listing goes by file names, so an instance that cannot be read still appears.
    EXPECT_EQ(ListInstances().value(), std::vector<std::string>{"dev"});
  }
  // Not through a link either.
  std::filesystem::remove(file("dev.json"));
  ASSERT_EQ(::mkfifo(file("dev.json").c_str(), 0600), 0);
  Result<void> saved = SaveInstance("dev", "k", "u");
  ASSERT_FALSE(saved);
  // Without a link there is no second path to name, so the message is shorter than the one above.
  EXPECT_EQ(saved.error().message(), "replace " + file("dev.json") + ": is not a regular file");
}

TEST_F(ConfigEnvTest, WritesRemoveTemporaryFilesThatKilledWritersLeft) {
  std::filesystem::create_directories(dir());
  // A temporary name is a dot, a file name ending in .json, ".tmp-" and eight lower-case letters
  // or digits. The last entry shows that the part before .json may be empty.
  const std::vector<std::string> abandoned = {".dev.json.tmp-a1b2c3d4", ".config.json.tmp-zzzzzzzz",
                                              "..json.tmp-00000000"};
  // Near misses that must survive: capitals, no leading dot, seven or nine characters at the end,
  // no .json part, an underscore, and ordinary files.
  const std::vector<std::string> kept = {".dev.json.tmp-A1B2C3D4",  // not a name the writer makes
                                         "dev.json.tmp-a1b2c3d4",
                                         ".dev.json.tmp-a1b2c3d",
                                         ".dev.json.tmp-a1b2c3d4e",
                                         ".tmp-a1b2c3d4",
                                         "notes.txt",
                                         ".dev.json.tmp-a1b2_3d4",
                                         "prod.json"};
  for (const auto& [operation, write] : writes()) {
    SCOPED_TRACE(operation);
    // Written anew for each operation, since delete comes first in the map and removes it.
    WriteTestFile(file("dev.json"), R"({"api_key":"old","base_url":"u"})");
    for (const std::string& name : abandoned) WriteTestFile(file(name), "{\"api_key\":\"k\"");
    for (const std::string& name : kept) WriteTestFile(file(name), "mine");
    // The name fits the pattern, but it belongs to a directory, which the cleanup must leave
    // alone.
    std::filesystem::create_directories(file(".sub.json.tmp-abcdefgh"));
    // A writer still at work holds its file locked: its file stays.
    const std::string busy = file(".prod.json.tmp-livewrit");
    WriteTestFile(busy, "half");
    // This descriptor has to stay open across the write, because closing it releases the lock. The
    // ending "livewrit" fits the pattern, so only the lock protects the file.
    int held = ::open(busy.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    // A flock lock belongs to the open file and not to the process, so it also holds against a
    // second open made by the store in this same process.
    ASSERT_EQ(::flock(held, LOCK_EX), 0);

    // Cleaning up is part of each of the three operations, not only of saving.
    ASSERT_TRUE(write());
    ::close(held);
    for (const std::string& name : abandoned) EXPECT_FALSE(std::filesystem::exists(file(name)));
    for (const std::string& name : kept) EXPECT_TRUE(std::filesystem::exists(file(name))) << name;
    EXPECT_TRUE(std::filesystem::is_directory(file(".sub.json.tmp-abcdefgh")));
    EXPECT_TRUE(std::filesystem::exists(busy));
    std::filesystem::remove(busy);
  }
}

}  // namespace
}  // namespace corvane::config
