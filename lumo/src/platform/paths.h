// Where the program lives on the host.
#pragma once

#include <cstddef>

// The folder of the program's file, ending with '/', into out: 0, or -1 when
// the platform cannot tell or it does not fit (out is then "").
int Lumo_GetBasePath(char* out, size_t size);
// Test seam: `folder` stands for the program's folder from now on ("" for a
// platform that cannot tell); null gives the platform's answer back.
void Lumo_SetBasePathForTest(const char* folder);
