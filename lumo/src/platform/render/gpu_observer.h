// Who wants to know which GPU renders: the crash reporter names it in the
// system description of its reports.
#pragma once

// `observer` is told the renderer's name (GL_RENDERER) each time a GPU device
// is made, on the thread that makes it; null: nobody.
void Lumo_GpuSetStartObserver(void (*observer)(const char* renderer));
// Tells the observer, if any.
void Lumo_GpuNotifyStarted(const char* renderer);
