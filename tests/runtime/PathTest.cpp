// The program's own folder and the folders made on the way to a file.

#include "runtime/Path.h"
#include "runtime/ReturnCode.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The program's path must name an executable. The directory must be its prefix, end in '/', and
// leave no further '/' in the rest of the path, so it is the executable's own folder and not some
// ancestor of it.
TEST(Path, ProgramDirectoryHoldsTheRunningExecutable) {
  const std::string exe = KTX_Path::ProgramPath();
  ASSERT_FALSE(exe.empty());
  EXPECT_EQ(access(exe.c_str(), X_OK), 0);
  const std::string folder = KTX_Path::ProgramDirectory();
  ASSERT_FALSE(folder.empty());
  EXPECT_EQ(folder.back(), '/');
  EXPECT_EQ(exe.compare(0, folder.size(), folder), 0);
  EXPECT_EQ(exe.find('/', folder.size()), std::string::npos);
}

TEST(Path, FolderIsWhatLiesBeforeTheLastSlash) {
  EXPECT_EQ(KTX_Path::Folder("/a/b/c.conf"), "/a/b");
  // A file in the root yields "/" rather than an empty folder, and a bare file name yields ".".
  EXPECT_EQ(KTX_Path::Folder("/c.conf"), "/");
  EXPECT_EQ(KTX_Path::Folder("c.conf"), ".");
  EXPECT_EQ(KTX_Path::Folder("a/c.conf"), "a");
}

TEST(Path, MakeFoldersMakesTheWholeChainOrSaysWhyNot) {
  // A plain file in the working folder, so that later cases meet a non-folder along the path.
  std::ofstream("plain-file") << "x";
  struct Case {
    const char *szFolder;
    int32_t i32Result;
    int iErrno;
  } cases[] = {
      {"one/two/three", KTX_RC_OK, 0},
      {"one/two/three", KTX_RC_OK, 0},     // there already
      {"one/two/../two/four", KTX_RC_OK, 0},
      {"plain-file/below", KTX_RC_FILE_OPEN_FAILED, ENOTDIR},
      {"plain-file", KTX_RC_FILE_OPEN_FAILED, ENOTDIR},
      {"", KTX_RC_FILE_OPEN_FAILED, ENOENT},
  };
  for (const Case &c : cases) {
    // errno is cleared first, so a value left by an earlier call cannot satisfy the check. A
    // failure must set errno: ENOTDIR when a path part is a file, ENOENT for the empty name. The
    // repeated "one/two/three" shows that an existing chain counts as success.
    errno = 0;
    EXPECT_EQ(KTX_Path::MakeFolders(c.szFolder), c.i32Result) << c.szFolder;
    if (c.i32Result != KTX_RC_OK) {
      EXPECT_EQ(errno, c.iErrno) << c.szFolder;
    } else {
      struct stat info {};
      EXPECT_TRUE(stat(c.szFolder, &info) == 0 && S_ISDIR(info.st_mode)) << c.szFolder;
    }
  }
}

} // namespace
