// Screenshots of background problems and their upload.
#pragma once

// Waits for the upload thread when one exists and forgets it.
void Host_JoinScreenshotUpload();
