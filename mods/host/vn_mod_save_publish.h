// The card flow's last steps on the host: moving the written temporary copy
// of a save over the save file, and being told that a save was committed or
// abandoned. Each host call goes through a table that tests replace to make
// one fail or stop the process half-way.
#pragma once

#include <sys/types.h>

struct VnSavePublishOps {
    int (*open)(const char* path, int flags, mode_t mode);
    int (*fsync)(int fd);
    int (*close)(int fd);
    int (*rename)(const char* from, const char* to);
};
// Null restores the host's own calls.
void vn_mod_save_set_publish_ops_for_test(const VnSavePublishOps* ops);

// Commits the temporary file to disk and moves it over target, then commits
// the folder: 1 only when every step succeeded, 0 otherwise (target is then
// either the old file or, when only the folder's commit failed, the new one).
int vn_mod_save_publish(const char* temporary, const char* target);
// The save at path is committed: the committed listener, when set, is told.
void vn_mod_save_committed(const char* path);
// Set by the host to announce "save.committed" to the mods; null when nobody
// listens.
extern void (*vn_save_committed_listener)(const char* path);
// A save was abandoned or failed.
void vn_mod_save_cancelled();
