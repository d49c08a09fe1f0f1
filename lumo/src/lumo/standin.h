// Marks a service whose real body is still to be written by its owning
// subsystem. The body is the least one its callers can live with; every such
// symbol is listed in STAND-INS.md at the root and a test keeps the two in step.
//
// Stand-ins are weak so that the real definition, or a test double, replaces
// them without touching the callers.
#pragma once

#define LUMO_STANDIN __attribute__((weak))
