/*
 * Keeps sensors' backups in a git working tree through libgit2, one folder per device id. Open
 * opens a non-bare repository, or makes one in a missing or empty folder. WriteSensor,
 * WriteSensorWithoutConfiguration and RecordFailure fill c_oRun with this run's sensors. Commit
 * takes only the written folders into the index, commits when the tree differs from HEAD's and
 * clears c_oRun. ReadSensorFile and ListSensors read the working tree or a revision, Push sends
 * the current branch to one remote, and each failure leaves its text in c_strErrorText and is
 * logged.
 */
#include "fleet/FleetRepository.h"

#include "buffers/BufferDiskFile.h"
#include "runtime/DebugLog.h"
#include "runtime/FileReplace.h"
#include "runtime/Path.h"
#include "runtime/ReturnCode.h"

#include <git2.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The texts for the user, %s being the repository's folder.
constexpr const char *c_szNotARepository =
    "%s is neither empty nor a git repository: give a missing or empty folder, or a repository made for the backups";
constexpr const char *c_szBare = "%s is a bare git repository: the backups need a repository with a working tree";
constexpr const char *c_szNotAFolder = "%s is not a folder";
constexpr const char *c_szNoRemote =
    "the repository %s has no remote to push to: add one with \"git remote add origin URL\"";
constexpr const char *c_szSeveralRemotes =
    "the repository %s has several remotes and none is named origin: name the one to push to origin";
constexpr const char *c_szNothingToPush = "the repository %s has no commit to push yet";
constexpr const char *c_szDetached = "the repository %s is not on a branch: check out the branch to push";

// GitFree makes a libgit2 free function a unique_ptr deleter, so each object held below is freed
// on every early return.
template <typename T, void (*Free)(T *)> struct GitFree {
  void operator()(T *p_po) const { Free(p_po); }
};
template <typename T, void (*Free)(T *)> using GitPtr = std::unique_ptr<T, GitFree<T, Free>>;
using Index = GitPtr<git_index, git_index_free>;
using Tree = GitPtr<git_tree, git_tree_free>;
using CommitPtr = GitPtr<git_commit, git_commit_free>;
using Object = GitPtr<git_object, git_object_free>;
using TreeEntry = GitPtr<git_tree_entry, git_tree_entry_free>;
using Blob = GitPtr<git_blob, git_blob_free>;
using Signature = GitPtr<git_signature, git_signature_free>;
using Config = GitPtr<git_config, git_config_free>;
using Reference = GitPtr<git_reference, git_reference_free>;
using Remote = GitPtr<git_remote, git_remote_free>;

// snprintf cuts the text at 1023 bytes, so a very long folder name shortens the message rather
// than overflowing it.
std::string Format(const char *p_szFormat, const std::string &p_strFolder) {
  char text[1024];
  std::snprintf(text, sizeof text, p_szFormat, p_strFolder.c_str());
  return text;
}

// A device id or a file name: one plain path component that git keeps as it is.
bool IsPlainName(const std::string &p_strName) {
  // Allowed are 1 to 64 ASCII letters, digits, '-', '_' and '.', not starting with '.'. So
  // "0123ABCD" passes while "..", ".git", "a/b" and "a b" are refused, and no name leaves the
  // sensor's folder or reaches git's own folder.
  if (p_strName.empty() || p_strName.size() > 64 || p_strName.front() == '.') {
    return false;
  }
  return std::all_of(p_strName.begin(), p_strName.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-' || c == '_' ||
           c == '.';
  });
}

// GIT_OID_HEXSZ digits plus the terminating NUL hold the full hexadecimal id.
std::string OidText(const git_oid &p_roOid) {
  char text[GIT_OID_HEXSZ + 1];
  git_oid_tostr(text, sizeof text, &p_roOid);
  return text;
}

// The id of a sensor's folder in a tree; false when the tree has none.
bool FolderId(git_tree *p_poTree, const std::string &p_strDeviceId, git_oid &p_roId) {
  // A null tree, as before the first commit, has no folder, so Commit counts each written sensor
  // as new then.
  if (p_poTree == nullptr) {
    return false;
  }
  const git_tree_entry *entry = git_tree_entry_byname(p_poTree, p_strDeviceId.c_str());
  // An entry of that name that is a file, not a tree, is no folder.
  if (entry == nullptr || git_tree_entry_type(entry) != GIT_OBJECT_TREE) {
    return false;
  }
  git_oid_cpy(&p_roId, git_tree_entry_id(entry));
  return true;
}

// One value of the git configuration; empty when it is not set.
std::string ConfigValue(git_config *p_poConfig, const char *p_szName) {
  const char *value = nullptr;
  // A lookup that fails or finds nothing gives an empty string, which Commit replaces with the
  // program's own name or email.
  if (p_poConfig == nullptr || git_config_get_string(&value, p_poConfig, p_szName) != 0 || value == nullptr) {
    return {};
  }
  return value;
}

// Shared with the push callbacks through the payload: strRejected keeps the last reference the
// remote refused, and bTriedAgent stops the agent from being asked twice.
struct PushState {
  std::string strRejected;
  bool bTriedAgent = false;
};

int PushReferenceUpdate(const char *p_szReference, const char *p_szStatus, void *p_pPayload) {
  // A non-null status means the remote refused that reference; returning 0 lets the push go on,
  // and Push reports the refusal afterwards.
  if (p_szStatus != nullptr) {
    static_cast<PushState *>(p_pPayload)->strRejected = std::string(p_szReference) + ": " + p_szStatus;
  }
  return 0;
}

// A remote over ssh is reached with the keys of the user's ssh agent, tried
// once; anything else is left to libgit2's defaults.
int PushCredentials(git_credential **p_ppoOut, const char *, const char *p_szUser, unsigned int p_uAllowed,
                    void *p_pPayload) {
  auto *state = static_cast<PushState *>(p_pPayload);
  // The agent is tried only when an ssh key is allowed and a user is named; a second request falls
  // to GIT_PASSTHROUGH, so libgit2 moves on instead of asking the agent again.
  if ((p_uAllowed & GIT_CREDENTIAL_SSH_KEY) != 0 && p_szUser != nullptr && !state->bTriedAgent) {
    state->bTriedAgent = true;
    return git_credential_ssh_key_from_agent(p_ppoOut, p_szUser);
  }
  return GIT_PASSTHROUGH;
}

} // namespace

KTX_FleetRepository::KTX_FleetRepository() : c_poRepository(nullptr) {}

KTX_FleetRepository::~KTX_FleetRepository() { Close(); }

// Closing also drops the run's records, so sensors written but not committed are forgotten.
void KTX_FleetRepository::Close() {
  if (c_poRepository != nullptr) {
    git_repository_free(c_poRepository);
    c_poRepository = nullptr;
  }
  c_oRun.clear();
}

// The code comes back unchanged so callers can return Fail(...); c_strErrorText keeps the latest
// failure only.
int32_t KTX_FleetRepository::Fail(int32_t p_i32Code, const std::string &p_strText) {
  c_strErrorText = p_strText;
  KTX_LOG(KTX_ERROR, "Fleet repository: %s (%s)", p_strText.c_str(), GetReturnCodeText(p_i32Code));
  return p_i32Code;
}

int32_t KTX_FleetRepository::FailGit(int32_t p_i32Code, const char *p_szDoing) {
  return Fail(p_i32Code, KTX_GitLibrary::ErrorText(p_szDoing));
}

int32_t KTX_FleetRepository::CheckOpen() {
  // Fails with KTX_RC_INVALID_CALL while no repository is open: before Open succeeded, after a
  // failed Open, or after Close.
  return c_poRepository != nullptr ? KTX_RC_OK : Fail(KTX_RC_INVALID_CALL, "no repository is open");
}

int32_t KTX_FleetRepository::Open(const std::string &p_strFolder) {
  // Any open repository and run are discarded first; c_strFolder keeps the folder even when
  // opening fails.
  Close();
  c_strErrorText.clear();
  c_strFolder = p_strFolder;
  struct stat info {};
  bool make = false;
  // Cases: a stat error other than ENOENT fails, and a missing folder is made and then
  // initialised. A non-folder is refused and an existing repository is opened; any other folder is
  // initialised only when empty.
  if (::stat(p_strFolder.c_str(), &info) != 0) {
    if (errno != ENOENT) {
      return Fail(KTX_RC_FILE_OPEN_FAILED, p_strFolder + ": " + std::strerror(errno));
    }
    if (KTX_Path::MakeFolders(p_strFolder) != KTX_RC_OK) {
      return Fail(KTX_RC_FILE_OPEN_FAILED, p_strFolder + " cannot be made: " + std::strerror(errno));
    }
    make = true;
  } else if (!S_ISDIR(info.st_mode)) {
    return Fail(KTX_RC_OPERATION_NOT_PERMITTED, Format(c_szNotAFolder, p_strFolder));
  } else if (git_repository_open_ext(&c_poRepository, p_strFolder.c_str(), GIT_REPOSITORY_OPEN_NO_SEARCH, nullptr) ==
             0) {
    // GIT_REPOSITORY_OPEN_NO_SEARCH looks at this folder alone, so a folder inside another
    // repository is not taken as one; a bare repository is closed again and refused.
    if (git_repository_is_bare(c_poRepository)) {
      Close();
      return Fail(KTX_RC_OPERATION_NOT_PERMITTED, Format(c_szBare, p_strFolder));
    }
    return KTX_RC_OK;
  } else {
    std::error_code error;
    // A folder that is neither a repository nor empty is refused, so existing files never go into
    // a new repository.
    make = std::filesystem::is_empty(p_strFolder, error);
    if (error) {
      return Fail(KTX_RC_FILE_OPEN_FAILED, p_strFolder + ": " + error.message());
    }
    if (!make) {
      return Fail(KTX_RC_OPERATION_NOT_PERMITTED, Format(c_szNotARepository, p_strFolder));
    }
  }
  // The 0 asks for a repository with a working tree, not a bare one.
  if (git_repository_init(&c_poRepository, p_strFolder.c_str(), 0) != 0) {
    // Reset on failure so that CheckOpen sees no repository.
    c_poRepository = nullptr;
    return FailGit(KTX_RC_OPERATION_FAILED, ("cannot make a git repository in " + p_strFolder).c_str());
  }
  KTX_LOG(KTX_INFO, "Fleet repository made in %s", p_strFolder.c_str());
  return KTX_RC_OK;
}

int32_t KTX_FleetRepository::WriteFiles(const std::string &p_strDeviceId,
                                        const std::vector<KTX_FleetFile> &p_rvoFiles) {
  if (const int32_t rc = CheckOpen(); rc != KTX_RC_OK) {
    return rc;
  }
  // Every name is checked before anything is written, so a bad file name leaves the folder
  // untouched; a write failing part-way keeps the files written before it.
  if (!IsPlainName(p_strDeviceId)) {
    return Fail(KTX_RC_INVALID_PARAMETER, "\"" + p_strDeviceId + "\" cannot name a sensor's folder");
  }
  for (const KTX_FleetFile &file : p_rvoFiles) {
    if (!IsPlainName(file.strName)) {
      return Fail(KTX_RC_INVALID_PARAMETER, "\"" + file.strName + "\" cannot name a file of a sensor's folder");
    }
  }
  // Files already in the folder but not in p_rvoFiles stay there and are committed with it.
  const std::string folder = c_strFolder + "/" + p_strDeviceId;
  if (KTX_Path::MakeFolders(folder) != KTX_RC_OK) {
    return Fail(KTX_RC_FILE_OPEN_FAILED, folder + " cannot be made: " + std::strerror(errno));
  }
  for (const KTX_FleetFile &file : p_rvoFiles) {
    const std::string path = folder + "/" + file.strName;
    if (const int32_t rc = KTX_FileReplace::Write(path, file.strBytes.data(), file.strBytes.size()); rc != KTX_RC_OK) {
      return Fail(rc, path + " cannot be written: " + std::strerror(errno));
    }
  }
  return KTX_RC_OK;
}

int32_t KTX_FleetRepository::WriteSensor(const std::string &p_strDeviceId,
                                         const std::vector<KTX_FleetFile> &p_rvoFiles) {
  const int32_t rc = WriteFiles(p_strDeviceId, p_rvoFiles);
  if (rc == KTX_RC_OK) {
    // A success records the sensor as written with its configuration, replacing any earlier record
    // of the id in this run, a failure included. A failed write leaves the record as it was.
    c_oRun[p_strDeviceId] = SensorRecord{};
  }
  return rc;
}

int32_t KTX_FleetRepository::WriteSensorWithoutConfiguration(const std::string &p_strDeviceId,
                                                             const std::vector<KTX_FleetFile> &p_rvoFiles) {
  for (const KTX_FleetFile &file : p_rvoFiles) {
    // The configuration names are refused before anything is written.
    if (file.strName == c_szConfigBinary || file.strName == c_szConfigText) {
      return Fail(KTX_RC_INVALID_PARAMETER, "a sensor without configuration cannot have a " + file.strName);
    }
  }
  if (const int32_t rc = WriteFiles(p_strDeviceId, p_rvoFiles); rc != KTX_RC_OK) {
    return rc;
  }
  // Both configuration files are removed from the folder, a missing one being fine, so the next
  // commit takes them out of this sensor's backup.
  for (const char *name : {c_szConfigBinary, c_szConfigText}) {
    const std::string path = c_strFolder + "/" + p_strDeviceId + "/" + name;
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
      return Fail(KTX_RC_FILE_GENERIC_ERROR, path + " cannot be removed: " + std::strerror(errno));
    }
  }
  SensorRecord record;
  record.bWithoutConfiguration = true;
  c_oRun[p_strDeviceId] = record;
  return KTX_RC_OK;
}

// A failure replaces any record of the id in this run, so its folder is left out of the next
// Commit, even if files were written to it earlier in the run.
void KTX_FleetRepository::RecordFailure(const std::string &p_strDeviceId, const std::string &p_strWhy) {
  SensorRecord record;
  record.bFailed = true;
  record.strWhy = p_strWhy;
  c_oRun[p_strDeviceId] = record;
}

// Example: A written and new, B written and unchanged, C failed with why "timeout" give "Back up 2
// sensors: 1 new, 0 changed, 1 failed", a blank line, "new      A" and "failed   C: timeout".
// Unchanged sensors count but are not listed.
std::string KTX_FleetRepository::MakeMessage(const KTX_FleetCommitResult &p_roResult) const {
  char summary[160];
  std::snprintf(summary, sizeof summary, "Back up %u sensor%s: %zu new, %zu changed, %zu failed\n",
                p_roResult.u32BackedUp, p_roResult.u32BackedUp == 1 ? "" : "s", p_roResult.vstrNew.size(),
                p_roResult.vstrChanged.size(), p_roResult.vstrFailed.size());
  std::string message = summary;
  if (!p_roResult.vstrNew.empty() || !p_roResult.vstrChanged.empty() || !p_roResult.vstrFailed.empty()) {
    message += "\n";
  }
  const auto lines = [&](const std::vector<std::string> &p_rvstrIds, const char *p_szKind) {
    for (const std::string &id : p_rvstrIds) {
      // at() expects every listed id to be in c_oRun, which holds for the lists Commit builds from
      // it.
      const SensorRecord &record = c_oRun.at(id);
      message += std::string(p_szKind) + id;
      if (record.bWithoutConfiguration) {
        message += " (without configuration)";
      }
      if (record.bFailed && !record.strWhy.empty()) {
        message += ": " + record.strWhy;
      }
      message += "\n";
    }
  };
  lines(p_roResult.vstrNew, "new      ");
  lines(p_roResult.vstrChanged, "changed  ");
  lines(p_roResult.vstrFailed, "failed   ");
  return message;
}

int32_t KTX_FleetRepository::Commit(KTX_FleetCommitResult &p_roResult) {
  // The result is reset first, so a failing Commit carries no lists of an earlier one.
  p_roResult = KTX_FleetCommitResult{};
  if (const int32_t rc = CheckOpen(); rc != KTX_RC_OK) {
    return rc;
  }
  git_index *rawIndex = nullptr;
  if (git_repository_index(&rawIndex, c_poRepository) != 0) {
    return FailGit(KTX_RC_OPERATION_FAILED, "cannot read the index");
  }
  const Index index(rawIndex);
  // Only the folders written in this run go into the index: a sensor that
  // failed keeps what its folder had at the last commit.
  std::vector<std::string> written;
  // The backed-up count is that of the written records, unchanged ones included.
  for (const auto &[id, record] : c_oRun) {
    if (!record.bFailed) {
      written.push_back(id);
    } else {
      p_roResult.vstrFailed.push_back(id);
    }
  }
  p_roResult.u32BackedUp = static_cast<uint32_t>(written.size());
  if (!written.empty()) {
    std::vector<char *> paths;
    for (std::string &id : written) {
      // git_strarray wants char *, hence the non-const loop; the pointers live in written, which
      // outlives both index calls, and each folder name matches everything under it.
      paths.push_back(id.data());
    }
    const git_strarray pathspec{paths.data(), paths.size()};
    // Adding takes new and changed files, even those the user's ignore rules
    // name; updating takes removed ones out (libgit2 1.5's adding does that
    // too, but does not promise it).
    if (git_index_add_all(index.get(), &pathspec, GIT_INDEX_ADD_FORCE, nullptr, nullptr) != 0 ||
        git_index_update_all(index.get(), &pathspec, nullptr, nullptr) != 0) {
      return FailGit(KTX_RC_OPERATION_FAILED, "cannot take the sensors' folders into the index");
    }
  }
  git_oid treeId;
  // The tree is written from the whole index, so folders of sensors not in this run keep their
  // entries.
  if (git_index_write_tree(&treeId, index.get()) != 0) {
    return FailGit(KTX_RC_OPERATION_FAILED, "cannot write the tree");
  }
  git_tree *rawTree = nullptr;
  if (git_tree_lookup(&rawTree, c_poRepository, &treeId) != 0) {
    return FailGit(KTX_RC_OPERATION_FAILED, "cannot read the tree just written");
  }
  const Tree tree(rawTree);
  CommitPtr parent;
  Tree parentTree;
  git_oid headId;
  // An unborn branch or missing HEAD means a first commit without a parent; any other error stops.
  const int head = git_reference_name_to_id(&headId, c_poRepository, "HEAD");
  if (head == 0) {
    git_commit *rawParent = nullptr;
    git_tree *rawParentTree = nullptr;
    if (git_commit_lookup(&rawParent, c_poRepository, &headId) != 0) {
      return FailGit(KTX_RC_OPERATION_FAILED, "cannot read the last commit");
    }
    parent.reset(rawParent);
    if (git_commit_tree(&rawParentTree, parent.get()) != 0) {
      return FailGit(KTX_RC_OPERATION_FAILED, "cannot read the last commit's tree");
    }
    parentTree.reset(rawParentTree);
  } else if (head != GIT_ENOTFOUND && head != GIT_EUNBORNBRANCH) {
    return FailGit(KTX_RC_OPERATION_FAILED, "cannot read HEAD");
  }
  // Example: if A's folder id equals the one in HEAD's tree, A is neither new nor changed. A
  // written folder absent from the new tree, as one left without files, is skipped.
  for (const std::string &id : written) {
    git_oid now;
    git_oid before;
    if (!FolderId(tree.get(), id, now)) {
      continue;
    }
    if (!FolderId(parentTree.get(), id, before)) {
      p_roResult.vstrNew.push_back(id);
    } else if (!git_oid_equal(&now, &before)) {
      p_roResult.vstrChanged.push_back(id);
    }
  }
  p_roResult.strMessage = MakeMessage(p_roResult);
  // Before the first commit, an empty tree (every sensor failed) is nothing to commit either.
  const bool same = parentTree != nullptr ? git_oid_equal(git_tree_id(parentTree.get()), &treeId) != 0
                                          : git_tree_entrycount(tree.get()) == 0;
  // When the tree equals the parent's, nothing is committed and HEAD stays, but the index is still
  // written.
  if (!same) {
    git_config *rawConfig = nullptr;
    // A failed snapshot gives a null config, so both values come back empty and the program's own
    // name and email sign the commit.
    Config config(git_repository_config_snapshot(&rawConfig, c_poRepository) == 0 ? rawConfig : nullptr);
    std::string name = ConfigValue(config.get(), "user.name");
    std::string email = ConfigValue(config.get(), "user.email");
    git_signature *rawSignature = nullptr;
    if (git_signature_now(&rawSignature, name.empty() ? c_szProgramName : name.c_str(),
                          email.empty() ? c_szProgramEmail : email.c_str()) != 0) {
      return FailGit(KTX_RC_OPERATION_FAILED, "cannot name the commit's author");
    }
    const Signature signature(rawSignature);
    const git_commit *parents[1] = {parent.get()};
    git_oid commitId;
    // Updating "HEAD" moves the branch HEAD points at, or creates it on the first commit; with no
    // parent the count is 0 and the null entry of parents is not read.
    if (git_commit_create(&commitId, c_poRepository, "HEAD", signature.get(), signature.get(), nullptr,
                          p_roResult.strMessage.c_str(), tree.get(), parent != nullptr ? 1 : 0, parents) != 0) {
      return FailGit(KTX_RC_OPERATION_FAILED, "cannot make the commit");
    }
    p_roResult.bCommitted = true;
    p_roResult.strCommitId = OidText(commitId);
  }
  // The index on disk matches the commit, so that git sees a clean tree.
  if (git_index_write(index.get()) != 0) {
    return FailGit(KTX_RC_OPERATION_FAILED, "cannot write the index");
  }
  // The run is cleared only when every step succeeded, so after a failure the same records can be
  // committed again.
  c_oRun.clear();
  KTX_LOG(KTX_INFO, "Fleet repository %s: %s", c_strFolder.c_str(),
          p_roResult.bCommitted ? p_roResult.strCommitId.c_str() : "nothing changed, no commit");
  return KTX_RC_OK;
}

int32_t KTX_FleetRepository::RevisionTree(const std::string &p_strRevision, git_tree *&p_rpoTree) {
  p_rpoTree = nullptr;
  git_object *rawObject = nullptr;
  // Anything git_revparse_single resolves is accepted, as a branch, a tag, a commit id or
  // "HEAD~1".
  if (git_revparse_single(&rawObject, c_poRepository, p_strRevision.c_str()) != 0) {
    return FailGit(KTX_RC_ITEM_NOT_FOUND, ("no revision " + p_strRevision).c_str());
  }
  const Object object(rawObject);
  git_object *rawTree = nullptr;
  if (git_object_peel(&rawTree, object.get(), GIT_OBJECT_TREE) != 0) {
    return FailGit(KTX_RC_ITEM_NOT_FOUND, ("revision " + p_strRevision + " has no files").c_str());
  }
  // The peeled git_object is the tree; the caller owns it and frees it, as Tree does here.
  p_rpoTree = reinterpret_cast<git_tree *>(rawTree);
  return KTX_RC_OK;
}

int32_t KTX_FleetRepository::ReadSensorFile(const std::string &p_strDeviceId, const std::string &p_strName,
                                            const std::string &p_strRevision, std::string &p_rstrBytes) {
  p_rstrBytes.clear();
  if (const int32_t rc = CheckOpen(); rc != KTX_RC_OK) {
    return rc;
  }
  if (!IsPlainName(p_strDeviceId) || !IsPlainName(p_strName)) {
    return Fail(KTX_RC_INVALID_PARAMETER, "\"" + p_strDeviceId + "/" + p_strName + "\" is not a sensor's file");
  }
  const std::string relative = p_strDeviceId + "/" + p_strName;
  // An empty revision reads the working tree, so files written in this run are seen before they
  // are committed.
  if (p_strRevision.empty()) {
    const std::string path = c_strFolder + "/" + relative;
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
      return Fail(KTX_RC_FILE_NOT_FOUND, path + " does not exist");
    }
    KTX_BufferDiskFile file(path.c_str());
    uint32_t remaining = 0;
    uint32_t total = 0;
    int32_t rc = file.GetByteCount(&remaining, &total);
    p_rstrBytes.resize(total);
    uint32_t done = 0;
    // A read returning OK with nothing becomes KTX_RC_FILE_END, so a file that shrank after its
    // size was taken ends the loop; a total of 10 read as 6 then 4 ends with done at 10. Any
    // failure clears the bytes.
    while (rc == KTX_RC_OK && done < total) {
      uint32_t count = total - done;
      rc = file.Read(reinterpret_cast<uint8_t *>(p_rstrBytes.data()) + done, &count);
      if (rc == KTX_RC_OK && count == 0) {
        rc = KTX_RC_FILE_END;
      }
      done += count;
    }
    if (rc != KTX_RC_OK) {
      p_rstrBytes.clear();
      return Fail(rc, path + " cannot be read");
    }
    return KTX_RC_OK;
  }
  git_tree *rawTree = nullptr;
  if (const int32_t rc = RevisionTree(p_strRevision, rawTree); rc != KTX_RC_OK) {
    return rc;
  }
  const Tree tree(rawTree);
  git_tree_entry *rawEntry = nullptr;
  // The path id/name is looked up in the revision's tree; a folder found there fails the blob
  // check below.
  if (git_tree_entry_bypath(&rawEntry, tree.get(), relative.c_str()) != 0) {
    return Fail(KTX_RC_FILE_NOT_FOUND, relative + " is not in revision " + p_strRevision);
  }
  const TreeEntry entry(rawEntry);
  git_blob *rawBlob = nullptr;
  if (git_tree_entry_type(entry.get()) != GIT_OBJECT_BLOB ||
      git_blob_lookup(&rawBlob, c_poRepository, git_tree_entry_id(entry.get())) != 0) {
    return Fail(KTX_RC_FILE_NOT_FOUND, relative + " is not a file in revision " + p_strRevision);
  }
  const Blob blob(rawBlob);
  p_rstrBytes.assign(static_cast<const char *>(git_blob_rawcontent(blob.get())),
                     static_cast<size_t>(git_blob_rawsize(blob.get())));
  return KTX_RC_OK;
}

int32_t KTX_FleetRepository::ListSensors(const std::string &p_strRevision,
                                         std::vector<std::string> &p_rvstrDeviceIds) {
  p_rvstrDeviceIds.clear();
  if (const int32_t rc = CheckOpen(); rc != KTX_RC_OK) {
    return rc;
  }
  if (p_strRevision.empty()) {
    std::error_code error;
    // An entry whose type cannot be read counts as no folder; ".git" fails IsPlainName and is left
    // out.
    for (const auto &entry : std::filesystem::directory_iterator(c_strFolder, error)) {
      const std::string name = entry.path().filename().string();
      std::error_code kind;
      if (IsPlainName(name) && entry.is_directory(kind)) {
        p_rvstrDeviceIds.push_back(name);
      }
    }
    if (error) {
      return Fail(KTX_RC_FILE_OPEN_FAILED, c_strFolder + ": " + error.message());
    }
  } else {
    git_tree *rawTree = nullptr;
    if (const int32_t rc = RevisionTree(p_strRevision, rawTree); rc != KTX_RC_OK) {
      return rc;
    }
    const Tree tree(rawTree);
    git_tree *root = tree.get();
    // Only the top level is read: a sensor is a tree entry with a plain name.
    for (size_t i = 0; i < git_tree_entrycount(root); ++i) {
      const git_tree_entry *entry = git_tree_entry_byindex(root, i);
      if (git_tree_entry_type(entry) == GIT_OBJECT_TREE && IsPlainName(git_tree_entry_name(entry))) {
        p_rvstrDeviceIds.push_back(git_tree_entry_name(entry));
      }
    }
  }
  // Both sources give the ids in byte order.
  std::sort(p_rvstrDeviceIds.begin(), p_rvstrDeviceIds.end());
  return KTX_RC_OK;
}

int32_t KTX_FleetRepository::Push() {
  if (const int32_t rc = CheckOpen(); rc != KTX_RC_OK) {
    return rc;
  }
  git_reference *rawHead = nullptr;
  const int head = git_repository_head(&rawHead, c_poRepository);
  // A repository without a commit, or whose HEAD names no reference, has nothing to push.
  if (head == GIT_EUNBORNBRANCH || head == GIT_ENOTFOUND) {
    return Fail(KTX_RC_ITEM_NOT_FOUND, Format(c_szNothingToPush, c_strFolder));
  }
  if (head != 0) {
    return FailGit(KTX_RC_OPERATION_FAILED, "cannot read HEAD");
  }
  const Reference headReference(rawHead);
  // A detached HEAD names no branch to push.
  if (!git_reference_is_branch(headReference.get())) {
    return Fail(KTX_RC_ITEM_NOT_FOUND, Format(c_szDetached, c_strFolder));
  }
  git_strarray names{};
  if (git_remote_list(&names, c_poRepository) != 0) {
    return FailGit(KTX_RC_OPERATION_FAILED, "cannot read the remotes");
  }
  std::vector<std::string> remotes(names.strings, names.strings + names.count);
  // The names are copied before the array is disposed.
  git_strarray_dispose(&names);
  std::string remoteName;
  // "origin" wins whenever present; otherwise a lone remote, as "backup" alone, is used. None, or
  // several others such as "backup" and "mirror", fail.
  if (std::find(remotes.begin(), remotes.end(), "origin") != remotes.end()) {
    remoteName = "origin";
  } else if (remotes.size() == 1) {
    remoteName = remotes.front();
  } else {
    return Fail(KTX_RC_ITEM_NOT_FOUND, Format(remotes.empty() ? c_szNoRemote : c_szSeveralRemotes, c_strFolder));
  }
  git_remote *rawRemote = nullptr;
  if (git_remote_lookup(&rawRemote, c_poRepository, remoteName.c_str()) != 0) {
    return FailGit(KTX_RC_OPERATION_FAILED, ("cannot read the remote " + remoteName).c_str());
  }
  const Remote remote(rawRemote);
  // The push URL, when set, else the fetch URL, only names the remote in messages.
  const char *url = git_remote_pushurl(remote.get()) != nullptr ? git_remote_pushurl(remote.get())
                                                                 : git_remote_url(remote.get());
  const std::string where = remoteName + " (" + (url != nullptr ? url : "") + ")";
  // The current branch goes to the same name, as "refs/heads/main:refs/heads/main"; without a
  // leading '+' the push is not forced, so a remote that has moved on refuses it.
  std::string refspec = std::string(git_reference_name(headReference.get())) + ":" +
                        git_reference_name(headReference.get());
  char *refspecs[1] = {refspec.data()};
  const git_strarray refspecList{refspecs, 1};
  PushState state;
  git_push_options options;
  git_push_options_init(&options, GIT_PUSH_OPTIONS_VERSION);
  options.callbacks.push_update_reference = PushReferenceUpdate;
  options.callbacks.credentials = PushCredentials;
  options.callbacks.payload = &state;
  if (git_remote_push(remote.get(), &refspecList, &options) != 0) {
    return FailGit(KTX_RC_OPERATION_FAILED, ("cannot push to " + where).c_str());
  }
  // The push as a whole can succeed while the remote refuses the reference; the callback's record
  // turns that into a failure.
  if (!state.strRejected.empty()) {
    return Fail(KTX_RC_OPERATION_FAILED, where + " refused " + state.strRejected);
  }
  KTX_LOG(KTX_INFO, "Fleet repository %s pushed %s to %s", c_strFolder.c_str(), refspec.c_str(), where.c_str());
  return KTX_RC_OK;
}
