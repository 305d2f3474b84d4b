#pragma once
// The git repository that a fleet's backups live in. Each sensor has a folder
// named after its device id holding its configuration (as read, and as text
// for diffs), a description of the sensor and, when asked for, a snapshot.
// A backup run writes the folders of the sensors it reached, notes the ones
// it could not reach, and ends with one commit, made only when the files
// differ from the last commit, so that the history shows what changed and
// when. A person reads the repository with plain git; the program writes it
// through libgit2.
//
// Used by one thread at a time.

#include "fleet/GitLibrary.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

struct git_repository;
struct git_tree;

// One file of a sensor's folder: its name in the folder and its bytes.
struct KTX_FleetFile {
  std::string strName;
  std::string strBytes;
};

// What a backup run's commit did.
struct KTX_FleetCommitResult {
  // False when the files equal the last commit: there was nothing to commit.
  bool bCommitted = false;
  // The new commit's id in hex; empty without a commit.
  std::string strCommitId;
  // The commit message, also made when no commit was needed.
  std::string strMessage;
  // The sensors written in this run, whether or not they changed.
  uint32_t u32BackedUp = 0;
  // Device ids in ascending order: sensors whose folder the last commit did
  // not have, sensors whose files differ from it, sensors that failed.
  std::vector<std::string> vstrNew;
  std::vector<std::string> vstrChanged;
  std::vector<std::string> vstrFailed;
};

class KTX_FleetRepository {
public:
  static constexpr const char *c_szConfigBinary = "config.ktxcfg";
  static constexpr const char *c_szConfigText = "config.txt";
  static constexpr const char *c_szSensorJson = "sensor.json";
  static constexpr const char *c_szSnapshot = "snapshot.jpg";
  // The author and committer when the user's git configuration names none.
  static constexpr const char *c_szProgramName = "Tarnvel Wizard";
  static constexpr const char *c_szProgramEmail = "noreply@tarnvel.invalid";

  KTX_FleetRepository();
  ~KTX_FleetRepository();
  KTX_FleetRepository(const KTX_FleetRepository &) = delete;
  KTX_FleetRepository &operator=(const KTX_FleetRepository &) = delete;

  // Opens the repository in p_strFolder, or makes one there when the folder
  // is missing or empty. A folder holding anything but a repository with a
  // working tree is left alone: KTX_RC_OPERATION_NOT_PERMITTED. Failures of
  // the folder or of git give KTX_RC_FILE_OPEN_FAILED or
  // KTX_RC_OPERATION_FAILED. The text for the user is in GetErrorText().
  int32_t Open(const std::string &p_strFolder);

  // Writes the files into the sensor's folder, each whole or not at all; a
  // file of the folder not among them is kept (a backup without snapshots
  // leaves the last snapshot). KTX_RC_INVALID_PARAMETER for a device id or a
  // file name that is not a plain name of letters, digits, '-', '_' and '.'
  // (not starting with '.'); else KTX_FileReplace's code.
  int32_t WriteSensor(const std::string &p_strDeviceId, const std::vector<KTX_FleetFile> &p_rvoFiles);
  // Records a sensor that holds no configuration: its configuration files
  // leave the folder and the given files (its description) are written. The
  // sensor counts as backed up.
  int32_t WriteSensorWithoutConfiguration(const std::string &p_strDeviceId,
                                          const std::vector<KTX_FleetFile> &p_rvoFiles);
  // Notes a sensor this run could not back up; its folder stays as it was and
  // the commit message names it with p_strWhy.
  void RecordFailure(const std::string &p_strDeviceId, const std::string &p_strWhy);

  // Ends the run: takes the folders written since Open or the last Commit
  // into the index and commits when the result differs from HEAD. The message
  // is a summary line ("Back up 12 sensors: 1 new, 2 changed, 1 failed"), a
  // blank line, then one line per new, changed and failed sensor. The author
  // is user.name/user.email from the git configuration (repository, user,
  // system), else the program. KTX_RC_OK also when nothing was committed.
  int32_t Commit(KTX_FleetCommitResult &p_roResult);

  // The bytes of one file of a sensor's folder: from the working tree when
  // p_strRevision is empty, else from that revision (any revision text git
  // accepts: a commit id, HEAD~2, a branch, a tag). KTX_RC_FILE_NOT_FOUND
  // when there is no such file, KTX_RC_ITEM_NOT_FOUND when there is no such
  // revision.
  int32_t ReadSensorFile(const std::string &p_strDeviceId, const std::string &p_strName,
                         const std::string &p_strRevision, std::string &p_rstrBytes);
  // The device ids that have a folder, in ascending order, from the working
  // tree or from a revision as above.
  int32_t ListSensors(const std::string &p_strRevision, std::vector<std::string> &p_rvstrDeviceIds);

  // Pushes the current branch to the remote "origin", or to the only remote
  // when there is one of another name. KTX_RC_ITEM_NOT_FOUND when there is no
  // remote to push to (or several and none named origin), or no commit yet;
  // KTX_RC_OPERATION_FAILED when the remote could not be reached or refused.
  int32_t Push();

  const std::string &GetErrorText() const { return c_strErrorText; }
  const std::string &GetFolder() const { return c_strFolder; }

private:
  struct SensorRecord {
    bool bFailed = false;
    bool bWithoutConfiguration = false;
    std::string strWhy;
  };

  void Close();
  int32_t Fail(int32_t p_i32Code, const std::string &p_strText);
  int32_t FailGit(int32_t p_i32Code, const char *p_szDoing);
  int32_t CheckOpen();
  int32_t WriteFiles(const std::string &p_strDeviceId, const std::vector<KTX_FleetFile> &p_rvoFiles);
  // The tree of a revision, for the caller to free.
  int32_t RevisionTree(const std::string &p_strRevision, git_tree *&p_rpoTree);
  std::string MakeMessage(const KTX_FleetCommitResult &p_roResult) const;

  KTX_GitLibrary c_oLibrary;
  git_repository *c_poRepository;
  std::string c_strFolder;
  std::string c_strErrorText;
  // The sensors of the current run by device id.
  std::map<std::string, SensorRecord> c_oRun;
};
