// Least body of precise geometry until it is written.
#include "lumo/pgxp.h"
#include "lumo/standin.h"

LUMO_STANDIN void Lumo_PgxpNextFrame() {}
