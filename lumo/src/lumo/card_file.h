// Host file backend of the console's memory-card file calls. Paths are console
// device paths (bu00:NAME, bu10:NAME), mapped to host paths by Lumo_AdjustPath.
#pragma once

#include <sys/types.h>

#include <cstdint>

// Console directory entry of a card listing.
struct DIRENTRY {
    char name[20];  // not terminated when the name has 20 characters
    int32_t attr;
    int32_t size;
    DIRENTRY* next;
    char system[8];
};

// Console open flags.
enum : int32_t {
    LUMO_O_RDONLY = 0x0001,
    LUMO_O_WRONLY = 0x0002,
    LUMO_O_APPEND = 0x0100,
    LUMO_O_CREAT = 0x0200,
    LUMO_O_TRUNC = 0x0400,
};

// The bytes of one memory card: no file position lies past them, so a seek
// beyond returns -1 and leaves the position as it was.
inline constexpr int32_t LUMO_CARD_BYTES = 128 * 1024;

// A descriptor opened for writing keeps its file's contents in memory; its
// reads see its own writes, and its close replaces the card file in one step
// (temporary file, flush, rename, flush of the folder), so a save cut short
// leaves the previous file as it was. The close then returns -1 when the file
// could not be replaced. A file that LUMO_O_CREAT creates gets its name only
// at that close, and a temporary left by a save killed half-way is removed the
// next time the card layer opens or lists that folder.
int32_t lumo_open(const char* devname, int32_t flag);
int32_t lumo_read(int32_t fd, void* buf, int32_t n);
int32_t lumo_write(int32_t fd, const void* buf, int32_t n);
int32_t lumo_lseek(int32_t fd, int32_t offset, int32_t flag);
int32_t lumo_close(int32_t fd);
int32_t lumo_ioctl(int32_t fd, int32_t com, int32_t arg);

DIRENTRY* my_firstfile(const char* dirPath, DIRENTRY* firstEntry);
DIRENTRY* my_nextfile(DIRENTRY* outEntry);
// Deletes one card file; 1 when it did. Never the card's folder.
int32_t my_erase(const char* path);
int32_t my_format(const char* fs);

// Test seam: the host calls through which a card file is replaced, so that
// tests can make them fail or stop half-way (null restores the host's own).
struct LumoCardFileOps {
    ssize_t (*write)(int fd, const void* buf, size_t n);
    int (*fsync)(int fd);
    int (*rename)(const char* from, const char* to);
};
void Lumo_CardSetFileOpsForTest(const LumoCardFileOps* ops);
