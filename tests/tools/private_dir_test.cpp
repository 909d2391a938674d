// The virtual device's fallback ports folder, in a shared /tmp, is its
// user's alone or refused.
#include "tools/vdev/private_dir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>

namespace {

namespace fs = std::filesystem;

// The permission bits of `p` itself: lstat does not follow a link. A failed lstat gives 0, which
// cannot equal the 0700 the test expects, so a missing folder fails the comparison.
mode_t Mode(const fs::path& p) {
  struct stat st {};
  return lstat(p.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

TEST(PrivateDir, CreatedPrivateAndRefusedWhenNotOursAlone) {
  struct Case {
    const char* what;
    std::function<void(const fs::path& parent, const fs::path& dir)> prepare;
    const char* refusal;  // the end of the message, or null when accepted
    bool needs_root;
  } cases[] = {
      {"both missing", [](auto&, auto&) {}, nullptr, false},
      {"both ours, private",
       [](auto& parent, auto& dir) {
         fs::create_directory(parent);
         fs::create_directory(dir);
         chmod(parent.c_str(), 0700);
         chmod(dir.c_str(), 0700);
       },
       nullptr, false},
      {"parent writable by others",
       [](auto& parent, auto&) {
         fs::create_directory(parent);
         // Set by chmod because the umask cuts the mode a new directory gets: under umask 022,
         // 0777 comes out as 0755, and others could not write to it.
         chmod(parent.c_str(), 0777);
       },
       "writable by others", false},
      {"folder writable by its group",
       [](auto& parent, auto& dir) {
         fs::create_directories(dir);
         chmod(parent.c_str(), 0700);
         chmod(dir.c_str(), 0770);
       },
       "writable by others", false},
      {"parent is a link",
       [](auto& parent, auto&) {
         fs::create_directory(parent.string() + ".real");
         // The link's target is private, so the link itself is the ground left for refusing.
         chmod((parent.string() + ".real").c_str(), 0700);
         fs::create_directory_symlink(parent.string() + ".real", parent);
       },
       "not a directory", false},
      {"folder is a file",
       [](auto& parent, auto& dir) {
         fs::create_directory(parent);
         chmod(parent.c_str(), 0700);
         std::ofstream(dir) << "";
       },
       "not a directory", false},
      {"another user's",
       [](auto& parent, auto&) {
         fs::create_directory(parent);
         chmod(parent.c_str(), 0700);
         // A failed chown is only printed; the case then runs on with a parent that is still ours.
         if (chown(parent.c_str(), 65534, 65534) != 0) std::perror("chown");
       },
       "owned by another user", true},
  };
  char tmpl[] = "/tmp/quillary-private-XXXXXX";
  ASSERT_TRUE(mkdtemp(tmpl));
  fs::path root = tmpl;
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.needs_root && geteuid() != 0) continue;  // no other user to give it to
    // Each case that runs gets a parent of its own, so what one leaves behind cannot sway the
    // next.
    fs::path parent = root / ("quillary-" + std::to_string(n++)), dir = parent / "ports";
    c.prepare(parent, dir);
    std::string error;
    bool ok = vdev::MakePrivateDir(dir.string(), error);
    if (!c.refusal) {
      EXPECT_TRUE(ok) << error;
      EXPECT_EQ(Mode(parent), 0700u);
      EXPECT_EQ(Mode(dir), 0700u);
    } else {
      EXPECT_FALSE(ok);
      EXPECT_TRUE(error.ends_with(c.refusal)) << error;
      // The path of `dir` begins with that of `parent`, so a message naming either passes: with
      // quillary-3 as parent, quillary-3/ports is found at position 0 too.
      EXPECT_EQ(error.find(parent.string()), 0u) << error;
    }
  }
  fs::remove_all(root);
}

}  // namespace
