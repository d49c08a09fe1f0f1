// The crash reporter and the sections its reports are made of.
#pragma once

#include <cstddef>
#include <ctime>

// The program version the run log and crash reports name.
inline constexpr const char* kCrashVersion = "0.12.0";

using CrashDescriber = void (*)(char* out, size_t size);
// Returns the result of the mods' save-data description.
using CrashModsDescriber = int (*)(char* out, size_t size, int game_thread);

// Installs the handlers once at start-up with the game-state describer.
void CrashReport_Install(int interactive, CrashDescriber describe_game);
void CrashReport_SetSaveData(CrashDescriber describe_save);
void CrashReport_SetMods(CrashModsDescriber describe_mods);
// Test seam: how long the watchdog lets a hanging report run after the
// emergency file was written (ms; 0 or less: the normal 10 s). Before install.
void CrashReport_SetWatchdogMsForTest(int ms);
// Test seam: the wall clock that names the reports and dates them (null:
// the system's). Before install.
void CrashReport_SetWallClockForTest(time_t (*now)());

// The sections the host writes, and its room-start snapshot.
void Host_DescribeCrash(char* out, size_t size);
void Host_DescribeSaveData(char* out, size_t size);
void Host_TakeRoomSnapshot();
