// Precise geometry: float positions kept beside the coprocessor's screen words.
#pragma once

// Starts a new frame generation; called once per game frame.
void Lumo_PgxpNextFrame();
