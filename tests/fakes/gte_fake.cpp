/*
 * Data register writes are dropped and register reads answer 0, so tests can follow control writes
 * and geometry setup but get no computed results.
 */
#include "gte_fake.h"

void Lumo_GteDataWrite(unsigned, unsigned) {}
unsigned Lumo_GteDataRead(unsigned) { return 0; }
FAKE_VOID(GteMock, Lumo_GteCtrlWrite, (unsigned idx, unsigned v), (idx, v))
unsigned Lumo_GteCtrlRead(unsigned) { return 0; }
void InitGeom() { fakes::Record("InitGeom"); }
FAKE_VOID(GteMock, SetGeomOffset, (int32_t x, int32_t y), (x, y))
FAKE_VOID(GteMock, SetGeomScreen, (int32_t h), (h))
void Lumo_PgxpNextFrame() { fakes::Record("Lumo_PgxpNextFrame"); }
