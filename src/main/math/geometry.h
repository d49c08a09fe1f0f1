// The game's own copies of console geometry-library routines: each loads the
// coprocessor's registers, runs one command and reads the results back, so
// rounding, saturation and the flag word are the coprocessor's.
#pragma once

#include <cstdint>

#include "libgte/libgte.h"
#include "math/matrix_lv.h"

using GteMatrix = MATRIX;
using GteShortVector = SVECTOR;
using GteVector = VECTOR;

// out = matrix x v (3 x 3 part, 4.12); returns out.
GteShortVector* ApplyMatrixSV(const GteMatrix* matrix, const GteShortVector* v, GteShortVector* out);
// out = left x right (3 x 3, 4.12); returns out. out may be an input.
GteMatrix* MulMatrix0(const GteMatrix* left, const GteMatrix* right, GteMatrix* out);
// right = (the rotation registers) x right; returns right.
GteMatrix* MulRotMatrix(GteMatrix* right);
// output = first x p0 + second x p1, without (0) or with (12) the 12-bit shift.
void LoadAverage0(const GteVector* first, const GteVector* second, int32_t first_scale, int32_t second_scale,
                  GteVector* output);
void LoadAverage12(const GteVector* first, const GteVector* second, int32_t first_scale, int32_t second_scale,
                   GteVector* output);
void LoadAverageShort0(const GteShortVector* first, const GteShortVector* second, int32_t first_scale,
                       int32_t second_scale, GteShortVector* output);
void LoadAverageShort12(const GteShortVector* first, const GteShortVector* second, int32_t first_scale,
                        int32_t second_scale, GteShortVector* output);
// Two bytes: output = (first x p0 + second x p1) >> 12.
void LoadAverageByte(const uint8_t first[2], const uint8_t second[2], int32_t first_scale, int32_t second_scale,
                     uint8_t output[2]);
// A colour (r, g, b): output = (first x p0 + second x p1) >> 12.
void LoadAverageCol(const uint8_t first[3], const uint8_t second[3], int32_t first_scale, int32_t second_scale,
                    uint8_t output[3]);
// Projects a triangle; returns the NCLIP value and only when it is above 0
// stores the screen words, p and otz; flag always.
int32_t Vn1_RotAverageNclip3(const GteShortVector* v0, const GteShortVector* v1, const GteShortVector* v2,
                             int32_t* sxy0, int32_t* sxy1, int32_t* sxy2, int32_t* p, int32_t* otz, int32_t* flag);
// Depth-cue coefficients for fog from near to far at projection distance h.
void SetFogNearFar(int32_t near_z, int32_t far_z, int32_t h);
void SetDQA(int32_t dqa);
void SetDQB(int32_t dqb);
void SetRii(int32_t r11r12, int32_t r22r23, int32_t r33);
void SetIR0(int32_t ir0);
void SetIR123(int32_t ir1, int32_t ir2, int32_t ir3);
void SetMAC123(int32_t mac1, int32_t mac2, int32_t mac3);
void SetData32(int32_t lzcs);
void SetRGBfifo(uint32_t c0, uint32_t c1, uint32_t c2);
void SetSXSYfifo(uint32_t sxy0, uint32_t sxy1, uint32_t sxy2);
void SetSZfifo3(uint32_t sz1, uint32_t sz2, uint32_t sz3);
void SetSZfifo4(uint32_t sz0, uint32_t sz1, uint32_t sz2, uint32_t sz3);
void SetVertex0(const GteShortVector* v);
void SetVertex1(const GteShortVector* v);
void SetVertex2(const GteShortVector* v);
void SetVertexTri(const GteShortVector* v0, const GteShortVector* v1, const GteShortVector* v2);
