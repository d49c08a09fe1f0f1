// The geometry coprocessor's register access interface.
#pragma once

#include <cstdint>

void Lumo_GteDataWrite(unsigned idx, unsigned v);
unsigned Lumo_GteDataRead(unsigned idx);
void Lumo_GteCtrlWrite(unsigned idx, unsigned v);
unsigned Lumo_GteCtrlRead(unsigned idx);
