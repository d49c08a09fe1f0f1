// The coprocessor's part of a save state: every register and the matrix stack
// in a fixed 874-byte little-endian record, checked before it is loaded.
#include <cstring>
#include <initializer_list>

#include "libgte/libgte.h"
#include "lumo/gte.h"
#include "lumo/pgxp.h"

namespace {

// Turns the registers and the matrix stack into a byte record and back. Capture writes the fields
// in one fixed order, and the decoder reads them in the same order into a separate structure,
// refusing a record that is malformed. Restore copies that structure to the live globals only
// after the whole record has passed, so a refused one changes nothing. The writing list, the
// reading list and the record size have to change together.
constexpr size_t kRecordBytes = 874;
constexpr char kMagic[8] = {'V', 'N', 'G', 'T', 'E', '0', '0', '1'};

// Little-endian writer and reader at a running offset.
struct Writer {
    uint8_t* p;
    // The offset only moves forward and is not checked against a length, so the users compare the
    // buffer size first.
    size_t at = 0;
    void U8(uint8_t v) { p[at++] = v; }
    // Built from shifts, so the record is the same on a host of either byte order.
    void U16(uint16_t v) {
        U8(static_cast<uint8_t>(v));
        U8(static_cast<uint8_t>(v >> 8));
    }
    void U32(uint32_t v) {
        U16(static_cast<uint16_t>(v));
        U16(static_cast<uint16_t>(v >> 16));
    }
    void S16(int16_t v) { U16(static_cast<uint16_t>(v)); }
    void S32(int32_t v) { U32(static_cast<uint32_t>(v)); }
};

struct Reader {
    const uint8_t* p;
    size_t at = 0;
    uint8_t U8() { return p[at++]; }
    uint16_t U16() {
        // Read into a variable first, because the two operands of | may be evaluated in either
        // order and the bytes could swap.
        const uint16_t lo = U8();
        return static_cast<uint16_t>(lo | U8() << 8);
    }
    uint32_t U32() {
        const uint32_t lo = U16();
        return lo | static_cast<uint32_t>(U16()) << 16;
    }
    int16_t S16() { return static_cast<int16_t>(U16()); }
    int32_t S32() { return static_cast<int32_t>(U32()); }
};

void PutVector(Writer& w, const SVECTOR& v) {
    w.S16(v.vx);
    w.S16(v.vy);
    w.S16(v.vz);
    w.S16(v.pad);
}

SVECTOR GetVector(Reader& r) {
    SVECTOR v;
    v.vx = r.S16();
    v.vy = r.S16();
    v.vz = r.S16();
    v.pad = r.S16();
    return v;
}

void PutColor(Writer& w, const CVECTOR& c) {
    w.U8(c.r);
    w.U8(c.g);
    w.U8(c.b);
    w.U8(c.cd);
}

CVECTOR GetColor(Reader& r) {
    CVECTOR c;
    c.r = r.U8();
    c.g = r.U8();
    c.b = r.U8();
    c.cd = r.U8();
    return c;
}

}  // namespace

// Matrix record: nine elements, two zero bytes, three translations.
void vn_gte_put_matrix(uint8_t* out, size_t* offset, const MATRIX& m) {
    // Starts its own writer at the caller's offset and passes the new one back, which lets the
    // capture continue with its own fields. A matrix takes 18 + 2 + 12 = 32 bytes.
    Writer w{out, *offset};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) w.S16(m.m[i][j]);
    w.U16(0);
    for (int i = 0; i < 3; ++i) w.S32(m.t[i]);
    *offset = w.at;
}

int vn_gte_get_matrix(const uint8_t* in, size_t* offset, MATRIX* m) {
    Reader r{in, *offset};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) m->m[i][j] = r.S16();
    m->pad = 0;
    // A failure leaves *offset as it was but *m already overwritten, so the target has to be a
    // scratch copy.
    if (r.U16() != 0) return -1;
    for (int i = 0; i < 3; ++i) m->t[i] = r.S32();
    *offset = r.at;
    return 0;
}

size_t Lumo_GteNumericStateBytes() { return kRecordBytes; }

int Lumo_GteCaptureNumericState(uint8_t* out, size_t capacity) {
    if (!out || capacity < kRecordBytes) return -1;
    Writer w{out};
    for (char c : kMagic) w.U8(static_cast<uint8_t>(c));
    PutVector(w, gte_v0);
    PutVector(w, gte_v1);
    PutVector(w, gte_v2);
    PutColor(w, gte_rgbc);
    w.U16(gte_otz);
    for (int16_t v : {gte_ir0, gte_ir1, gte_ir2, gte_ir3}) w.S16(v);
    for (int16_t v : {gte_sx0, gte_sy0, gte_sx1, gte_sy1, gte_sx2, gte_sy2, gte_sxp, gte_syp}) w.S16(v);
    for (uint16_t v : {gte_sz0, gte_sz1, gte_sz2, gte_sz3}) w.U16(v);
    for (int32_t v : {gte_mac0, gte_mac1, gte_mac2, gte_mac3}) w.S32(v);
    for (uint32_t v : {gte_rgb0, gte_rgb1, gte_rgb2, gte_res1, gte_lzcs, gte_lzcr}) w.U32(v);
    for (const MATRIX* m : {&gte_m, &gte_l1, &gte_l2}) vn_gte_put_matrix(out, &w.at, *m);
    w.S32(gte_ofx);
    w.S32(gte_ofy);
    w.U16(gte_h);
    w.S16(gte_dqa);
    w.S32(gte_dqb);
    w.S16(gte_zsf3);
    w.S16(gte_zsf4);
    w.U32(gte_flag);
    w.U32(static_cast<uint32_t>(s_matrixStackDepth));
    // The whole stack is written, whatever the depth, so the record length is constant.
    for (const MATRIX& m : s_matrixStack) vn_gte_put_matrix(out, &w.at, m);
    // The fields before the stack take 234 bytes (8 magic, 102 registers, three matrices of 96 in
    // all, 28 for the rest), and 20 stack entries of 32 add 640, which makes 874.
    return w.at == kRecordBytes ? 0 : -1;
}

// Unlike the capture, which accepts a larger buffer, this needs exactly the record size. *out is
// written only on success.
int vn_gte_decode_numeric(const uint8_t* in, size_t bytes, VnGteNumeric* out) {
    if (!in || !out || bytes != kRecordBytes) return -1;
    // Checked before parsing, so a record of another kind is refused by its first eight bytes.
    if (std::memcmp(in, kMagic, sizeof kMagic) != 0) return -1;
    Reader r{in, sizeof kMagic};
    VnGteNumeric n{};
    n.v0 = GetVector(r);
    n.v1 = GetVector(r);
    n.v2 = GetVector(r);
    n.rgbc = GetColor(r);
    n.otz = r.U16();
    for (int16_t* v : {&n.ir0, &n.ir1, &n.ir2, &n.ir3, &n.sx0, &n.sy0, &n.sx1, &n.sy1, &n.sx2, &n.sy2, &n.sxp, &n.syp})
        *v = r.S16();
    for (uint16_t* v : {&n.sz0, &n.sz1, &n.sz2, &n.sz3}) *v = r.U16();
    for (int32_t* v : {&n.mac0, &n.mac1, &n.mac2, &n.mac3}) *v = r.S32();
    for (uint32_t* v : {&n.rgb0, &n.rgb1, &n.rgb2, &n.res1, &n.lzcs, &n.lzcr}) *v = r.U32();
    for (MATRIX* m : {&n.m, &n.l1, &n.l2})
        if (vn_gte_get_matrix(in, &r.at, m) != 0) return -1;
    n.ofx = r.S32();
    n.ofy = r.S32();
    n.h = r.U16();
    n.dqa = r.S16();
    n.dqb = r.S32();
    n.zsf3 = r.S16();
    n.zsf4 = r.S16();
    n.flag = r.U32();
    n.depth = r.U32();
    // A full stack is allowed. Since depth is unsigned, a negative value shows up as a huge one
    // and is refused too.
    if (n.depth > GTE_MATRIX_STACK_SIZE) return -1;
    for (MATRIX& m : n.stack)
        if (vn_gte_get_matrix(in, &r.at, &m) != 0) return -1;
    if (r.at != kRecordBytes) return -1;
    *out = n;
    return 0;
}

int Lumo_GteValidateNumericState(const uint8_t* in, size_t bytes) {
    // Decodes into a throwaway copy, so the registers stay as they are.
    VnGteNumeric scratch;
    return vn_gte_decode_numeric(in, bytes, &scratch);
}

int Lumo_GteRestoreNumericState(const uint8_t* in, size_t bytes) {
    VnGteNumeric n;
    if (vn_gte_decode_numeric(in, bytes, &n) != 0) return -1;
    gte_v0 = n.v0;
    gte_v1 = n.v1;
    gte_v2 = n.v2;
    gte_rgbc = n.rgbc;
    gte_otz = n.otz;
    gte_ir0 = n.ir0;
    gte_ir1 = n.ir1;
    gte_ir2 = n.ir2;
    gte_ir3 = n.ir3;
    gte_sx0 = n.sx0;
    gte_sy0 = n.sy0;
    gte_sx1 = n.sx1;
    gte_sy1 = n.sy1;
    gte_sx2 = n.sx2;
    gte_sy2 = n.sy2;
    gte_sxp = n.sxp;
    gte_syp = n.syp;
    gte_sz0 = n.sz0;
    gte_sz1 = n.sz1;
    gte_sz2 = n.sz2;
    gte_sz3 = n.sz3;
    gte_mac0 = n.mac0;
    gte_mac1 = n.mac1;
    gte_mac2 = n.mac2;
    gte_mac3 = n.mac3;
    gte_rgb0 = n.rgb0;
    gte_rgb1 = n.rgb1;
    gte_rgb2 = n.rgb2;
    gte_res1 = n.res1;
    gte_lzcs = n.lzcs;
    gte_lzcr = n.lzcr;  // as stored, not recomputed
    gte_m = n.m;
    gte_l1 = n.l1;
    gte_l2 = n.l2;
    gte_ofx = n.ofx;
    gte_ofy = n.ofy;
    gte_h = n.h;
    gte_dqa = n.dqa;
    gte_dqb = n.dqb;
    gte_zsf3 = n.zsf3;
    gte_zsf4 = n.zsf4;
    gte_flag = n.flag;
    std::memcpy(s_matrixStack, n.stack, sizeof s_matrixStack);
    s_matrixStackDepth = static_cast<int>(n.depth);
    // Float positions recorded before the restore belong to another state.
    pgxp_reset_for_restore();
    return 0;
}
