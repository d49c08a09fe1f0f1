// The process manager: 22 process slots running class tables.
#pragma once

int Asset_UnloadTableEntries();
