// Least bodies of the options file until it is written: the defaults only,
// nothing is read or saved.
#include <cstring>

#include "boot/host/host_options.h"
#include "lumo/standin.h"

LUMO_STANDIN void Host_InitOptions(int enabled) {
    HostOptions& o = host_options;
    o.scale = 1;
    o.volume = 100;
    o.aspect = 0;
    o.dither = 0;
    o.geometry_correction = 1;
    o.frame_interpolation = 0;
    o.antialiasing = 0;
    o.model_filtering = 0;
    o.widescreen = 0;
    o.dynamic_lighting = 0;
    o.effect_geometry_correction = 0;
    o.hd_backgrounds = 1;
    o.fullscreen = 0;
    o.speed_factor = 2;
    o.speed_toggle = 0;
    o.analog_run_threshold = 85;
    for (int i = 0; i < kHostBindingSlots; ++i) {
        o.keys[i] = 0;
        o.buttons[i] = -1;
    }
    o.screenshot_auto_upload = 1;
    o.screenshot_upload_url[0] = '\0';
    o.enabled = enabled;
}
LUMO_STANDIN void Host_ApplyOptions(SDL_Window*) {}
LUMO_STANDIN int Host_SaveOptions() { return 0; }
