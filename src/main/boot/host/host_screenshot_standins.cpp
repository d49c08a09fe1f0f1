// Least body of the screenshot upload until it is written: no thread exists.
#include "boot/host/host_screenshot.h"
#include "lumo/standin.h"

LUMO_STANDIN void Host_JoinScreenshotUpload() {}
