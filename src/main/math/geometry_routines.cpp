// The game's geometry routines: register loads, one coprocessor command each
// (or a few), register reads. Nothing is computed beside the coprocessor, so
// every result carries its rounding, saturation and flag word.
#include <cstdint>

#include "lumo/gte.h"
#include "math/geometry.h"
#include "math/gte_load.h"

namespace {

// Command words.
constexpr unsigned kRotIrShifted = 0x49E012;  // MVMVA: rotation x IR, >> 12, no translation
constexpr unsigned kRotV0Shifted = 0x486012;  // MVMVA: rotation x V0, >> 12, no translation
constexpr unsigned kRtpt = 0x280030;
constexpr unsigned kNclip = 0x1400006;
constexpr unsigned kAvsz3 = 0x158002D;
constexpr unsigned kGpf = 0x190003D;    // no shift
constexpr unsigned kGpf12 = 0x198003D;  // >> 12
// GPL adds IR0 x IR to what MAC1..MAC3 already hold, so it builds on the GPF before it and needs
// the same shift setting.
constexpr unsigned kGpl = 0x1A0003E;
constexpr unsigned kGpl12 = 0x1A8003E;

// Data registers.
constexpr unsigned kVxy0 = 0, kVxy1 = 2, kVxy2 = 4;
constexpr unsigned kOtz = 7, kIr0 = 8, kIr1 = 9, kSxy0 = 12, kSz0 = 16, kSz1 = 17, kRgb0 = 20;
constexpr unsigned kMac0 = 24, kMac1 = 25, kLzcs = 30;
// Control registers.
constexpr unsigned kDqa = 27, kDqb = 28, kFlag = 31;



// A vertex fills two neighbouring registers: x and y packed in the first, x in the low half, and z
// alone in the second. xy_reg must therefore be 0, 2 or 4.
void LoadVertex(unsigned xy_reg, const GteShortVector* v) {
    Lumo_GteDataWrite(xy_reg, Gte_PairWord(v->vx, v->vy));
    Lumo_GteDataWrite(xy_reg + 1, static_cast<uint16_t>(v->vz));
}

// The commands used here saturate IR to the signed 16-bit range, so keeping the low half of the
// word loses nothing.
int16_t ReadShort(unsigned reg) { return static_cast<int16_t>(Lumo_GteDataRead(reg)); }

// The rotation registers times every column of `right`, built aside so that
// `out` may be `right` (or the matrix the registers came from).
void RotationTimesColumns(const GteMatrix* right, GteMatrix* out) {
    int16_t product[3][3];
    for (int j = 0; j < 3; ++j) {
        for (unsigned i = 0; i < 3; ++i) Lumo_GteDataWrite(kIr1 + i, static_cast<uint16_t>(right->m[i][j]));
        Lumo_GteCommand(kRotIrShifted);
        for (unsigned i = 0; i < 3; ++i) product[i][j] = ReadShort(kIr1 + i);
    }
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) out->m[i][j] = product[i][j];
}

// IR0 = p0, IR = first, GPF; IR0 = p1, IR = second, GPL. Only the first
// `count` of IR1..IR3 are loaded.
void Interpolate(const int32_t* first, const int32_t* second, int count, int32_t first_scale, int32_t second_scale,
                 bool shift) {
    // Each command also overwrites IR with its result, so IR is loaded anew for the second vector.
    // With shift, 100 and 300 at scales of 2048 give 50 from GPF, then 50 + 150 = 200 from GPL.
    // With a count of 2 the third lane works on whatever IR3 held.
    Lumo_GteDataWrite(kIr0, static_cast<uint32_t>(first_scale));
    for (int i = 0; i < count; ++i) Lumo_GteDataWrite(kIr1 + i, static_cast<uint32_t>(first[i]));
    Lumo_GteCommand(shift ? kGpf12 : kGpf);
    Lumo_GteDataWrite(kIr0, static_cast<uint32_t>(second_scale));
    for (int i = 0; i < count; ++i) Lumo_GteDataWrite(kIr1 + i, static_cast<uint32_t>(second[i]));
    Lumo_GteCommand(shift ? kGpl12 : kGpl);
}

// IR takes only 16 bits, so components and scales have to lie within -32768 to 32767. Both inputs
// are copied before output is written, so output may be either of them.
void InterpolateLong(const GteVector* first, const GteVector* second, int32_t first_scale, int32_t second_scale,
                     GteVector* output, bool shift) {
    const int32_t a[3] = {first->vx, first->vy, first->vz};
    const int32_t b[3] = {second->vx, second->vy, second->vz};
    Interpolate(a, b, 3, first_scale, second_scale, shift);
    output->vx = ReadShort(kIr1);
    output->vy = ReadShort(kIr1 + 1);
    output->vz = ReadShort(kIr1 + 2);
}

void InterpolateShort(const GteShortVector* first, const GteShortVector* second, int32_t first_scale,
                      int32_t second_scale, GteShortVector* output, bool shift) {
    const int32_t a[3] = {first->vx, first->vy, first->vz};
    const int32_t b[3] = {second->vx, second->vy, second->vz};
    Interpolate(a, b, 3, first_scale, second_scale, shift);
    output->vx = ReadShort(kIr1);
    output->vy = ReadShort(kIr1 + 1);
    output->vz = ReadShort(kIr1 + 2);
}

// The console's 32-bit integer arithmetic: products and shifts wrap,
// divisions truncate (and the one quotient that does not fit, INT32_MIN / -1,
// stays INT32_MIN as the console's divider leaves it).
int32_t Wrap(int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v))); }
int32_t Mul32(int32_t a, int32_t b) { return Wrap(static_cast<int64_t>(a) * b); }
int32_t Shl32(int32_t a, int n) { return static_cast<int32_t>(static_cast<uint32_t>(a) << n); }
int32_t Div32(int32_t a, int32_t b) {
    if (b == -1) return Wrap(-static_cast<int64_t>(a));
    return a / b;
}

}  // namespace

// Leaves the matrix in the rotation registers, where a following MulRotMatrix would use it. out
// may be v.
GteShortVector* ApplyMatrixSV(const GteMatrix* matrix, const GteShortVector* v, GteShortVector* out) {
    Gte_LoadRotation(matrix->m);
    LoadVertex(kVxy0, v);
    Lumo_GteCommand(kRotV0Shifted);
    out->vx = ReadShort(kIr1);
    out->vy = ReadShort(kIr1 + 1);
    out->vz = ReadShort(kIr1 + 2);
    return out;
}

// left is in the registers before out is written, which together with the buffered product lets
// out be either input. Only the 3 x 3 part of out changes.
GteMatrix* MulMatrix0(const GteMatrix* left, const GteMatrix* right, GteMatrix* out) {
    Gte_LoadRotation(left->m);
    RotationTimesColumns(right, out);
    return out;
}

// Needs a matrix loaded beforehand, for instance by MulMatrix0, and leaves it there, so several
// matrices can be multiplied by the same left one in turn.
GteMatrix* MulRotMatrix(GteMatrix* right) {
    RotationTimesColumns(right, right);
    return right;
}

void LoadAverage0(const GteVector* first, const GteVector* second, int32_t first_scale, int32_t second_scale,
                  GteVector* output) {
    InterpolateLong(first, second, first_scale, second_scale, output, false);
}

void LoadAverage12(const GteVector* first, const GteVector* second, int32_t first_scale, int32_t second_scale,
                   GteVector* output) {
    InterpolateLong(first, second, first_scale, second_scale, output, true);
}

void LoadAverageShort0(const GteShortVector* first, const GteShortVector* second, int32_t first_scale,
                       int32_t second_scale, GteShortVector* output) {
    InterpolateShort(first, second, first_scale, second_scale, output, false);
}

void LoadAverageShort12(const GteShortVector* first, const GteShortVector* second, int32_t first_scale,
                        int32_t second_scale, GteShortVector* output) {
    InterpolateShort(first, second, first_scale, second_scale, output, true);
}

void LoadAverageByte(const uint8_t first[2], const uint8_t second[2], int32_t first_scale, int32_t second_scale,
                     uint8_t output[2]) {
    const int32_t a[2] = {first[0], first[1]};
    const int32_t b[2] = {second[0], second[1]};
    // The unshifted sum is read from MAC because IR would saturate: 255 at scale 4096 is 1044480.
    // Shifting once at the end also keeps the fractions: 1 and 1 at scales of 2048 give 4096 >> 12
    // = 1, where shifting each product would give 0.
    Interpolate(a, b, 2, first_scale, second_scale, false);
    for (unsigned i = 0; i < 2; ++i)
        output[i] = static_cast<uint8_t>(static_cast<int32_t>(Lumo_GteDataRead(kMac1 + i)) >> 12);
}

void LoadAverageCol(const uint8_t first[3], const uint8_t second[3], int32_t first_scale, int32_t second_scale,
                    uint8_t output[3]) {
    const int32_t a[3] = {first[0], first[1], first[2]};
    const int32_t b[3] = {second[0], second[1], second[2]};
    // Unshifted for the same reasons as in LoadAverageByte. The cast below keeps the low eight
    // bits, so scales should not be negative and should add up to at most 4096; 255 at a total of
    // 8192 would come out as 254.
    Interpolate(a, b, 3, first_scale, second_scale, false);
    for (unsigned i = 0; i < 3; ++i)
        output[i] = static_cast<uint8_t>(static_cast<int32_t>(Lumo_GteDataRead(kMac1 + i)) >> 12);
}

// The rotation, translation, projection and depth-cue registers and the scale factor for averaging
// three depths must be set before the call.
int32_t Vn1_RotAverageNclip3(const GteShortVector* v0, const GteShortVector* v1, const GteShortVector* v2,
                             int32_t* sxy0, int32_t* sxy1, int32_t* sxy2, int32_t* p, int32_t* otz, int32_t* flag) {
    LoadVertex(kVxy0, v0);
    LoadVertex(kVxy1, v1);
    LoadVertex(kVxy2, v2);
    Lumo_GteCommand(kRtpt);
    *flag = static_cast<int32_t>(Lumo_GteCtrlRead(kFlag));
    // NCLIP rewrites the flag register, so the projection's flag has to be read before this
    // command.
    Lumo_GteCommand(kNclip);
    const int32_t area = static_cast<int32_t>(Lumo_GteDataRead(kMac0));
    // Screen points (0,0), (10,0), (0,10) give 100 and the reverse order gives -100. At 0 or below
    // only the flag has been written, so the caller must not use the other outputs.
    if (area <= 0) return area;
    // Stored through the coprocessor's store so that the precise positions
    // follow the words to their addresses.
    Lumo_GteStoreSxyTo(kSxy0, sxy0);
    Lumo_GteStoreSxyTo(kSxy0 + 1, sxy1);
    Lumo_GteStoreSxyTo(kSxy0 + 2, sxy2);
    *p = static_cast<int32_t>(Lumo_GteDataRead(kIr0));
    Lumo_GteCommand(kAvsz3);
    *otz = static_cast<int32_t>(Lumo_GteDataRead(kOtz));
    return area;
}

// Sets DQA and DQB so that IR0 runs from about 0 at near_z to 4096 at far_z. For near 1000, far
// 5000 and h 320 the range is 4000, DQA is (-5000000 / 4000) x 256 / 320 = -1000 and DQB is
// (20480000 / 4000) << 12 = 20971520.
void SetFogNearFar(int32_t near_z, int32_t far_z, int32_t h) {
    const int32_t range = Wrap(static_cast<int64_t>(far_z) - near_z);
    // A range that is too short or negative, or an h of 0, leaves both registers as they were and
    // keeps zero out of the divisions.
    if (range < 100 || h == 0) return;
    const int32_t cue = Div32(Shl32(Div32(Wrap(-static_cast<int64_t>(Mul32(near_z, far_z))), range), 8), h);
    // DQA is a signed 16-bit register, so a quotient beyond that range is clamped rather than cut.
    SetDQA(cue < -32768 ? -32768 : cue > 32767 ? 32767 : cue);
    SetDQB(Shl32(Div32(Shl32(far_z, 12), range), 12));
}

void SetDQA(int32_t dqa) { Lumo_GteCtrlWrite(kDqa, static_cast<uint32_t>(dqa)); }
void SetDQB(int32_t dqb) { Lumo_GteCtrlWrite(kDqb, static_cast<uint32_t>(dqb)); }

// Registers 1 and 3 keep their old elements. Each packed word has its first element in the low
// half, as Gte_LoadRotation writes it.
void SetRii(int32_t r11r12, int32_t r22r23, int32_t r33) {
    Lumo_GteCtrlWrite(0, static_cast<uint32_t>(r11r12));
    Lumo_GteCtrlWrite(2, static_cast<uint32_t>(r22r23));
    Lumo_GteCtrlWrite(4, static_cast<uint32_t>(r33));
}

void SetIR0(int32_t ir0) { Lumo_GteDataWrite(kIr0, static_cast<uint32_t>(ir0)); }

void SetIR123(int32_t ir1, int32_t ir2, int32_t ir3) {
    Lumo_GteDataWrite(kIr1, static_cast<uint32_t>(ir1));
    Lumo_GteDataWrite(kIr1 + 1, static_cast<uint32_t>(ir2));
    Lumo_GteDataWrite(kIr1 + 2, static_cast<uint32_t>(ir3));
}

void SetMAC123(int32_t mac1, int32_t mac2, int32_t mac3) {
    Lumo_GteDataWrite(kMac1, static_cast<uint32_t>(mac1));
    Lumo_GteDataWrite(kMac1 + 1, static_cast<uint32_t>(mac2));
    Lumo_GteDataWrite(kMac1 + 2, static_cast<uint32_t>(mac3));
}

// Writing LZCS makes the coprocessor count the leading bits equal to the sign bit, readable in the
// next register: 0x00FFFFFF gives 8.
void SetData32(int32_t lzcs) { Lumo_GteDataWrite(kLzcs, static_cast<uint32_t>(lzcs)); }

void SetRGBfifo(uint32_t c0, uint32_t c1, uint32_t c2) {
    Lumo_GteDataWrite(kRgb0, c0);
    Lumo_GteDataWrite(kRgb0 + 1, c1);
    Lumo_GteDataWrite(kRgb0 + 2, c2);
}

// Fills the three slots directly, oldest first, instead of pushing through register 15, so no
// entry moves.
void SetSXSYfifo(uint32_t sxy0, uint32_t sxy1, uint32_t sxy2) {
    Lumo_GteDataWrite(kSxy0, sxy0);
    Lumo_GteDataWrite(kSxy0 + 1, sxy1);
    Lumo_GteDataWrite(kSxy0 + 2, sxy2);
}

// SZ0 keeps its value; AVSZ3 does not read it, so three depths are enough for a triangle.
void SetSZfifo3(uint32_t sz1, uint32_t sz2, uint32_t sz3) {
    Lumo_GteDataWrite(kSz1, sz1);
    Lumo_GteDataWrite(kSz1 + 1, sz2);
    Lumo_GteDataWrite(kSz1 + 2, sz3);
}

void SetSZfifo4(uint32_t sz0, uint32_t sz1, uint32_t sz2, uint32_t sz3) {
    Lumo_GteDataWrite(kSz0, sz0);
    SetSZfifo3(sz1, sz2, sz3);
}

void SetVertex0(const GteShortVector* v) { LoadVertex(kVxy0, v); }
void SetVertex1(const GteShortVector* v) { LoadVertex(kVxy1, v); }
void SetVertex2(const GteShortVector* v) { LoadVertex(kVxy2, v); }

void SetVertexTri(const GteShortVector* v0, const GteShortVector* v1, const GteShortVector* v2) {
    SetVertex0(v0);
    SetVertex1(v1);
    SetVertex2(v2);
}
