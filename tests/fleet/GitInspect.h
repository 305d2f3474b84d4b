#pragma once
// Reads a git repository back through libgit2 itself, for tests of what the
// program wrote: the head, the number of commits, the paths a commit changed,
// and what the working tree holds that no commit does.

#include <git2.h>

#include <algorithm>
#include <string>
#include <vector>

inline std::string Head(git_repository *p_poRepo) {
  git_oid id;
  if (git_reference_name_to_id(&id, p_poRepo, "HEAD") != 0) {
    return {};
  }
  return git_oid_tostr_s(&id);
}

inline int CommitCount(git_repository *p_poRepo) {
  git_revwalk *walk = nullptr;
  int count = 0;
  if (git_revwalk_new(&walk, p_poRepo) == 0 && git_revwalk_push_head(walk) == 0) {
    git_oid id;
    while (git_revwalk_next(&id, walk) == 0) {
      ++count;
    }
  }
  git_revwalk_free(walk);
  return count;
}

inline git_commit *LookupCommit(git_repository *p_poRepo, const std::string &p_strRev) {
  git_object *object = nullptr;
  git_commit *commit = nullptr;
  if (git_revparse_single(&object, p_poRepo, p_strRev.c_str()) == 0) {
    git_object_peel(reinterpret_cast<git_object **>(&commit), object, GIT_OBJECT_COMMIT);
  }
  git_object_free(object);
  return commit;
}

// The paths a commit changed against its parent (or against nothing), sorted.
inline std::vector<std::string> ChangedPaths(git_repository *p_poRepo, const std::string &p_strRev) {
  std::vector<std::string> paths;
  git_commit *commit = LookupCommit(p_poRepo, p_strRev);
  git_commit *parent = nullptr;
  git_tree *tree = nullptr;
  git_tree *parentTree = nullptr;
  git_diff *diff = nullptr;
  if (commit != nullptr && git_commit_tree(&tree, commit) == 0) {
    if (git_commit_parentcount(commit) > 0 && git_commit_parent(&parent, commit, 0) == 0) {
      git_commit_tree(&parentTree, parent);
    }
    if (git_diff_tree_to_tree(&diff, p_poRepo, parentTree, tree, nullptr) == 0) {
      for (size_t i = 0; i < git_diff_num_deltas(diff); ++i) {
        const git_diff_delta *delta = git_diff_get_delta(diff, i);
        paths.push_back(delta->status == GIT_DELTA_DELETED ? delta->old_file.path : delta->new_file.path);
      }
    }
  }
  git_diff_free(diff);
  git_tree_free(parentTree);
  git_tree_free(tree);
  git_commit_free(parent);
  git_commit_free(commit);
  std::sort(paths.begin(), paths.end());
  return paths;
}

// Working-tree files that differ from HEAD or the index: none after a commit.
inline size_t UncommittedCount(git_repository *p_poRepo) {
  git_status_options options;
  git_status_options_init(&options, GIT_STATUS_OPTIONS_VERSION);
  options.flags = GIT_STATUS_OPT_INCLUDE_UNTRACKED | GIT_STATUS_OPT_RECURSE_UNTRACKED_DIRS;
  git_status_list *list = nullptr;
  size_t count = 1000;
  if (git_status_list_new(&list, p_poRepo, &options) == 0) {
    count = git_status_list_entrycount(list);
  }
  git_status_list_free(list);
  return count;
}
