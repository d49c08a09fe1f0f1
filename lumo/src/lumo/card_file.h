// Host file backend of the console's memory-card file calls.
#pragma once

#include <cstdint>

// Console directory entry of a card listing.
struct DIRENTRY {
    char name[20];  // not terminated when the name has 20 characters
    int32_t attr;
    int32_t size;
    DIRENTRY* next;
    char system[8];
};

DIRENTRY* my_firstfile(const char* dirPath, DIRENTRY* firstEntry);
DIRENTRY* my_nextfile(DIRENTRY* outEntry);
int32_t my_erase(const char* path);
int32_t my_format(const char* fs);
