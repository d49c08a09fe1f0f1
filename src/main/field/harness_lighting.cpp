// The harness's "lighting-export PATH" command: the player's model as it is
// posed now (world positions relative to the player, rotated normals, the
// faces that are drawn with their texture coordinates and vertex colours) as
// JSON text at PATH, and the video memory its textures come from at
// PATH + ".vram". Both files are written under temporary names and renamed
// into place only when both are complete, so a failed export leaves nothing.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "cdrom/disc.h"
#include "entity/entity.h"
#include "field/harness.h"
#include "platform/render/gpu_queue.h"
#include "render/render_object.h"

namespace {

constexpr uint32_t kMaxExportVertices = 8192;
constexpr size_t kVramPixels = 1024 * 512;

// A primitive group of the packet block: corners per face, packet size and
// whether the packets carry texture coordinates.
struct PrimitiveGroup {
    int corners;
    size_t packet_bytes;
    bool textured;
};
constexpr PrimitiveGroup kGroups[4] = {
    {4, sizeof(RenderPacket34), true},
    {3, sizeof(RenderPacket28), true},
    {4, sizeof(RenderPacket24), false},
    {3, sizeof(RenderPacket1C), false},
};

template <typename T>
T ReadRecord(const void* base, size_t index) {
    T value;
    std::memcpy(&value, static_cast<const uint8_t*>(base) + index * sizeof(T), sizeof(T));
    return value;
}

// The model of the player, or null when anything the export reads is absent.
const RenderObjectEntity* ExportableModel() {
    if (g_PlayerEntity == nullptr) return nullptr;
    const RenderObjectEntity* obj = &g_PlayerEntity->render_object;
    const RenderObjectHeader* h = obj->header;
    if (h == nullptr || obj->parts == nullptr || obj->vertices == nullptr || obj->vertex_colours == nullptr ||
        obj->primitive_descriptors == nullptr || obj->primitive_buffer == nullptr || obj->matrices == nullptr) {
        return nullptr;
    }
    if (h->part_count == 0 || h->vertex_count == 0 || h->vertex_count > kMaxExportVertices) return nullptr;
    return obj;
}

std::filesystem::path Utf8Path(const std::string& path) {
    return std::filesystem::path(reinterpret_cast<const char8_t*>(path.c_str()));
}

void RemoveQuietly(const std::string& path) {
    std::error_code ignored;
    std::filesystem::remove(Utf8Path(path), ignored);
}

// Closes `file`; false when anything written to it was lost.
bool Finish(FILE* file) {
    const bool written = std::ferror(file) == 0;
    return std::fclose(file) == 0 && written;
}

bool WriteModelText(FILE* out, const FieldActor& actor, const RenderObjectEntity& obj) {
    const RenderObjectHeader& h = *obj.header;
    const uint32_t vertex_count = h.vertex_count;
    const uint32_t part_count = h.part_count;

    // Every vertex belongs to the first part whose range holds it, part 0
    // when none does.
    std::vector<uint8_t> part_of(vertex_count, 0);
    std::vector<bool> claimed(vertex_count, false);
    std::vector<RenderObjectPart> parts(part_count);
    for (uint32_t p = 0; p < part_count; ++p) {
        parts[p] = ReadRecord<RenderObjectPart>(obj.parts, p);
        const uint32_t end = static_cast<uint32_t>(parts[p].vertex_start) + parts[p].vertex_count;
        for (uint32_t v = parts[p].vertex_start; v < end && v < vertex_count; ++v) {
            if (claimed[v]) continue;
            claimed[v] = true;
            part_of[v] = static_cast<uint8_t>(p);
        }
    }

    const double ox = actor.pos_x / 65536.0, oy = actor.pos_y / 65536.0, oz = actor.pos_z / 65536.0;
    std::fprintf(out, "{\"format\":1,\"origin\":[%.8g,%.8g,%.8g],\"vertices\":[", ox, oy, oz);
    for (uint32_t i = 0; i < vertex_count; ++i) {
        const RenderVec3s v = ReadRecord<RenderVec3s>(obj.vertices, i);
        const RenderMatrix& m = obj.matrices[part_of[i]];
        const int64_t in[3] = {v.x, v.y, v.z};
        double p[3];
        for (int r = 0; r < 3; ++r) {
            const int64_t sum = m.rotation[r][0] * in[0] + m.rotation[r][1] * in[1] + m.rotation[r][2] * in[2];
            p[r] = static_cast<double>(sum) / 4096.0 + m.translation[r];
        }
        p[0] -= ox;
        p[1] -= oy;
        p[2] -= oz;
        // The selector is disc data: anything outside the table, negative
        // ones included, takes the straight-up normal.
        double n[3] = {0.0, -1.0, 0.0};
        const uint16_t selector = static_cast<uint16_t>(v.pad);
        if (selector < kRenderNormalCount) {
            const SVECTOR& t = g_RenderNormalTable[selector];
            const int64_t nv[3] = {t.vx, t.vy, t.vz};
            for (int r = 0; r < 3; ++r) {
                const int64_t sum = m.rotation[r][0] * nv[0] + m.rotation[r][1] * nv[1] + m.rotation[r][2] * nv[2];
                n[r] = static_cast<double>(sum) / 16777216.0;
            }
        }
        std::fprintf(out, "%s[%.8g,%.8g,%.8g,%.8g,%.8g,%.8g]", i == 0 ? "" : ",", p[0], p[1], p[2], n[0], n[1],
                     n[2]);
    }

    std::fputs("],\"faces\":[", out);
    const uint32_t counts[4] = {h.packet34_count, h.packet28_count, h.packet24_count, h.packet1c_count};
    const uint8_t* packets = obj.primitive_buffer;
    const auto* colours = static_cast<const uint8_t*>(obj.vertex_colours);
    size_t descriptor = 0;
    bool first_face = true;
    for (int g = 0; g < 4; ++g) {
        const PrimitiveGroup& group = kGroups[g];
        for (uint32_t k = 0; k < counts[g]; ++k, ++descriptor, packets += 2 * group.packet_bytes) {
            const RenderPrimitiveDescriptor d =
                ReadRecord<RenderPrimitiveDescriptor>(obj.primitive_descriptors, descriptor);
            bool drawn = true;
            for (int c = 0; c < group.corners && drawn; ++c) {
                const uint32_t index = d.lookup_indices[c];
                drawn = index < vertex_count && parts[part_of[index]].visible == 1;
            }
            if (!drawn) continue;

            // Texture coordinates, page and palette as the draw buffer 0
            // packet holds them (both buffers carry the same).
            uint8_t uv[4][2] = {};
            int page = -1;
            unsigned clut = 0;
            if (g == 0) {
                const RenderPacket34 q = ReadRecord<RenderPacket34>(packets, 0);
                const uint8_t t[4][2] = {{q.u0, q.v0}, {q.u1, q.v1}, {q.u2, q.v2}, {q.u3, q.v3}};
                std::memcpy(uv, t, sizeof uv);
                page = q.page_bits;
                clut = q.clut;
            } else if (g == 1) {
                const RenderPacket28 q = ReadRecord<RenderPacket28>(packets, 0);
                const uint8_t t[4][2] = {{q.u0, q.v0}, {q.u1, q.v1}, {q.u2, q.v2}, {0, 0}};
                std::memcpy(uv, t, sizeof uv);
                page = q.page_bits;
                clut = q.clut;
            }

            std::fprintf(out, "%s{\"indices\":[", first_face ? "" : ",");
            first_face = false;
            for (int c = 0; c < group.corners; ++c) {
                std::fprintf(out, "%s%u", c == 0 ? "" : ",", static_cast<unsigned>(d.lookup_indices[c]));
            }
            std::fputs("],\"uv\":[", out);
            for (int c = 0; c < group.corners; ++c) {
                std::fprintf(out, "%s[%u,%u]", c == 0 ? "" : ",", static_cast<unsigned>(uv[c][0]),
                             static_cast<unsigned>(uv[c][1]));
            }
            std::fprintf(out, "],\"page\":%d,\"clut\":%u,\"colors\":[", page, clut);
            for (int c = 0; c < group.corners; ++c) {
                const uint8_t* rgb = colours + size_t{d.lookup_indices[c]} * 4;
                std::fprintf(out, "%s[%u,%u,%u]", c == 0 ? "" : ",", static_cast<unsigned>(rgb[0]),
                             static_cast<unsigned>(rgb[1]), static_cast<unsigned>(rgb[2]));
            }
            std::fputs("]}", out);
        }
    }
    std::fputs("]}\n", out);
    return true;
}

bool WriteVram(FILE* out, const uint16_t* vram) {
    // Little-endian pixels whatever the host's byte order.
    std::vector<uint8_t> bytes(kVramPixels * 2);
    for (size_t i = 0; i < kVramPixels; ++i) {
        bytes[2 * i] = static_cast<uint8_t>(vram[i]);
        bytes[2 * i + 1] = static_cast<uint8_t>(vram[i] >> 8);
    }
    return std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
}

}  // namespace

bool Boot_ExportLighting(const char* path) {
    if (path == nullptr || *path == '\0') return false;
    const RenderObjectEntity* obj = ExportableModel();
    if (obj == nullptr) return false;
    const uint16_t* vram = Lumo_GpuGetVramCopy(nullptr);
    if (vram == nullptr) return false;

    const std::string model_path = path;
    const std::string vram_path = model_path + ".vram";
    const std::string model_temp = model_path + ".tmp";
    const std::string vram_temp = vram_path + ".tmp";
    // Both files are written beside their places and renamed over them: a
    // device or a link there would be replaced, or written through.
    for (const std::string* p : {&model_path, &vram_path, &model_temp, &vram_temp})
        if (!Boot_CheckHostDumpTarget(p->c_str())) return false;

    FILE* out = Disc_Utf8File(model_temp.c_str(), "w");
    if (out == nullptr) return false;
    const bool model_written = WriteModelText(out, *g_PlayerEntity, *obj);
    if (!Finish(out) || !model_written) {
        RemoveQuietly(model_temp);
        return false;
    }

    out = Disc_Utf8File(vram_temp.c_str(), "wb");
    if (out == nullptr) {
        RemoveQuietly(model_temp);
        return false;
    }
    const bool vram_written = WriteVram(out, vram);
    if (!Finish(out) || !vram_written) {
        RemoveQuietly(model_temp);
        RemoveQuietly(vram_temp);
        return false;
    }

    std::error_code error;
    std::filesystem::rename(Utf8Path(model_temp), Utf8Path(model_path), error);
    if (error) {
        RemoveQuietly(model_temp);
        RemoveQuietly(vram_temp);
        return false;
    }
    std::filesystem::rename(Utf8Path(vram_temp), Utf8Path(vram_path), error);
    if (error) {
        // Half an export is no export: the model without its video memory
        // goes too.
        RemoveQuietly(model_path);
        RemoveQuietly(vram_temp);
        return false;
    }
    return true;
}
