/*
 * Exercises the platform file helpers and the path helpers built on them, each test working in its
 * own TempDir. The checks cover renames that refuse to overwrite, size, existence and directory
 * queries, single-level directory creation and deletion, and absolute-path rules that differ per
 * platform. They also cover the directories placed beside the running executable, a removeFile
 * that counts a missing file as removed, and a PID file rewritten with the current process id.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>

#include "files/paths.h"
#include "platform/fs.h"
#include "platform/process.h"
#include "support/log_lines.h"
#include "support/temp_dir.h"

using testsupport::readFile;
namespace fs = std::filesystem;

// renameFile never replaces an existing target and leaves both files as they were; once the target
// is gone the same call moves the content, and the source then no longer exists.
TEST(FsTest, RenameRefusesAnExistingTarget) {
  testsupport::TempDir dir;
  std::string from = dir.write("from", "new");
  std::string to = dir.write("to", "old");
  EXPECT_FALSE(platform::renameFile(from, to));
  EXPECT_EQ(readFile(to), "old");
  EXPECT_EQ(readFile(from), "new");

  // Removing the target is the only change between the refused rename and the allowed one.
  fs::remove(to);
  EXPECT_TRUE(platform::renameFile(from, to));
  EXPECT_EQ(readFile(to), "new");
  EXPECT_FALSE(platform::pathExists(from));
  EXPECT_FALSE(platform::renameFile(from, dir.file("other")));  // source gone
}

TEST(FsTest, FilesAndDirectories) {
  testsupport::TempDir dir;
  std::string file = dir.write("file", "12345");
  std::uint64_t size = 0;
  EXPECT_TRUE(platform::fileSize(file, size));
  EXPECT_EQ(size, 5u);
  // A missing file is reported as a failed call, not as a size of zero.
  EXPECT_FALSE(platform::fileSize(dir.file("missing"), size));

  EXPECT_TRUE(platform::pathExists(file));
  EXPECT_TRUE(platform::pathExists(dir.path()));
  EXPECT_FALSE(platform::isDirectory(file));
  EXPECT_TRUE(platform::isDirectory(dir.path()));

  // makeDirectory succeeds only when it creates a new directory whose parent already exists.
  EXPECT_TRUE(platform::makeDirectory(dir.file("sub")));
  EXPECT_TRUE(platform::isDirectory(dir.file("sub")));
  EXPECT_FALSE(platform::makeDirectory(dir.file("sub")));          // exists
  EXPECT_FALSE(platform::makeDirectory(dir.file("a/b")));          // one level only

  EXPECT_TRUE(platform::deleteFile(file));
  // The second delete finds nothing, so deleteFile reports false for a missing path.
  EXPECT_FALSE(platform::deleteFile(file));
  EXPECT_FALSE(platform::systemErrorText(ENOENT).empty());
}

TEST(FsTest, AbsolutePaths) {
  // Each case holds the expected answer for both platforms, and the loop reads the column of the
  // build's platform: "//server/share/x.log" is absolute on both, "/var/log/x.log" only on POSIX,
  // "C:x.log" on neither.
  const struct {
    const char* path;
    bool posix;
    bool windows;
  } cases[] = {
      {"/var/log/x.log", true, false},  // rooted on the current drive only
      {"C:\\logs\\x.log", false, true},
      {"C:/x.log", false, true},
      {"d:\\x.log", false, true},
      {"\\\\server\\share\\x.log", false, true},
      {"//server/share/x.log", true, true},
      {"\\x.log", false, false},
      {"C:x.log", false, false},  // relative to the drive's current directory
      {"1:\\x.log", false, false},
      {"x.log", false, false},
      {"logs/x.log", false, false},
      {"", false, false},
  };
  for (const auto& c : cases) {
#ifdef _WIN32
    EXPECT_EQ(platform::isAbsolutePath(c.path), c.windows) << c.path;
#else
    EXPECT_EQ(platform::isAbsolutePath(c.path), c.posix) << c.path;
#endif
  }
}

// The executable directory is the parent of the binary's path; config and logs are its children
// joined with the platform separator, and both must already exist as directories.
TEST(PathsTest, DirectoriesBesideTheExecutable) {
  std::string exe = getExecutablePath();
  ASSERT_FALSE(exe.empty());
  EXPECT_EQ(fs::path(exe).stem(), "test_platform");
  EXPECT_EQ(getExecutableDirectory(), fs::path(exe).parent_path().string());
  EXPECT_EQ(getConfigDirectory(), getExecutableDirectory() + platform::pathSeparator() + "config");
  EXPECT_EQ(getLogDirectory(), getExecutableDirectory() + platform::pathSeparator() + "logs");
  EXPECT_TRUE(platform::isDirectory(getConfigDirectory()));
  EXPECT_TRUE(platform::isDirectory(getLogDirectory()));
  EXPECT_EQ(joinPath("a", "b"), std::string("a") + platform::pathSeparator() + "b");
  // getCurrentDirectory must agree exactly with std::filesystem's current path.
  EXPECT_EQ(getCurrentDirectory(), fs::current_path().string());
}

TEST(PathsTest, RemoveFile) {
  testsupport::TempDir dir;
  // Nothing to remove counts as success.
  EXPECT_TRUE(removeFile(dir.file("never there")));
  std::string file = dir.write("file", "x");
  EXPECT_TRUE(fileExists(file));
  EXPECT_TRUE(removeFile(file));
  EXPECT_FALSE(fileExists(file));
  // fileExists is true for a directory too, yet removeFile refuses one.
  EXPECT_TRUE(fileExists(dir.path()));
  EXPECT_FALSE(removeFile(dir.path()));  // not a file
}

// createPidFile replaces any earlier content with this process's id and one line end; when the
// file cannot be written it returns false and writes exactly one line to stderr.
TEST(PathsTest, PidFileHoldsTheProcessId) {
  testsupport::TempDir dir;
  std::string path = dir.write("service.pid", "999999999999 from an earlier run\n");
  ASSERT_TRUE(createPidFile(path));
  EXPECT_EQ(readFile(path), std::to_string(platform::processId()) + testsupport::kTextLineEnd);

  // The "missing" parent is never created, so creating the file there fails.
  std::string unwritable = dir.file("missing/service.pid");
  testing::internal::CaptureStderr();
  EXPECT_FALSE(createPidFile(unwritable));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Failed to create PID file: " + unwritable + "\n");
}
