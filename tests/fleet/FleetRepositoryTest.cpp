// The fleet's backup repository: made or refused, one commit per run holding
// exactly what changed, files read back from older revisions, pushed to a
// remote, and the author taken from the git configuration. Every check reads
// the repository back through libgit2 itself, not through the class.

#include "fleet/FleetRepository.h"
#include "fleet/GitLibrary.h"
#include "runtime/ReturnCode.h"
#include "support/TestDir.h"

#include "GitInspect.h"

#include <git2.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Drives KTX_FleetRepository through whole backup runs, each test in a folder of its own.
// WriteSensor and WriteSensorWithoutConfiguration write a sensor's files, RecordFailure notes one
// that could not be read, and Commit turns the run into at most one commit with a summary message.
// Each test then reads the result back through libgit2, using Git() and inspection helpers such as
// Head and ChangedPaths. The fixture points HOME, XDG_CONFIG_HOME and the system search path at
// empty folders before starting libgit2 through KTX_GitLibrary, so only configuration a test
// writes is seen. The three ids stand for three sensors and name their folders.
const std::string c_strA = "0A00000000000001";
const std::string c_strB = "0A00000000000002";
const std::string c_strC = "0A00000000000003";

// Creates the parent folders first, so a path under a missing folder can be written; trunc
// replaces any earlier content, and binary avoids newline translation.
void WriteText(const std::string &p_strPath, const std::string &p_strText) {
  fs::create_directories(fs::path(p_strPath).parent_path());
  std::ofstream out(p_strPath, std::ios::binary | std::ios::trunc);
  out << p_strText;
}

// A sensor's usual files; the configuration's bytes hold a zero byte and
// high bytes, as a binary configuration does.
std::vector<KTX_FleetFile> SensorFiles(const std::string &p_strId, const std::string &p_strSetting) {
  // The length 7 keeps all seven bytes, including the zero byte at which a constructor from a C
  // string would stop.
  std::string binary("KTXC\0\x01\xff", 7);
  binary += p_strSetting;
  // The setting goes into both configuration files but not into sensor.json, so changing only the
  // setting changes exactly config.ktxcfg and config.txt.
  return {{KTX_FleetRepository::c_szConfigBinary, binary},
          {KTX_FleetRepository::c_szConfigText, "TriggerMode = " + p_strSetting + "\n"},
          {KTX_FleetRepository::c_szSensorJson, "{\"id\": \"" + p_strId + "\"}\n"}};
}

class FleetRepositoryTest : public ::testing::Test {
protected:
  void SetUp() override {
    const auto *info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "." + info->name();
    // Parameterized test names contain '/', which would otherwise nest folders.
    for (char &c : name) {
      if (c == '/') {
        c = '_';
      }
    }
    c_strDir = TestProcessDir() + "/" + name;
    // Leftovers from an earlier run of the same test are removed, so every test starts with no
    // repository folder at c_strRepo.
    fs::remove_all(c_strDir);
    fs::create_directories(c_strDir + "/home");
    fs::create_directories(c_strDir + "/system");
    // The git configuration of the user lives in HOME (and XDG_CONFIG_HOME),
    // read when libgit2 starts: a folder of this test's own, so the person's
    // own configuration is never read nor written. The system's is an empty folder too.
    setenv("HOME", (c_strDir + "/home").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (c_strDir + "/home/.config").c_str(), 1);
    // Started only after both variables are set; started earlier, libgit2 would have found the
    // real user's configuration.
    c_oLibrary.emplace();
    // Set after the start, since the option applies to a started library.
    git_libgit2_opts(GIT_OPT_SET_SEARCH_PATH, GIT_CONFIG_LEVEL_SYSTEM, (c_strDir + "/system").c_str());
    // Left uncreated: Open is expected to make a missing folder.
    c_strRepo = c_strDir + "/backup";
  }

  // Runs before the members are destroyed, so the handle is freed while c_oLibrary still keeps
  // libgit2 started.
  void TearDown() override {
    if (c_poRepo != nullptr) {
      git_repository_free(c_poRepo);
    }
  }

  // The repository as git itself opens it, fresh, so that nothing is cached.
  git_repository *Git() {
    // Each call frees the handle from the previous one, so a pointer returned earlier must not be
    // used after the next call.
    if (c_poRepo != nullptr) {
      git_repository_free(c_poRepo);
      c_poRepo = nullptr;
    }
    // EXPECT rather than ASSERT because this returns a value; on failure the null handle is
    // returned.
    EXPECT_EQ(git_repository_open(&c_poRepo, c_strRepo.c_str()), 0) << c_strRepo;
    return c_poRepo;
  }

  // A run that backs up the given sensors with their settings.
  KTX_FleetCommitResult Run(KTX_FleetRepository &p_roRepo,
                            const std::vector<std::pair<std::string, std::string>> &p_roSensors) {
    // Every listed sensor is written before a single Commit, so the whole run becomes at most one
    // commit. Writing the same setting again gives identical bytes.
    for (const auto &[id, setting] : p_roSensors) {
      EXPECT_EQ(p_roRepo.WriteSensor(id, SensorFiles(id, setting)), KTX_RC_OK) << p_roRepo.GetErrorText();
    }
    KTX_FleetCommitResult result;
    EXPECT_EQ(p_roRepo.Commit(result), KTX_RC_OK) << p_roRepo.GetErrorText();
    return result;
  }

  // Optional, so a test can stop libgit2 with reset and start it again with emplace.
  std::optional<KTX_GitLibrary> c_oLibrary;
  std::string c_strDir;
  std::string c_strRepo;
  // Owned by the fixture; opened by Git() and freed by Git() or TearDown.
  git_repository *c_poRepo = nullptr;
};

TEST_F(FleetRepositoryTest, OpensARepositoryMakesOneInAMissingOrEmptyFolderAndRefusesAnyOtherFolder) {
  struct Case {
    const char *szName;
    // A captureless lambda converts to this pointer; prepare lays out the starting state at the
    // repository path.
    void (*prepare)(const std::string &p_strRepo);
    int32_t i32Expected;
    const char *szTextPart;
  };
  const Case cases[] = {
      {"missing folder", [](const std::string &) {}, KTX_RC_OK, ""},
      {"empty folder", [](const std::string &p) { fs::create_directories(p); }, KTX_RC_OK, ""},
      {"existing repository",
       [](const std::string &p) {
         git_repository *repo = nullptr;
         git_repository_init(&repo, p.c_str(), 0);
         git_repository_free(repo);
         WriteText(p + "/notes.txt", "kept");
       },
       KTX_RC_OK, ""},
      {"folder of other files", [](const std::string &p) { WriteText(p + "/notes.txt", "kept"); },
       KTX_RC_OPERATION_NOT_PERMITTED, "is neither empty nor a git repository"},
      {"folder inside another repository's tree",
       [](const std::string &p) {
         git_repository *repo = nullptr;
         // The enclosing case folder becomes a repository, so backup lies inside another working
         // tree, and Open must refuse it rather than use the outer repository.
         git_repository_init(&repo, (p + "/..").c_str(), 0);
         git_repository_free(repo);
         WriteText(p + "/notes.txt", "kept");
       },
       KTX_RC_OPERATION_NOT_PERMITTED, "is neither empty nor a git repository"},
      {"bare repository",
       [](const std::string &p) {
         git_repository *repo = nullptr;
         // The last argument 1 makes the repository bare.
         git_repository_init(&repo, p.c_str(), 1);
         git_repository_free(repo);
       },
       KTX_RC_OPERATION_NOT_PERMITTED, "bare git repository"},
      {"plain file", [](const std::string &p) { WriteText(p, "a file"); }, KTX_RC_OPERATION_NOT_PERMITTED,
       "is not a folder"},
  };
  int index = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.szName);
    // Each case gets its own folder, so a refused layout cannot leak into the next case.
    const std::string folder = c_strDir + "/case" + std::to_string(index++);
    c_strRepo = folder + "/backup";
    fs::create_directories(folder);
    c.prepare(c_strRepo);
    // Checked before Open, so the end of the loop can prove that neither accepting nor refusing
    // touched the file.
    const bool hadNotes = fs::exists(c_strRepo + "/notes.txt");
    KTX_FleetRepository repo;
    const int32_t rc = repo.Open(c_strRepo);
    EXPECT_EQ(rc, c.i32Expected) << GetReturnCodeText(rc) << " " << repo.GetErrorText();
    if (c.i32Expected == KTX_RC_OK) {
      EXPECT_NE(Git(), nullptr);
      EXPECT_FALSE(git_repository_is_bare(c_poRepo));
      EXPECT_TRUE(repo.GetErrorText().empty());
    } else {
      EXPECT_NE(repo.GetErrorText().find(c_strRepo), std::string::npos) << repo.GetErrorText();
      EXPECT_NE(repo.GetErrorText().find(c.szTextPart), std::string::npos) << repo.GetErrorText();
      // A refused folder gets no .git of its own.
      EXPECT_FALSE(fs::exists(c_strRepo + "/.git"));
      // Nothing can be written through a repository that was refused.
      EXPECT_EQ(repo.WriteSensor(c_strA, SensorFiles(c_strA, "1")), KTX_RC_INVALID_CALL);
      EXPECT_FALSE(fs::exists(c_strRepo + "/" + c_strA));
    }
    if (hadNotes) {
      std::ifstream in(c_strRepo + "/notes.txt");
      std::string text;
      in >> text;
      EXPECT_EQ(text, "kept");
    }
  }
}

TEST_F(FleetRepositoryTest, FirstRunCommitsOneFolderPerSensorAndNamesNewAndFailedOnes) {
  KTX_FleetRepository repo;
  ASSERT_EQ(repo.Open(c_strRepo), KTX_RC_OK) << repo.GetErrorText();
  // Ignore rules of the repository's keeper do not keep a sensor's files out.
  WriteText(c_strRepo + "/.git/info/exclude", "*.jpg\n*.ktxcfg\n");
  ASSERT_EQ(repo.WriteSensor(c_strA, SensorFiles(c_strA, "1")), KTX_RC_OK);
  ASSERT_EQ(repo.WriteSensorWithoutConfiguration(
                c_strB, {{KTX_FleetRepository::c_szSensorJson, "{\"id\": \"" + c_strB + "\"}\n"}}),
            KTX_RC_OK);
  std::vector<KTX_FleetFile> withSnapshot = SensorFiles(c_strC, "3");
  // Length 9 keeps the zero byte inside the snapshot's bytes.
  withSnapshot.push_back({KTX_FleetRepository::c_szSnapshot, std::string("\xff\xd8\xff\xe0\0JFIF", 9)});
  ASSERT_EQ(repo.WriteSensor(c_strC, withSnapshot), KTX_RC_OK);
  // Recorded by id with its error text; this writes no folder, as the last check shows.
  repo.RecordFailure("0A00000000000009", "KTX_RC_TIME_OUT");
  // What the run did not write stays out of its commit.
  WriteText(c_strRepo + "/notes.txt", "the keeper's own file");
  KTX_FleetCommitResult result;
  ASSERT_EQ(repo.Commit(result), KTX_RC_OK) << repo.GetErrorText();

  EXPECT_TRUE(result.bCommitted);
  // Counts the three sensors written, not the failed one.
  EXPECT_EQ(result.u32BackedUp, 3u);
  EXPECT_EQ(result.vstrNew, (std::vector<std::string>{c_strA, c_strB, c_strC}));
  EXPECT_TRUE(result.vstrChanged.empty());
  EXPECT_EQ(result.vstrFailed, std::vector<std::string>{"0A00000000000009"});
  git_repository *git = Git();
  EXPECT_EQ(Head(git), result.strCommitId);
  EXPECT_EQ(CommitCount(git), 1);
  EXPECT_EQ(ChangedPaths(git, "HEAD"),
            (std::vector<std::string>{c_strA + "/config.ktxcfg", c_strA + "/config.txt", c_strA + "/sensor.json",
                                      c_strB + "/sensor.json", c_strC + "/config.ktxcfg", c_strC + "/config.txt",
                                      c_strC + "/sensor.json", c_strC + "/snapshot.jpg"}));
  git_commit *commit = LookupCommit(git, "HEAD");
  ASSERT_NE(commit, nullptr);
  // A headline with counts, a blank line, then one line per sensor. Each label is padded to nine
  // characters: "new" plus six spaces, "failed" plus three. B is marked as written without
  // configuration.
  EXPECT_EQ(std::string(git_commit_message(commit)), "Back up 3 sensors: 3 new, 0 changed, 1 failed\n"
                                                     "\n"
                                                     "new      0A00000000000001\n"
                                                     "new      0A00000000000002 (without configuration)\n"
                                                     "new      0A00000000000003\n"
                                                     "failed   0A00000000000009: KTX_RC_TIME_OUT\n");
  git_commit_free(commit);
  unsigned int status = 0;
  // notes.txt stays untracked and is the only uncommitted entry, so Commit added only what the run
  // wrote.
  EXPECT_EQ(git_status_file(&status, git, "notes.txt"), 0);
  EXPECT_EQ(status, unsigned(GIT_STATUS_WT_NEW));
  EXPECT_EQ(UncommittedCount(git), 1u);
  EXPECT_FALSE(fs::exists(c_strRepo + "/0A00000000000009"));
}

TEST_F(FleetRepositoryTest, RunThatChangesNothingMakesNoCommit) {
  const std::vector<std::pair<std::string, std::string>> sensors = {{c_strA, "1"}, {c_strB, "2"}, {c_strC, "3"}};
  {
    KTX_FleetRepository repo;
    ASSERT_EQ(repo.Open(c_strRepo), KTX_RC_OK);
    // A first run that reached no sensor has nothing to commit.
    repo.RecordFailure(c_strA, "KTX_RC_TIME_OUT");
    KTX_FleetCommitResult none;
    // Commit still succeeds and still fills the failed list and message when it makes no commit.
    ASSERT_EQ(repo.Commit(none), KTX_RC_OK);
    EXPECT_FALSE(none.bCommitted);
    EXPECT_EQ(none.vstrFailed, std::vector<std::string>{c_strA});
    EXPECT_EQ(none.strMessage,
              "Back up 0 sensors: 0 new, 0 changed, 1 failed\n\nfailed   0A00000000000001: KTX_RC_TIME_OUT\n");
    EXPECT_EQ(CommitCount(Git()), 0);
    ASSERT_TRUE(Run(repo, sensors).bCommitted);
  }
  const std::string first = Head(Git());
  // A later run is a new program run: the repository is opened again.
  KTX_FleetRepository repo;
  ASSERT_EQ(repo.Open(c_strRepo), KTX_RC_OK);
  // The same settings give identical bytes, so nothing is committed, yet u32BackedUp still counts
  // three.
  const KTX_FleetCommitResult again = Run(repo, sensors);
  EXPECT_FALSE(again.bCommitted);
  EXPECT_TRUE(again.strCommitId.empty());
  EXPECT_TRUE(again.vstrNew.empty());
  EXPECT_TRUE(again.vstrChanged.empty());
  EXPECT_EQ(again.u32BackedUp, 3u);
  // A sensor that failed this time changes no file either.
  ASSERT_EQ(repo.WriteSensor(c_strA, SensorFiles(c_strA, "1")), KTX_RC_OK);
  // B's files from the first run stay as committed: no new commit and nothing uncommitted.
  repo.RecordFailure(c_strB, "KTX_RC_TIME_OUT");
  KTX_FleetCommitResult withFailure;
  ASSERT_EQ(repo.Commit(withFailure), KTX_RC_OK);
  EXPECT_FALSE(withFailure.bCommitted);
  git_repository *git = Git();
  EXPECT_EQ(Head(git), first);
  EXPECT_EQ(CommitCount(git), 1);
  EXPECT_EQ(UncommittedCount(git), 0u);
}

// Each case builds a fresh repository with A, B and C committed. The second run rewrites A and C
// unchanged, so only the case's change to B may reach the commit.
TEST_F(FleetRepositoryTest, OneSensorsChangeCommitsExactlyItsFiles) {
  struct Case {
    const char *szName;
    void (*change)(KTX_FleetRepository &p_roRepo);
    std::vector<std::string> vstrPaths;
    const char *szLine;
  };
  const Case cases[] = {
      {"configuration changed",
       [](KTX_FleetRepository &r) { ASSERT_EQ(r.WriteSensor(c_strB, SensorFiles(c_strB, "9")), KTX_RC_OK); },
       {c_strB + "/config.ktxcfg", c_strB + "/config.txt"},
       "changed  0A00000000000002\n"},
      {"snapshot added",
       [](KTX_FleetRepository &r) {
         std::vector<KTX_FleetFile> files = SensorFiles(c_strB, "2");
         files.push_back({KTX_FleetRepository::c_szSnapshot, "jpeg bytes"});
         ASSERT_EQ(r.WriteSensor(c_strB, files), KTX_RC_OK);
       },
       {c_strB + "/snapshot.jpg"},
       "changed  0A00000000000002\n"},
      {"configuration erased",
       [](KTX_FleetRepository &r) {
         ASSERT_EQ(r.WriteSensorWithoutConfiguration(
                       c_strB, {{KTX_FleetRepository::c_szSensorJson, "{\"id\": \"" + c_strB + "\"}\n"}}),
                   KTX_RC_OK);
       },
       {c_strB + "/config.ktxcfg", c_strB + "/config.txt"},
       "changed  0A00000000000002 (without configuration)\n"},
  };
  int index = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.szName);
    // A repository per case, so every case starts from one commit.
    c_strRepo = c_strDir + "/backup" + std::to_string(index++);
    KTX_FleetRepository repo;
    ASSERT_EQ(repo.Open(c_strRepo), KTX_RC_OK);
    ASSERT_TRUE(Run(repo, {{c_strA, "1"}, {c_strB, "2"}, {c_strC, "3"}}).bCommitted);
    ASSERT_EQ(repo.WriteSensor(c_strA, SensorFiles(c_strA, "1")), KTX_RC_OK);
    c.change(repo);
    ASSERT_EQ(repo.WriteSensor(c_strC, SensorFiles(c_strC, "3")), KTX_RC_OK);
    KTX_FleetCommitResult result;
    ASSERT_EQ(repo.Commit(result), KTX_RC_OK) << repo.GetErrorText();
    EXPECT_TRUE(result.bCommitted);
    EXPECT_TRUE(result.vstrNew.empty());
    EXPECT_EQ(result.vstrChanged, std::vector<std::string>{c_strB});
    // "changed" is padded with two spaces to the same nine characters.
    EXPECT_EQ(result.strMessage, std::string("Back up 3 sensors: 0 new, 1 changed, 0 failed\n\n") + c.szLine);
    git_repository *git = Git();
    EXPECT_EQ(Head(git), result.strCommitId);
    EXPECT_EQ(CommitCount(git), 2);
    // Exactly the files the case changed: the unchanged A and C add no path.
    EXPECT_EQ(ChangedPaths(git, "HEAD"), c.vstrPaths);
    EXPECT_EQ(UncommittedCount(git), 0u);
  }
}

TEST_F(FleetRepositoryTest, FilesReadBackFromTheWorkingTreeOrAnyRevision) {
  KTX_FleetRepository repo;
  ASSERT_EQ(repo.Open(c_strRepo), KTX_RC_OK);
  // The first run commits A and B with "old"; the second writes B with "new" and adds C without
  // writing A.
  const KTX_FleetCommitResult first = Run(repo, {{c_strA, "1"}, {c_strB, "old"}});
  ASSERT_TRUE(first.bCommitted);
  ASSERT_TRUE(Run(repo, {{c_strB, "new"}, {c_strC, "3"}}).bCommitted);
  // Index 0 is config.ktxcfg, the first file SensorFiles returns.
  const std::string oldBytes = SensorFiles(c_strB, "old")[0].strBytes;
  const std::string newBytes = SensorFiles(c_strB, "new")[0].strBytes;

  struct Case {
    std::string strRevision;
    std::string strId;
    std::string strName;
    int32_t i32Expected;
    std::string strBytes;
  };
  // "" reads the working tree; a full id or its first 8 characters names the first commit. C is
  // absent at HEAD~1 and no snapshot was ever written, which gives FILE_NOT_FOUND; an unknown
  // revision gives ITEM_NOT_FOUND; "../" in an id or a name gives INVALID_PARAMETER.
  const Case cases[] = {
      {"", c_strB, KTX_FleetRepository::c_szConfigBinary, KTX_RC_OK, newBytes},
      {"HEAD", c_strB, KTX_FleetRepository::c_szConfigBinary, KTX_RC_OK, newBytes},
      {"HEAD~1", c_strB, KTX_FleetRepository::c_szConfigBinary, KTX_RC_OK, oldBytes},
      {first.strCommitId, c_strB, KTX_FleetRepository::c_szConfigBinary, KTX_RC_OK, oldBytes},
      {first.strCommitId.substr(0, 8), c_strB, KTX_FleetRepository::c_szConfigText, KTX_RC_OK,
       "TriggerMode = old\n"},
      {"HEAD~1", c_strC, KTX_FleetRepository::c_szConfigBinary, KTX_RC_FILE_NOT_FOUND, ""},
      {"", c_strB, KTX_FleetRepository::c_szSnapshot, KTX_RC_FILE_NOT_FOUND, ""},
      {"HEAD~5", c_strB, KTX_FleetRepository::c_szConfigBinary, KTX_RC_ITEM_NOT_FOUND, ""},
      {"no-such-branch", c_strB, KTX_FleetRepository::c_szConfigBinary, KTX_RC_ITEM_NOT_FOUND, ""},
      {"", "../" + c_strB, KTX_FleetRepository::c_szConfigBinary, KTX_RC_INVALID_PARAMETER, ""},
      {"HEAD", c_strB, "../" + c_strA + "/config.txt", KTX_RC_INVALID_PARAMETER, ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE("revision \"" + c.strRevision + "\" " + c.strId + "/" + c.strName);
    // Each failing case expects "", so ReadSensorFile must clear its output when it fails.
    std::string bytes = "left over";
    const int32_t rc = repo.ReadSensorFile(c.strId, c.strName, c.strRevision, bytes);
    EXPECT_EQ(rc, c.i32Expected) << GetReturnCodeText(rc) << " " << repo.GetErrorText();
    EXPECT_EQ(bytes, c.strBytes);
  }
  std::vector<std::string> ids;
  ASSERT_EQ(repo.ListSensors("HEAD~1", ids), KTX_RC_OK);
  EXPECT_EQ(ids, (std::vector<std::string>{c_strA, c_strB}));
  ASSERT_EQ(repo.ListSensors("", ids), KTX_RC_OK);
  // A is listed in the working tree, although the second run did not write it, because its folder
  // from the first run remains.
  EXPECT_EQ(ids, (std::vector<std::string>{c_strA, c_strB, c_strC}));
}

TEST_F(FleetRepositoryTest, RepositoriesKeepWorkingWhileOthersComeAndGo) {
  // Only the repositories keep libgit2 started here.
  c_oLibrary.reset();
  auto first = std::make_unique<KTX_FleetRepository>();
  auto second = std::make_unique<KTX_FleetRepository>();
  ASSERT_EQ(first->Open(c_strDir + "/first"), KTX_RC_OK);
  ASSERT_EQ(second->Open(c_strDir + "/second"), KTX_RC_OK);
  ASSERT_TRUE(Run(*first, {{c_strA, "1"}}).bCommitted);
  // Destroying the first repository must not stop libgit2 for the second one, which still commits
  // and reads.
  first.reset();
  EXPECT_TRUE(Run(*second, {{c_strB, "2"}}).bCommitted);
  std::string bytes;
  EXPECT_EQ(second->ReadSensorFile(c_strB, KTX_FleetRepository::c_szConfigText, "HEAD", bytes), KTX_RC_OK)
      << second->GetErrorText();
  EXPECT_EQ(bytes, "TriggerMode = 2\n");
  second.reset();
  // After both are gone, a new repository starts libgit2 again and reads what the first committed.
  KTX_FleetRepository again;
  ASSERT_EQ(again.Open(c_strDir + "/first"), KTX_RC_OK);
  EXPECT_EQ(again.ReadSensorFile(c_strA, KTX_FleetRepository::c_szConfigText, "HEAD", bytes), KTX_RC_OK)
      << again.GetErrorText();
  EXPECT_EQ(bytes, "TriggerMode = 1\n");
}

TEST_F(FleetRepositoryTest, PushBringsTheBranchToTheConfiguredRemote) {
  struct Case {
    const char *szName;
    std::vector<std::string> vstrRemotes;
    // The remote that must receive the branch.
    const char *szTarget;
  };
  // The target is origin when it exists, otherwise the only remote.
  const Case cases[] = {
      {"origin", {"origin"}, "origin"},
      {"the only remote", {"city"}, "city"},
      {"origin among others", {"archive", "origin"}, "origin"},
  };
  int index = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.szName);
    const std::string base = c_strDir + "/push" + std::to_string(index++);
    c_strRepo = base + "/backup";
    KTX_FleetRepository repo;
    ASSERT_EQ(repo.Open(c_strRepo), KTX_RC_OK);
    for (const std::string &remote : c.vstrRemotes) {
      git_repository *bare = nullptr;
      // Each remote is a bare repository at base/<remote>.git, registered in the backup under that
      // name.
      ASSERT_EQ(git_repository_init(&bare, (base + "/" + remote + ".git").c_str(), 1), 0);
      git_repository_free(bare);
      git_remote *made = nullptr;
      ASSERT_EQ(git_remote_create(&made, Git(), remote.c_str(), (base + "/" + remote + ".git").c_str()), 0);
      git_remote_free(made);
    }
    ASSERT_TRUE(Run(repo, {{c_strA, "1"}}).bCommitted);
    ASSERT_EQ(repo.Push(), KTX_RC_OK) << repo.GetErrorText();
    // A second push carries the next commit on top.
    ASSERT_TRUE(Run(repo, {{c_strA, "2"}}).bCommitted);
    ASSERT_EQ(repo.Push(), KTX_RC_OK) << repo.GetErrorText();

    git_repository *local = Git();
    git_reference *head = nullptr;
    ASSERT_EQ(git_repository_head(&head, local), 0);
    // The full reference name, so the same branch is looked up in each remote.
    const std::string branch = git_reference_name(head);
    // git_oid_tostr_s returns a per-thread buffer that the next call overwrites, so its text is
    // copied here.
    const std::string headId = git_oid_tostr_s(git_reference_target(head));
    git_reference_free(head);
    for (const std::string &remote : c.vstrRemotes) {
      git_repository *bare = nullptr;
      ASSERT_EQ(git_repository_open_bare(&bare, (base + "/" + remote + ".git").c_str()), 0);
      git_oid arrived;
      const int found = git_reference_name_to_id(&arrived, bare, branch.c_str());
      if (remote == c.szTarget) {
        ASSERT_EQ(found, 0) << remote;
        EXPECT_EQ(git_oid_tostr_s(&arrived), headId);
        EXPECT_EQ(CommitCount(bare), 2);
      } else {
        // Any remote other than the target must not have the branch at all.
        EXPECT_NE(found, 0) << remote << " received a push";
      }
      git_repository_free(bare);
    }
  }
}

TEST_F(FleetRepositoryTest, PushWithoutAPlaceToPushToFailsClearly) {
  struct Case {
    const char *szName;
    std::vector<std::string> vstrRemotes;
    bool bCommit;
    int32_t i32Expected;
    const char *szTextPart;
  };
  // Cases: no remote; several remotes without origin; a remote but no commit; an origin whose
  // folder under missing/ does not exist.
  const Case cases[] = {
      {"no remote", {}, true, KTX_RC_ITEM_NOT_FOUND, "has no remote to push to"},
      {"several remotes, none origin", {"archive", "city"}, true, KTX_RC_ITEM_NOT_FOUND, "none is named origin"},
      {"no commit yet", {"origin"}, false, KTX_RC_ITEM_NOT_FOUND, "no commit to push"},
      {"remote that is not there", {"origin"}, true, KTX_RC_OPERATION_FAILED, "cannot push to origin"},
  };
  int index = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.szName);
    c_strRepo = c_strDir + "/backup" + std::to_string(index++);
    KTX_FleetRepository repo;
    ASSERT_EQ(repo.Open(c_strRepo), KTX_RC_OK);
    for (const std::string &remote : c.vstrRemotes) {
      git_remote *made = nullptr;
      ASSERT_EQ(git_remote_create(&made, Git(), remote.c_str(), (c_strDir + "/missing/" + remote + ".git").c_str()),
                0);
      git_remote_free(made);
    }
    if (c.bCommit) {
      ASSERT_TRUE(Run(repo, {{c_strA, "1"}}).bCommitted);
    }
    const int32_t rc = repo.Push();
    EXPECT_EQ(rc, c.i32Expected) << GetReturnCodeText(rc) << " " << repo.GetErrorText();
    EXPECT_NE(repo.GetErrorText().find(c.szTextPart), std::string::npos) << repo.GetErrorText();
  }
}

// Name and email are chosen separately: the repository's setting first, then the user's, then the
// program's own.
TEST_F(FleetRepositoryTest, AuthorComesFromTheGitConfigurationElseTheProgram) {
  struct Case {
    const char *szName;
    // user.name and user.email in HOME's .gitconfig and in the repository's own configuration ("": not set).
    const char *szHomeName;
    const char *szHomeEmail;
    const char *szLocalName;
    const char *szLocalEmail;
    const char *szExpectedName;
    const char *szExpectedEmail;
  };
  const Case cases[] = {
      {"nothing configured", "", "", "", "", KTX_FleetRepository::c_szProgramName,
       KTX_FleetRepository::c_szProgramEmail},
      {"the user's configuration", "Home Person", "home@example.org", "", "", "Home Person", "home@example.org"},
      {"the repository's configuration", "", "", "Local Person", "local@example.org", "Local Person",
       "local@example.org"},
      {"the repository's over the user's", "Home Person", "home@example.org", "Local Person", "local@example.org",
       "Local Person", "local@example.org"},
      {"a name without an address", "", "", "Local Person", "", "Local Person",
       KTX_FleetRepository::c_szProgramEmail},
  };
  int index = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.szName);
    // libgit2 reads where the user's configuration lies when it starts: only
    // this test's fixture keeps it started, so restart it for each case.
    c_oLibrary.reset();
    // A home per case, so one case's .gitconfig cannot reach the next.
    const std::string home = c_strDir + "/home" + std::to_string(index);
    fs::create_directories(home);
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home + "/.config").c_str(), 1);
    // A user email is written only together with a name, as the cases supply them.
    if (*c.szHomeName != '\0') {
      WriteText(home + "/.gitconfig",
                std::string("[user]\n\tname = ") + c.szHomeName + "\n\temail = " + c.szHomeEmail + "\n");
    }
    c_oLibrary.emplace();
    // Set again after the restart, as SetUp does, so the system level stays an empty folder.
    git_libgit2_opts(GIT_OPT_SET_SEARCH_PATH, GIT_CONFIG_LEVEL_SYSTEM, (c_strDir + "/system").c_str());
    c_strRepo = c_strDir + "/backup" + std::to_string(index++);
    KTX_FleetRepository repo;
    ASSERT_EQ(repo.Open(c_strRepo), KTX_RC_OK);
    if (*c.szLocalName != '\0') {
      git_config *config = nullptr;
      ASSERT_EQ(git_repository_config(&config, Git()), 0);
      git_config *local = nullptr;
      // Only the repository's own level is written, leaving HOME's file as the case made it.
      ASSERT_EQ(git_config_open_level(&local, config, GIT_CONFIG_LEVEL_LOCAL), 0);
      EXPECT_EQ(git_config_set_string(local, "user.name", c.szLocalName), 0);
      if (*c.szLocalEmail != '\0') {
        EXPECT_EQ(git_config_set_string(local, "user.email", c.szLocalEmail), 0);
      }
      git_config_free(local);
      git_config_free(config);
    }
    ASSERT_TRUE(Run(repo, {{c_strA, "1"}}).bCommitted);
    git_commit *commit = LookupCommit(Git(), "HEAD");
    ASSERT_NE(commit, nullptr);
    EXPECT_STREQ(git_commit_author(commit)->name, c.szExpectedName);
    EXPECT_STREQ(git_commit_author(commit)->email, c.szExpectedEmail);
    // The committer must match the author in every case.
    EXPECT_STREQ(git_commit_committer(commit)->name, c.szExpectedName);
    EXPECT_STREQ(git_commit_committer(commit)->email, c.szExpectedEmail);
    git_commit_free(commit);
    // The user's configuration is read, never written.
    EXPECT_EQ(fs::exists(home + "/.gitconfig"), *c.szHomeName != '\0');
  }
}

} // namespace
