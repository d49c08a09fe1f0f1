// The console geometry library: math types and the calls the game makes.
// Console `long` arguments are 32-bit here. Fixed point is 4.12 (4096 = 1.0);
// angles are 1/4096 of a turn.
#pragma once

#include <cstdint>

// Rotation and translation of one transform. The 4.12 entries of m span -8.0 to just under 8.0;
// larger scales overflow int16_t.
struct MATRIX {
    int16_t m[3][3];
    // Fills bytes 18 and 19 so that t starts at byte 20, on a 4-byte boundary.
    int16_t pad;
    int32_t t[3];
};
static_assert(sizeof(MATRIX) == 32);

struct SVECTOR {
    int16_t vx, vy, vz, pad;
};
static_assert(sizeof(SVECTOR) == 8);

struct VECTOR {
    int32_t vx, vy, vz, pad;
};
static_assert(sizeof(VECTOR) == 16);

struct CVECTOR {
    uint8_t r, g, b, cd;
};
static_assert(sizeof(CVECTOR) == 4);

// Constant tables.
extern const int16_t rcossin_tbl[4096][2];  // {sin, cos}
// Valid indices run from 0 to 1024 inclusive, one more than a power of two.
extern const int16_t ratan_tbl[1025];
extern const int16_t SQRT[192];
extern const int16_t s_rsqrt_table[192];

// The matrix stack of PushMatrix/PopMatrix (also saved by the coprocessor
// state snapshot).
inline constexpr int GTE_MATRIX_STACK_SIZE = 20;
extern MATRIX s_matrixStack[GTE_MATRIX_STACK_SIZE];
// Belongs with s_matrixStack: saving or restoring one without the other leaves pops reading the
// wrong entry.
extern int s_matrixStackDepth;

// Setup and registers.
void InitGeom();
void SetGeomOffset(int32_t ofx, int32_t ofy);
void SetGeomScreen(int32_t h);
void SetFogNear(int32_t a, int32_t h);
// Takes only the 3 x 3 part; the translation needs SetTransMatrix or SetTransVector, so a full
// transform takes two calls.
void SetRotMatrix(const MATRIX* m);
void SetTransMatrix(const MATRIX* m);
void SetTransVector(const VECTOR* v);
MATRIX* ReadRotMatrix(MATRIX* m);
void SetLightMatrix(const MATRIX* m);
void SetColorMatrix(const MATRIX* m);
void SetBackColor(int32_t r, int32_t g, int32_t b);
void SetFarColor(int32_t r, int32_t g, int32_t b);
void PushMatrix();
void PopMatrix();

// Angles and roots.
int rsin(int a);
int rcos(int a);
int32_t ratan2(int32_t dx, int32_t dy);
int32_t SquareRoot0(int32_t a);
// Argument and result are both 4.12: 16384 (4.0) gives 8192 (2.0), where SquareRoot0 gives the
// plain integer root, 128.
int32_t SquareRoot12(int32_t a);

// Rotation matrices: write m's 3 x 3 part, leave m.t, return m.
MATRIX* RotMatrix(const SVECTOR* r, MATRIX* m);
MATRIX* RotMatrixYXZ(const SVECTOR* r, MATRIX* m);
MATRIX* RotMatrixZYX(const SVECTOR* r, MATRIX* m);
// Turns the matrix already in m, so m must hold a valid rotation first; RotMatrix builds one from
// nothing.
MATRIX* RotMatrixX(int32_t r, MATRIX* m);
MATRIX* RotMatrixY(int32_t r, MATRIX* m);
MATRIX* RotMatrixZ(int32_t r, MATRIX* m);

// Matrix arithmetic.
MATRIX* TransMatrix(MATRIX* m, const VECTOR* v);
MATRIX* ScaleMatrix(MATRIX* m, const VECTOR* v);
// The product replaces m0, the only writable operand; CompMatrix writes to a separate m2 and also
// combines the translations.
MATRIX* MulMatrix(MATRIX* m0, const MATRIX* m1);
MATRIX* CompMatrix(const MATRIX* m0, const MATRIX* m1, MATRIX* m2);
MATRIX* TransposeMatrix(const MATRIX* m0, MATRIX* m1);

// Vectors.
VECTOR* ApplyMatrix(const MATRIX* m, const SVECTOR* v0, VECTOR* v1);
// Has no matrix argument: it uses the rotation last loaded, so SetRotMatrix must come first.
VECTOR* ApplyRotMatrix(const SVECTOR* v0, VECTOR* v1);
VECTOR* RotTrans(const SVECTOR* v0, VECTOR* v1, int32_t* flag);
VECTOR* OuterProduct0(const VECTOR* v0, const VECTOR* v1, VECTOR* v2);
// Drops 12 fraction bits from each product: unit x cross unit y gives z = 4096, where
// OuterProduct0 gives 16777216.
VECTOR* OuterProduct12(const VECTOR* v0, const VECTOR* v1, VECTOR* v2);
void VectorNormal(const VECTOR* v0, VECTOR* v1);
int32_t VectorNormalS(const VECTOR* v0, SVECTOR* v1);
int32_t VectorNormalSS(const SVECTOR* v0, SVECTOR* v1);
// The sign tells the winding: (0,0), (1,0), (0,1), passed as 0, 1, 0x10000, gives +1; swapping two
// points gives -1.
int32_t NormalClip(int32_t sxy0, int32_t sxy1, int32_t sxy2);
int32_t AverageZ3(int32_t sz0, int32_t sz1, int32_t sz2);
int32_t AverageZ4(int32_t sz0, int32_t sz1, int32_t sz2, int32_t sz3);
// The light matrix, colour matrix and back colour must be loaded beforehand, as the result depends
// on all three.
void NormalColorCol(const SVECTOR* v0, const CVECTOR* v1, CVECTOR* v2);
void NormalColorDpq(const SVECTOR* v0, const CVECTOR* v1, int32_t p, CVECTOR* v2);
// p blends towards the far colour: 0 keeps v0, 4096 reaches the colour given to SetFarColor.
void DpqColor(const CVECTOR* v0, int32_t p, CVECTOR* v1);

// Projections (sf = 1, lm = 0); screen words are sy << 16 | sx & 0xFFFF.
int32_t RotTransPers(const SVECTOR* v0, int32_t* sxy, int32_t* p, int32_t* flag);
// Masking sx stops a negative value from spilling into sy: sx = -2, sy = 3 packs as 0x0003FFFE.
int32_t RotTransPers3(const SVECTOR* v0, const SVECTOR* v1, const SVECTOR* v2, int32_t* sxy0, int32_t* sxy1,
                      int32_t* sxy2, int32_t* p, int32_t* flag);
int32_t RotTransPers4(const SVECTOR* v0, const SVECTOR* v1, const SVECTOR* v2, const SVECTOR* v3, int32_t* sxy0,
                      int32_t* sxy1, int32_t* sxy2, int32_t* sxy3, int32_t* p, int32_t* flag);
int32_t RotAverage3(const SVECTOR* v0, const SVECTOR* v1, const SVECTOR* v2, int32_t* sxy0, int32_t* sxy1,
                    int32_t* sxy2, int32_t* p, int32_t* flag);
int32_t RotAverage4(const SVECTOR* v0, const SVECTOR* v1, const SVECTOR* v2, const SVECTOR* v3, int32_t* sxy0,
                    int32_t* sxy1, int32_t* sxy2, int32_t* sxy3, int32_t* p, int32_t* flag);
// Returns the winding value of NormalClip, so the depth average goes out through otz, while
// RotAverage3 returns it. Test the sign before using the outputs.
int32_t RotAverageNclip3(const SVECTOR* v0, const SVECTOR* v1, const SVECTOR* v2, int32_t* sxy0, int32_t* sxy1,
                         int32_t* sxy2, int32_t* p, int32_t* otz, int32_t* flag);
int32_t RotAverageNclip4(const SVECTOR* v0, const SVECTOR* v1, const SVECTOR* v2, const SVECTOR* v3, int32_t* sxy0,
                         int32_t* sxy1, int32_t* sxy2, int32_t* sxy3, int32_t* p, int32_t* otz, int32_t* flag);
