// Battle services the field engine calls.
#pragma once

// Boot-time battle reset: player battle state, live enemy count, instance
// counter, the seven enemy slots and global flags.
void Save_InitSystem();
