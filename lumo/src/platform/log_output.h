// Where the layer's log lines go: the host's application log.
#pragma once

// Sends one finished line at level 0..3 (debug, info, warning, error); the
// first call enables debug-level output of the application category.
void Lumo_PlatformLogLine(int level, const char* line);
