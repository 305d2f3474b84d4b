// Replacing a user's file whole or not at all: through links, and when the
// writing fails half-way, at the rename, or before it starts.

#include "runtime/FileReplace.h"
#include "runtime/ReturnCode.h"
#include "support/LogReader.h"
#include "support/TestDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <dirent.h>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

void WriteFile(const std::string &p_strPath, const std::string &p_strText) {
  std::ofstream out(p_strPath, std::ios::binary | std::ios::trunc);
  out << p_strText;
}

std::string ReadFile(const std::string &p_strPath) {
  std::ifstream in(p_strPath, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Every name in a folder but "." and "..", sorted.
std::vector<std::string> Names(const std::string &p_strFolder) {
  std::vector<std::string> names;
  if (DIR *dir = opendir(p_strFolder.c_str())) {
    while (const dirent *entry = readdir(dir)) {
      const std::string name = entry->d_name;
      if (name != "." && name != "..") {
        names.push_back(name);
      }
    }
    closedir(dir);
  }
  std::sort(names.begin(), names.end());
  return names;
}

bool IsLink(const std::string &p_strPath) {
  struct stat info {};
  return lstat(p_strPath.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

int32_t Replace(const std::string &p_strPath, const std::string &p_strText) {
  return KTX_FileReplace::Write(p_strPath, p_strText.data(), p_strText.size());
}

struct LinkCase {
  const char *szName; // also the folder the case works in
  // The links standing in the folder before the write, by name, and where each
  // leads ("@" is the folder's absolute path); the write goes to "out".
  std::vector<std::pair<std::string, std::string>> vLinks;
  bool bOldTarget; // "real" holds an old file
  std::vector<std::string> vstrFolderAfter;
};

void PrintTo(const LinkCase &p_roCase, std::ostream *p_poOut) { *p_poOut << p_roCase.szName; }

class ThroughLinks : public ::testing::TestWithParam<LinkCase> {};

TEST_P(ThroughLinks, TheFileAtTheEndIsReplacedAndEveryLinkStays) {
  const LinkCase &c = GetParam();
  const std::string d = c.szName;
  ASSERT_EQ(mkdir(d.c_str(), 0755), 0);
  if (c.bOldTarget) {
    WriteFile(d + "/real", "the old contents, longer than the new ones");
    ASSERT_EQ(chmod((d + "/real").c_str(), 0604), 0);
  }
  for (const auto &[link, to] : c.vLinks) {
    const std::string where = to[0] == '@' ? TestProcessDir() + "/" + d + to.substr(1) : to;
    ASSERT_EQ(symlink(where.c_str(), (d + "/" + link).c_str()), 0) << link;
  }
  // A new file gets the default permissions less the creation mask.
  const mode_t mask = umask(027);
  const int32_t rc = Replace(d + "/out", "new");
  umask(mask);
  ASSERT_EQ(rc, KTX_RC_OK);
  EXPECT_EQ(ReadFile(d + "/out"), "new");
  for (const auto &[link, to] : c.vLinks) {
    EXPECT_TRUE(IsLink(d + "/" + link)) << link;
  }
  // No temporary file is left beside the target.
  EXPECT_EQ(Names(d), c.vstrFolderAfter);
  struct stat info {};
  ASSERT_EQ(stat((d + "/out").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, c.bOldTarget ? 0604u : 0640u) << "an old file keeps its permissions";
}

INSTANTIATE_TEST_SUITE_P(
    FileReplace, ThroughLinks,
    ::testing::Values(LinkCase{"NewFile", {}, false, {"out"}},
                      LinkCase{"ARelativeLink", {{"out", "real"}}, true, {"out", "real"}},
                      LinkCase{"AnAbsoluteLink", {{"out", "@/real"}}, true, {"out", "real"}},
                      LinkCase{"AChainOfLinks", {{"out", "middle"}, {"middle", "real"}}, true, {"middle", "out", "real"}},
                      LinkCase{"ADanglingLink", {{"out", "real"}}, false, {"out", "real"}}),
    [](const ::testing::TestParamInfo<LinkCase> &p_roInfo) { return std::string(p_roInfo.param.szName); });

TEST(FileReplace, AWriteThatFailsHalfWayLeavesTheOldFileWholeAndNoTemporary) {
  UseFreshLogFile("halfway");
  ASSERT_EQ(mkdir("halfway", 0755), 0);
  WriteFile("halfway/site.ktxcfg", "the configuration the user had");
  // A file size limit makes the system refuse the write part of the way
  // through, as a full disk would; the signal it sends is ignored so that
  // the write returns its error.
  struct rlimit before {};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
  const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit limited = before;
  limited.rlim_cur = 64 * 1024;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
  const std::string big(256 * 1024, 'x');
  const int32_t rc = Replace("halfway/site.ktxcfg", big);
  const int error = errno;
  setrlimit(RLIMIT_FSIZE, &before);
  std::signal(SIGXFSZ, oldHandler);

  EXPECT_EQ(rc, KTX_RC_FILE_GENERIC_ERROR);
  EXPECT_EQ(error, EFBIG);
  EXPECT_EQ(ReadFile("halfway/site.ktxcfg"), "the configuration the user had");
  EXPECT_EQ(Names("halfway"), (std::vector<std::string>{"site.ktxcfg"}));
  EXPECT_TRUE(LogContains("File halfway/site.ktxcfg cannot be written (File too large); it is left as it was"));
}

TEST(FileReplace, ARenameThatFailsLeavesWhatStoodThereAndNoTemporary) {
  // A folder at the target's path cannot be replaced by a file.
  ASSERT_EQ(mkdir("rename", 0755), 0);
  ASSERT_EQ(mkdir("rename/site.ktxcfg", 0755), 0);
  WriteFile("rename/site.ktxcfg/inside", "kept");
  EXPECT_EQ(Replace("rename/site.ktxcfg", "new"), KTX_RC_FILE_GENERIC_ERROR);
  EXPECT_EQ(ReadFile("rename/site.ktxcfg/inside"), "kept");
  EXPECT_EQ(Names("rename"), (std::vector<std::string>{"site.ktxcfg"}));
}

TEST(FileReplace, NoTemporaryBesideTheTargetMeansNothingIsWritten) {
  ASSERT_EQ(mkdir("none", 0755), 0);
  WriteFile("none/blocker", "a file where a folder should be");
  EXPECT_EQ(Replace("none/blocker/site.ktxcfg", "new"), KTX_RC_FILE_OPEN_FAILED);
  EXPECT_EQ(ReadFile("none/blocker"), "a file where a folder should be");
  // A loop of links leads nowhere: nothing is made and the links stay.
  ASSERT_EQ(symlink("b", "none/a"), 0);
  ASSERT_EQ(symlink("a", "none/b"), 0);
  EXPECT_EQ(Replace("none/a", "new"), KTX_RC_FILE_OPEN_FAILED);
  EXPECT_TRUE(IsLink("none/a") && IsLink("none/b"));
  EXPECT_EQ(Names("none"), (std::vector<std::string>{"a", "b", "blocker"}));
}

} // namespace
