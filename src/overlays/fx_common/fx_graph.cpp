// The travel map's scene graph and its drawing. The picture is rebuilt every
// frame from a pool of 200 nodes: sky, landmarks, the ten destination markers
// with their reflections in the water, the route markers, the craft and the
// city. Each node draws one model kind; its rotation is rebuilt from its seed
// angles whenever it is drawn, composed with the view matrix and handed to
// the model drawers through g_FxCommonDrawOps.
#include "fx_common/fx_graph.h"

#include <cstddef>
#include <cstring>
#include <initializer_list>

#include "boot/field/game_state.h"
#include "fx_common/fx_camera.h"
#include "fx_common/fx_destinations.h"
#include "fx_common/fx_scene_state.h"
#include "libgpu/libgpu.h"
#include "libgte/libgte.h"
#include "math/geometry.h"

FxCommonRuntime g_FxCommonRuntime;
// Successor of each free index. The last index is followed by kFxCommonPoolNodes, which
// FxCommon_AllocIndexLink refuses, so that value ends the list.
int16_t g_FxCommonIndexFreeNext[kFxCommonPoolNodes];
int16_t g_FxCommonIndexFreeHead;
int16_t g_FxCommonIndexLast = kFxCommonLinkHead;
int16_t g_FxCommonRecordCursor;
// Sentinels around the node list of each depth. A linked node has a neighbour on both sides, so
// linking and unlinking need no special case for the ends.
FxCommonNode g_FxCommonListHeadNodes[kFxCommonListDepths];
FxCommonNode g_FxCommonListTailNodes[kFxCommonListDepths];
// Root of the graph, at bucket 0. It lies outside the pool and has no index, and nodes created
// under it land in the list of depth 1.
FxCommonNode g_FxCommonDefaultNode;

FxCommonNode* g_FxCommonSceneNodes[11];
FxCommonNode* g_FxCommonType26Nodes[4];
FxCommonNode* g_FxCommonType21Nodes[2];
FxCommonNode* g_FxCommonLodNodes[2];
FxCommonNode* g_FxCommonPairedNodes[2];
FxCommonNode* g_FxCommonType51Node;
FxCommonNode* g_FxCommonType54Node;
FxCommonNode* g_FxCommonEchoNodes[4];
FxCommonNode* g_FxCommonRouteNodes[kFxCommonRouteNodes];
int16_t g_FxCommonRouteNodeCount;

// 4096 stands for 1.0 in the geometry library's matrices, so this one negates y and leaves x and z
// alone.
MATRIX g_FxCommonMirrorYMatrix = {{{4096, 0, 0}, {0, -4096, 0}, {0, 0, 4096}}, 0, {0, 0, 0}};
// One packet for each draw slot. Slot picks the one that goes into the current picture, so the
// packet linked into the other picture is not touched.
FxCommonGradientQuad g_FxCommonShadeQuads[2];
FxCommonDrawModePacket g_FxCommonDrawModes0[2];
FxCommonDrawModePacket g_FxCommonDrawModes1[2];
FxCommonDrawModePacket g_FxCommonDrawModes2[2];

FxCommonDrawOps g_FxCommonDrawOps = {FxCommon_DrawModel, FxCommon_DrawModelFlat, FxCommon_DrawModelTinted,
                                     FxCommon_DrawPolyResource};

namespace {

constexpr int16_t kScreenWidth = 320, kScreenHeight = 240;
// ClearOTagR chains the table from its highest entry down to 0, so whatever hangs on this entry is
// drawn first and ends up behind the rest.
constexpr int32_t kLastEntry = kFxCommonOrderingEntries - 1;
constexpr int32_t kResetDepth = 1000;  // the z of a reset node's position

const MATRIX kIdentity = {{{4096, 0, 0}, {0, 4096, 0}, {0, 0, 4096}}, 0, {0, 0, 0}};

const FxCommonResourceView* ResourceOf(const FxCommonNode* node) {
    return static_cast<const FxCommonResourceView*>(node->resource);
}

// The placement of a level-of-detail node reset like a pool node's.
void ResetLodPlacement(FxCommonNode* node) {
    node->lod.matrix = kIdentity;
    node->lod.matrix.t[2] = kResetDepth;
    node->lod.seed = {0, 0, 0, 0};
}

void PlaceLod(FxCommonNode* node, const int16_t position[3]) {
    for (int k = 0; k < 3; ++k) node->lod.matrix.t[k] = position[k];
}

void PlaceTransform(FxCommonNode* node, int32_t x, int32_t y, int32_t z) {
    node->transform.matrix.t[0] = x;
    node->transform.matrix.t[1] = y;
    node->transform.matrix.t[2] = z;
}

SVECTOR SeedAngles(const FxCommonTransformSeed& seed) { return SVECTOR{seed.x, seed.y, seed.z, 0}; }

// view x placement, loaded into the geometry unit; the composed matrix.
MATRIX LoadComposed(const MATRIX& placement) {
    // The matrices stay loaded after the return, for the drawer that runs next. The returned copy
    // lets the caller read the view depth in t[2].
    MATRIX composed;
    CompMatrix(&g_FxCommonViewMatrix, &placement, &composed);
    SetRotMatrix(&composed);
    SetTransMatrix(&composed);
    return composed;
}

// Frame 1 builds in the second 18000 bytes of the scratch buffer.
int FrameOf(const FxCommonBuffer* buffer) { return buffer == &g_FxCommonFrames[1].buffer ? 1 : 0; }

// The child would go one depth below its parent. With lists for depths 0 to 2, parents at 0 and 1
// pass and a parent at 2 is refused.
bool CanCreate(FxCommonNode* parent) {
    return parent != nullptr && parent->bucket < kFxCommonListDepths - 1;
}

// The arguments are checked before an index is taken, so a refused call uses up no pool node. The
// placement is left as it was, and each creator resets what it relies on.
FxCommonNode* TakePoolNode(FxCommonNode* parent, const FxCommonResourceView* payload) {
    if (!CanCreate(parent) || payload == nullptr) return nullptr;
    const int32_t index = FxCommon_AllocIndexLink();
    if (index < 0) return nullptr;
    FxCommonNode* node = &g_FxCommonRuntime.pool[index];
    node->id = int16_t(index);
    node->resource = payload;
    return node;
}

}  // namespace

// ---- Display and frames --------------------------------------------------

void FxCommon_SelectBufferAllocation(FxCommonBuffer* buffer) {
    // Rewinds the buffer to the start of its share and clears its error. Frame 0 gets bytes 0 to
    // 17999 of the scratch buffer and frame 1 gets 18000 to 35999. Without a scratch buffer both
    // pointers become null, which the label drawing treats as having no room.
    if (buffer == nullptr) return;
    uint8_t* start = g_GameState.render_buffers.scratch[0];
    if (start != nullptr) start += size_t(FrameOf(buffer)) * kFxCommonPacketBufferBytes;
    buffer->data = start;
    buffer->end = start != nullptr ? start + kFxCommonPacketBufferBytes : nullptr;
    buffer->error = FXCOMMON_BUFFER_OK;
}

// Sets up projection, both frames and a blank screen. The display is masked until both halves of
// video memory are cleared, so old contents don't show. The ordering tables and the scratch buffer
// have to be in the game state before this runs.
void FxCommon_InitDisplay() {
    SetDispMask(0);
    SetBackColor(128, 128, 128);
    SetFarColor(0, 0, 0);
    // The last argument is the projection distance and has to match the one given to SetGeomScreen
    // below, or the fog would not fall on the intended depths.
    SetFogNearFar(6500, 11500, 768);
    SetGeomOffset(kScreenWidth / 2, kScreenHeight / 2);
    SetGeomScreen(768);
    for (int f = 0; f < 2; ++f) {
        FxCommonFrame& frame = g_FxCommonFrames[f];
        // Each frame draws in one half of video memory and shows the other.
        SetDefDrawEnv(&frame.drawEnv, 0, f * kScreenHeight, kScreenWidth, kScreenHeight);
        // Frame 0 draws at y = 0 while showing y = 240, and frame 1 does the reverse, so the half
        // being drawn is not the one on screen.
        SetDefDispEnv(&frame.dispEnv, 0, (1 - f) * kScreenHeight, kScreenWidth, kScreenHeight);
        // Setting this environment does not clear the background, so the picture has to cover the
        // old one itself.
        frame.drawEnv.isbg = 0;
        frame.buffer.allocation = g_GameState.render_buffers.ordering[f];
        FxCommon_SelectBufferAllocation(&frame.buffer);
        if (frame.buffer.allocation != nullptr) ClearOTagR(frame.buffer.allocation, kFxCommonOrderingEntries);
    }
    for (int half = 0; half < 2; ++half) {
        RECT r = {0, int16_t(half * kScreenHeight), kScreenWidth, kScreenHeight};
        ClearImage(&r, 0, 0, 0);
    }
    // Waits until both clears are done before the display is unmasked.
    DrawSync(0);
    SetDispMask(1);
    g_FxCommonActiveBuffer = &g_FxCommonFrames[0].buffer;
}

// Begins a new picture in the active buffer. The ordering table is emptied and the packet pointer
// goes back to the start, so packets of the buffer's previous picture are lost and must no longer
// be needed.
void FxCommon_ClearActiveOrdering() {
    FxCommonBuffer* buffer = g_FxCommonActiveBuffer;
    if (buffer == nullptr) return;
    if (buffer->allocation != nullptr) ClearOTagR(buffer->allocation, kFxCommonOrderingEntries);
    FxCommon_SelectBufferAllocation(buffer);
}

// ---- The pool -------------------------------------------------------------

void FxCommon_ResetTransformNode(FxCommonNode* node) {
    // The node gets the default node as its parent but is not put in a list;
    // FxCommon_LinkNodeToParent does that. The default node itself is reset here too and becomes
    // its own parent, so a walk up the parents has to stop at it.
    if (node == nullptr) return;
    node->transform.matrix = kIdentity;
    node->transform.matrix.t[2] = kResetDepth;
    node->transform.seed = {0, 0, 0, 0};
    node->parent = &g_FxCommonDefaultNode;
    node->next = nullptr;
}

// Puts the pool, the depth lists and the index links back to empty. Node pointers kept from an
// earlier scene refer to free nodes afterwards, so this has to run before any node is created.
void FxCommon_InitNodePools() {
    FxCommonRuntime& rt = g_FxCommonRuntime;
    for (int i = 0; i < kFxCommonPoolNodes; ++i) {
        FxCommon_ResetTransformNode(&rt.pool[i]);
        // Chains the free indices in ascending order: after a reset the first allocations return
        // 0, 1, 2 and so on.
        g_FxCommonIndexFreeNext[i] = int16_t(i + 1);
    }
    FxCommon_ResetTransformNode(&g_FxCommonDefaultNode);
    g_FxCommonDefaultNode.bucket = 0;
    g_FxCommonIndexFreeHead = 0;
    for (int d = 0; d < kFxCommonListDepths; ++d) {
        FxCommonNode& head = g_FxCommonListHeadNodes[d];
        FxCommonNode& tail = g_FxCommonListTailNodes[d];
        head.previous = nullptr;
        head.next = &tail;
        tail.previous = &head;
        tail.next = nullptr;
    }
    // -1 marks an index as not allocated; FxCommon_FreeIndexLink tests for it.
    for (FxCommonIndexLink& link : rt.links) link = {-1, -1};
    rt.links[kFxCommonLinkHead].next = kFxCommonLinkTail;
    rt.links[kFxCommonLinkTail].previous = kFxCommonLinkHead;
    g_FxCommonIndexLast = kFxCommonLinkHead;
}

// Takes the first free index and appends it to the chain of used ones, just before the tail. After
// a reset, two calls give head, 0, 1, tail, so iteration follows the order of allocation. Returns
// -1 when the pool is used up.
int32_t FxCommon_AllocIndexLink() {
    const int32_t index = g_FxCommonIndexFreeHead;
    if (index < 0 || index >= kFxCommonPoolNodes) return -1;
    FxCommonIndexLink* links = g_FxCommonRuntime.links;
    g_FxCommonIndexFreeHead = g_FxCommonIndexFreeNext[index];
    const int16_t last = links[kFxCommonLinkTail].previous;
    links[last].next = int16_t(index);
    links[index] = {last, kFxCommonLinkTail};
    links[kFxCommonLinkTail].previous = int16_t(index);
    g_FxCommonIndexLast = int16_t(index);
    return index;
}

void FxCommon_FreeIndexLink(int32_t index) {
    if (index < 0 || index >= kFxCommonPoolNodes) return;
    FxCommonIndexLink* links = g_FxCommonRuntime.links;
    const FxCommonIndexLink link = links[index];
    // Freeing the same index twice stops here; otherwise the free list would be linked into a
    // loop.
    if (link.previous < 0) return;  // not allocated
    links[link.previous].next = link.next;
    links[link.next].previous = link.previous;
    // When the last used index goes, its predecessor takes over. That is kFxCommonLinkHead once
    // the chain is empty.
    if (g_FxCommonIndexLast == index) g_FxCommonIndexLast = link.previous;
    links[index] = {-1, -1};
    // The freed index goes to the front of the free list, so the next allocation reuses it.
    g_FxCommonIndexFreeNext[index] = g_FxCommonIndexFreeHead;
    g_FxCommonIndexFreeHead = int16_t(index);
}

// Appends the node to the list one depth below its parent, just before the tail sentinel, so each
// list keeps the order of linking. The node must not be in a list already, since its old
// neighbours are not updated.
void FxCommon_LinkNodeToParent(FxCommonNode* node, FxCommonNode* parent) {
    if (node == nullptr || parent == nullptr) return;
    const int depth = parent->bucket + 1;
    // Only depths 0 to 2 have a list; node creation never goes deeper.
    if (depth < 0 || depth >= kFxCommonListDepths) return;
    node->parent = parent;
    node->bucket = int16_t(depth);
    FxCommonNode& tail = g_FxCommonListTailNodes[depth];
    FxCommonNode* last = tail.previous;
    last->next = node;
    node->previous = last;
    node->next = &tail;
    tail.previous = node;
}

// Null neighbours mean the node is in no list, so a second call does nothing. The sentinels are
// protected the same way: a head has no previous and a tail has no next.
void FxCommon_UnlinkNode(FxCommonNode* node) {
    if (node == nullptr || node->previous == nullptr || node->next == nullptr) return;
    node->previous->next = node->next;
    node->next->previous = node->previous;
    node->previous = nullptr;
    node->next = nullptr;
}

void FxCommon_ReleaseNode(FxCommonNode* node) {
    if (node == nullptr) return;
    FxCommon_UnlinkNode(node);
    const FxCommonNode* pool = g_FxCommonRuntime.pool;
    // The index follows from the node's position in the pool. Nodes outside it, such as the
    // default node, own no index and are only unlinked.
    if (node >= pool && node < pool + kFxCommonPoolNodes) FxCommon_FreeIndexLink(int32_t(node - pool));
}

FxCommonNode* FxCommon_CreateBareNode(FxCommonNode* parent, const FxCommonResourceView* payload) {
    FxCommonNode* node = TakePoolNode(parent, payload);
    if (node == nullptr) return nullptr;
    node->type = 0;
    // The identity also zeroes the position, so a bare node sits at the origin and not at the
    // reset depth of 1000.
    node->transform.matrix = kIdentity;
    node->transform.seed = {0, 0, 0, 0};
    FxCommon_LinkNodeToParent(node, parent);
    return node;
}

FxCommonNode* FxCommon_CreateTypedNode(FxCommonNode* parent, int32_t type, const FxCommonResourceView* payload) {
    FxCommonNode* node = TakePoolNode(parent, payload);
    if (node == nullptr) return nullptr;
    node->type = int16_t(type);
    // The margin belongs to the kind and is used by the bounds test when drawing is not forced.
    // Matrix and seed keep their pool values: straight after a reset that means unrotated at (0,
    // 0, 1000) until the caller places the node.
    node->transform.margin = int16_t(FxCommon_GetOffsetTableValue(*payload, type));
    FxCommon_LinkNodeToParent(node, parent);
    return node;
}

FxCommonNode* FxCommon_CreateConfiguredNode(FxCommonNode* parent, int32_t subtype, int32_t variant, int32_t type,
                                            int32_t farDepth, int32_t nearDepth,
                                            const FxCommonResourceView* payload) {
    FxCommonNode* node = TakePoolNode(parent, payload);
    if (node == nullptr) return nullptr;
    // The three kinds are the models for the near, middle and far range; FxCommon_DrawLodNode
    // picks one by view depth.
    node->nearKind = int16_t(subtype);
    node->middleKind = int16_t(variant);
    node->type = int16_t(type);
    // The pool reset wrote the transform layout; this node reads the other.
    ResetLodPlacement(node);
    node->lod.farDepth = farDepth;
    node->lod.nearDepth = nearDepth;
    // One margin, taken from the near kind, serves the bounds test of all three ranges.
    node->lod.margin = int16_t(FxCommon_GetOffsetTableValue(*payload, subtype));
    FxCommon_LinkNodeToParent(node, parent);
    return node;
}

void FxCommon_BeginRecordIteration() { g_FxCommonRecordCursor = kFxCommonLinkHead; }

// Walks the used indices in order of allocation and returns null at the end, until
// FxCommon_BeginRecordIteration is called again. The cursor rests on the node just returned, so
// releasing that node before the next call clears its link and ends the walk there.
FxCommonNode* FxCommon_NextRecord() {
    const int16_t cursor = g_FxCommonRecordCursor;
    if (cursor < 0 || cursor == kFxCommonLinkTail || cursor > kFxCommonLinkTail) return nullptr;
    const int16_t next = g_FxCommonRuntime.links[cursor].next;
    g_FxCommonRecordCursor = next;
    if (next < 0 || next >= kFxCommonPoolNodes) return nullptr;
    return &g_FxCommonRuntime.pool[next];
}

// ---- The graph --------------------------------------------------------------

namespace {

// Route group g (1 to 9): its markers' far and near depths.
constexpr int32_t kRouteDepths[9][2] = {{12000, 4500}, {12000, 5500}, {12000, 5500}, {11000, 4500}, {12000, 5500},
                                        {11000, 4500}, {12000, 5500}, {12000, 5500}, {16000, 7500}};
// Half of the 4096 units of a full turn; about the x axis it turns a model upside down.
constexpr int16_t kHalfTurn = 2048;
constexpr int32_t kDriftStart[4][3] = {
    {-13000, 7000, -6000}, {-2000, 9000, 2000}, {5000, 6000, 4000}, {10000, 7000, 3000}};

// Path `index` of the path table: its point count and first point.
bool ReadPath(int32_t index, int16_t* count, const uint8_t** points) {
    // The table begins with 32-bit offsets, counted from its own start. Values are copied out
    // bytewise because the data is not assumed to be aligned. The index is not checked against the
    // table, and the count is passed on as read, so the caller has to check it.
    const auto* table = static_cast<const uint8_t*>(g_FxCommonPathTable);
    if (table == nullptr) return false;
    int32_t offset;
    std::memcpy(&offset, table + 4 * size_t(index), 4);
    const uint8_t* path = table + offset;
    std::memcpy(count, path + offsetof(FxCommonPointList, count), 2);
    *points = path + offsetof(FxCommonPointList, points);
    return true;
}

// Creates nodes under the default node and remembers failure: once a creation returns null, ok
// stays false through the later calls. A run of calls can then be checked once, but a result must
// not be dereferenced before that check.
struct Builder {
    const FxCommonResourceView* models;
    bool ok = true;

    FxCommonNode* Typed(int32_t type) {
        FxCommonNode* n = FxCommon_CreateTypedNode(&g_FxCommonDefaultNode, type, models);
        ok = ok && n != nullptr;
        return n;
    }
    FxCommonNode* Lod(int32_t nearKind, int32_t middleKind, int32_t farKind, int32_t farDepth, int32_t nearDepth) {
        FxCommonNode* n =
            FxCommon_CreateConfiguredNode(&g_FxCommonDefaultNode, nearKind, middleKind, farKind, farDepth, nearDepth,
                                          models);
        ok = ok && n != nullptr;
        return n;
    }
};

}  // namespace

// Resets the pool and creates the scene's nodes in a fixed order, which also fixes their indices.
// The destination records and the path table must be filled beforehand. Returns 0, or
// FXCOMMON_BUFFER_LOGIC when a resource or the path table is missing, the pool runs out or a
// path's count does not fit.
int32_t FxCommon_BuildSceneGraph(const FxCommonResourceView* models, const FxCommonResourceView* city) {
    FxCommon_InitNodePools();
    FxCommonRuntime& rt = g_FxCommonRuntime;
    // Cleared before the resources are checked, so a build that stops early does not leave these
    // pointing at nodes of the scene before.
    rt.node25 = nullptr;
    rt.node0 = nullptr;
    std::memset(rt.pairedNodes, 0, sizeof rt.pairedNodes);
    std::memset(g_FxCommonRouteNodes, 0, sizeof g_FxCommonRouteNodes);
    g_FxCommonRouteNodeCount = 0;
    if (models == nullptr || city == nullptr) return FXCOMMON_BUFFER_LOGIC;

    Builder b{models};
    for (int k = 0; k < kFxCommonDestinationCount && b.ok; ++k) {
        const FxCommonEffectSetupRecord& r = g_FxCommonEffectSetup[k];
        FxCommonNode* marker = b.Lod(r.subtype, r.variant, r.type, r.parameter38, r.parameter3c);
        // The reflection shares the marker's kinds but changes over much nearer: from a view depth
        // of 1000 on it uses the far model.
        FxCommonNode* echo = b.Lod(r.subtype, r.variant, r.type, 1000, 500);
        if (!b.ok) break;
        PlaceLod(marker, r.position);
        marker->lod.seed.y = r.rotation;
        PlaceLod(echo, r.position);
        // The reflection is turned over by its seed, so it is drawn in mode 1, without the mirror
        // matrix.
        echo->lod.seed.x = kHalfTurn;
        rt.pairedNodes[k] = marker;
        // Markers fill the first ten slots and reflections the next ten: destination 3 has slots 3
        // and 13.
        rt.pairedNodes[kFxCommonDestinationCount + k] = echo;
    }
    if (!b.ok) return FXCOMMON_BUFFER_LOGIC;

    rt.node0 = FxCommon_CreateBareNode(&g_FxCommonDefaultNode, city);
    b.ok = rt.node0 != nullptr;
    g_FxCommonType51Node = b.Typed(81);
    for (int k = 0; k < 11; ++k) g_FxCommonSceneNodes[k] = b.Typed(40 + k);
    rt.node25 = b.Typed(37);
    // Guarded because b.ok is not tested until all the single nodes have been created.
    if (rt.node25 != nullptr) PlaceTransform(rt.node25, 0, 1880, 0);
    g_FxCommonType54Node = b.Typed(84);
    g_FxCommonPathNodes[4] = b.Typed(35);
    g_FxCommonPathNodes[5] = b.Typed(35);
    for (int k : {0, 2, 1, 3}) g_FxCommonPathNodes[k] = b.Typed(82);
    for (FxCommonNode*& n : g_FxCommonEchoNodes) n = b.Typed(83);
    for (FxCommonNode*& n : g_FxCommonType21Nodes) n = b.Typed(33);
    for (int k = 0; k < 4; ++k) {
        g_FxCommonType26Nodes[k] = b.Typed(38);
        if (g_FxCommonType26Nodes[k] != nullptr)
            PlaceTransform(g_FxCommonType26Nodes[k], kDriftStart[k][0], kDriftStart[k][1], kDriftStart[k][2]);
    }
    g_FxCommonLodNodes[0] = b.Lod(34, 32, 32, 10000, 8000);
    // Drawn in mode 2, which leaves out the middle range. With these depths, 10 to 19 draws
    // nothing and everything from 20 on uses the far kind, 32.
    g_FxCommonLodNodes[1] = b.Lod(34, 32, 32, 20, 10);
    g_FxCommonPairedNodes[0] = b.Lod(34, 32, 32, 10000, 8000);
    g_FxCommonPairedNodes[1] = b.Lod(34, 32, 32, 20, 10);
    // Has to come before the paired nodes are placed below, which uses them without a null check.
    // By now 55 nodes are taken, 20 for destinations and 35 others, so a pool of 200 has 145 left,
    // enough for 72 route pairs.
    if (!b.ok) return FXCOMMON_BUFFER_LOGIC;
    // The second node is the reflection, so its height is the first one's negated about the water
    // at y = 0.
    const int16_t pairedAt[2][3] = {{820, 20, -4000}, {820, -20, -4000}};
    for (int k = 0; k < 2; ++k) {
        PlaceLod(g_FxCommonPairedNodes[k], pairedAt[k]);
        g_FxCommonPairedNodes[k]->lod.seed.y = 200;
    }

    // Route markers and their reflections along paths 1 to 9, in pairs.
    for (int g = 1; g <= 9; ++g) {
        int16_t count;
        const uint8_t* points;
        if (!ReadPath(g, &count, &points)) return FXCOMMON_BUFFER_LOGIC;
        // Each point takes two slots, so the free slots are halved. A negative count is refused as
        // well, and the writes below stay inside g_FxCommonRouteNodes.
        if (count < 0 || count > (kFxCommonRouteNodes - g_FxCommonRouteNodeCount) / 2) return FXCOMMON_BUFFER_LOGIC;
        // Each group has three consecutive kinds for near, middle and far: group 1 uses 51 to 53,
        // group 9 uses 75 to 77.
        const int32_t nearKind = 51 + 3 * (g - 1);
        for (int i = 0; i < count; ++i) {
            FxCommonPoint8 p;
            std::memcpy(&p, points + size_t(i) * sizeof p, sizeof p);
            const int16_t at[3] = {p.x, p.y, p.z};
            FxCommonNode* marker = b.Lod(nearKind, nearKind + 1, nearKind + 2, kRouteDepths[g - 1][0],
                                         kRouteDepths[g - 1][1]);
            FxCommonNode* echo = b.Lod(nearKind, nearKind + 1, nearKind + 2, 2000, 500);
            if (!b.ok) return FXCOMMON_BUFFER_LOGIC;
            PlaceLod(marker, at);
            PlaceLod(echo, at);
            echo->lod.seed.x = int16_t(echo->lod.seed.x + kHalfTurn);
            // A marker goes in an even slot and its reflection in the odd slot after it;
            // FxCommon_DrawSceneNodes relies on this pairing.
            g_FxCommonRouteNodes[g_FxCommonRouteNodeCount++] = marker;
            g_FxCommonRouteNodes[g_FxCommonRouteNodeCount++] = echo;
        }
    }
    return 0;
}

// ---- Node drawing -----------------------------------------------------------

void FxCommon_DrawLodNode(FxCommonNode* node, FxCommonBuffer* buffer, int32_t force, int32_t mode) {
    // Draws one of the node's three models, picked by view depth. Mode 0 draws it plainly, mode 1
    // tinted, and mode 2 tinted and mirrored by matrix. Force skips the bounds test but not the
    // near cut.
    if (node == nullptr || buffer == nullptr || ResourceOf(node) == nullptr) return;
    FxCommonLodPlacement& at = node->lod;
    const SVECTOR angles = SeedAngles(at.seed);
    // Only the rotation part is rewritten; the position in t stays.
    RotMatrix(&angles, &at.matrix);
    MATRIX placement = at.matrix;
    if (mode == 2) {
        // Mirrored in the water: the rotation turns upside down, the position stays.
        placement = g_FxCommonMirrorYMatrix;
        MulMatrix(&placement, &at.matrix);
        std::memcpy(placement.t, at.matrix.t, sizeof placement.t);
    }
    const MATRIX composed = LoadComposed(placement);
    if (!force && !FxCommon_CheckBoundsWithMargin(at.matrix.t, at.margin)) return;

    // The z of the composed translation is the node's depth in view space. With depths 4500 and
    // 12000, a node at 4499 is near, at 4500 middle and at 12000 far.
    const int32_t d = composed.t[2];
    enum { kNear, kMiddle, kFar } range;
    if (d < at.nearDepth) {
        if (d <= 384) return;  // too near to draw
        range = kNear;
    } else if (d < at.farDepth) {
        range = kMiddle;
    } else {
        range = kFar;
    }
    // In the order of the range enum, so range serves as the index.
    const int32_t kinds[3] = {node->nearKind, node->middleKind, node->type};
    const FxCommonResourceView& resource = *ResourceOf(node);
    switch (mode) {
    case 0:
        g_FxCommonDrawOps.model(buffer, resource, kinds[range]);
        break;
    case 1:
        g_FxCommonDrawOps.tinted(buffer, resource, kinds[range]);
        break;
    case 2:
        if (range != kMiddle) g_FxCommonDrawOps.tinted(buffer, resource, kinds[range]);
        break;
    default:
        break;
    }
}

// Draws a single-kind node: pass 0 uses the plain drawer, or the tinted one when mirrored, and
// pass 1 the flat drawer. Unless forced, the bounds test comes first, and a node it rejects keeps
// its old matrix.
void FxCommon_DrawTransformNodeCulled(FxCommonNode* node, FxCommonBuffer* buffer, int32_t pass, int32_t force,
                                      int32_t mirrored) {
    if (node == nullptr || buffer == nullptr || ResourceOf(node) == nullptr) return;
    FxCommonTransformPlacement& at = node->transform;
    if (!force && !FxCommon_CheckFourBoundsWithMargin(at.matrix.t, at.margin)) return;
    const SVECTOR angles = SeedAngles(at.seed);
    RotMatrix(&angles, &at.matrix);
    if (mirrored) {
        // The node keeps the mirrored position: nodes drawn mirrored are
        // either re-placed every frame or lie on the water (y = 0).
        MATRIX m = g_FxCommonMirrorYMatrix;
        MulMatrix(&m, &at.matrix);
        std::memcpy(at.matrix.m, m.m, sizeof m.m);
        // This is written back to the node, so a height of 50 becomes -50, and a second mirrored
        // draw without a new placement would make it 50 again. An upright draw therefore has to
        // come before the mirrored one.
        at.matrix.t[1] = -at.matrix.t[1];
    }
    LoadComposed(at.matrix);
    const FxCommonResourceView& resource = *ResourceOf(node);
    if (pass == 0) {
        (mirrored ? g_FxCommonDrawOps.tinted : g_FxCommonDrawOps.model)(buffer, resource, node->type);
    } else if (pass == 1) {
        g_FxCommonDrawOps.flat(buffer, resource, node->type);
    }
}

// Draws a node whose resource is a single polygon model, such as the city. There is no bounds
// test, and neither margin nor type is used.
void FxCommon_DrawTransformNode(FxCommonNode* node, FxCommonBuffer* buffer) {
    if (node == nullptr || buffer == nullptr || ResourceOf(node) == nullptr) return;
    const SVECTOR angles = SeedAngles(node->transform.seed);
    RotMatrix(&angles, &node->transform.matrix);
    LoadComposed(node->transform.matrix);
    g_FxCommonDrawOps.poly(buffer, *ResourceOf(node));
}

// ---- The scene --------------------------------------------------------------

namespace {

constexpr int32_t kDriftSpeed[4] = {10, 2, 40, 30};
// A drifting node that reaches the end jumps back to the restart x. The first starts at -13000 and
// moves 10 a frame, so it reaches 28390 and jumps after 4139 frames.
constexpr int32_t kDriftEnd = 28385, kDriftRestart = -25384;
constexpr int16_t kCraftKinds[2] = {36, 82};

// Leaves its bias set in g_FxCommonDepthBias, so a Lit call that follows works with it unless the
// bias is set again.
void Flat(FxCommonNode* node, FxCommonBuffer* buffer, int32_t bias) {
    g_FxCommonDepthBias = bias;
    FxCommon_DrawTransformNodeCulled(node, buffer, 1, 1, 0);
}

// Uses whatever depth bias is current. By default the node is forced, so it is drawn without a
// bounds test.
void Lit(FxCommonNode* node, FxCommonBuffer* buffer, int32_t force = 1, int32_t mirrored = 0) {
    FxCommon_DrawTransformNodeCulled(node, buffer, 0, force, mirrored);
}

}  // namespace

// Draws the whole scene into the active buffer and also moves the animation on: drifting nodes and
// craft kinds change once per call, so it should run once per picture. The nodes must be built and
// placed first; the depth bias is global and is set again before each group that needs another.
void FxCommon_DrawSceneNodes() {
    FxCommonBuffer* buffer = g_FxCommonActiveBuffer;
    if (buffer == nullptr) return;
    FxCommonNode* const* path = g_FxCommonPathNodes;
    FxCommonNode* const* scene = g_FxCommonSceneNodes;
    FxCommonNode* const* paired = g_FxCommonRuntime.pairedNodes;
    const bool fromCraft = g_FxCommonViewMode == FXCOMMON_VIEW_FROM_CRAFT;

    // 1-3: the sky, drawn flat behind everything, and its drifting nodes.
    if (g_FxCommonViewMode != FXCOMMON_VIEW_MAP) Flat(g_FxCommonType54Node, buffer, 4001);
    Flat(g_FxCommonRuntime.node25, buffer, 4000);
    for (FxCommonNode* n : g_FxCommonType26Nodes) Flat(n, buffer, 3999);
    for (int k = 0; k < 4; ++k) {
        FxCommonNode* n = g_FxCommonType26Nodes[k];
        if (n == nullptr) continue;
        int32_t& x = n->transform.matrix.t[0];
        x += kDriftSpeed[k];
        if (x >= kDriftEnd) x = kDriftRestart;
    }

    // 4-5: landmarks.
    g_FxCommonDepthBias = 1000;
    Lit(scene[1], buffer);
    Lit(scene[3], buffer);
    Flat(scene[0], buffer, 3899);
    Flat(scene[2], buffer, 3899);
    Flat(scene[4], buffer, 3898);
    Flat(scene[5], buffer, 3897);
    g_FxCommonDepthBias = 0;
    for (int k = 6; k <= 10; ++k) Lit(scene[k], buffer);
    Lit(g_FxCommonType51Node, buffer);

    // 6: the craft, its kind alternating every frame, and its reflections.
    for (int k = 0; k < 4; ++k) {
        FxCommonNode* n = path[k];
        // All four change together, even those not drawn in this view, so craft and reflection
        // stay on the same kind. They are created with 82, so the first picture shows 36.
        if (n != nullptr) n->type = n->type == kCraftKinds[0] ? kCraftKinds[1] : kCraftKinds[0];
    }
    g_FxCommonDepthBias = 0;
    Lit(path[0], buffer, 0);
    if (!fromCraft) Lit(path[2], buffer, 0);
    g_FxCommonDepthBias = 1000;
    Lit(path[1], buffer, 0, 1);
    if (!fromCraft) Lit(path[3], buffer, 0, 1);

    // 7: the level-of-detail pairs.
    g_FxCommonDepthBias = 0;
    FxCommon_DrawLodNode(g_FxCommonLodNodes[0], buffer, 1, 0);
    FxCommon_DrawLodNode(g_FxCommonPairedNodes[0], buffer, 1, 0);
    g_FxCommonDepthBias = 1000;
    FxCommon_DrawLodNode(g_FxCommonLodNodes[1], buffer, 1, 2);
    FxCommon_DrawLodNode(g_FxCommonPairedNodes[1], buffer, 1, 2);

    // 8: the craft's tail and its reflection.
    g_FxCommonDepthBias = 0;
    // The upright pass has to come first, because the mirrored draws below negate the height
    // stored in these same nodes.
    Lit(path[4], buffer, 0);
    Lit(path[5], buffer, 0);
    g_FxCommonDepthBias = 10;
    Lit(path[4], buffer, 0, 1);
    Lit(path[5], buffer, 0, 1);

    // 9: the water.
    g_FxCommonDepthBias = 0;
    Lit(g_FxCommonType21Nodes[0], buffer);
    g_FxCommonDepthBias = 800;
    Lit(g_FxCommonType21Nodes[1], buffer, 1, 1);

    // 10: at night the craft's lights.
    if (g_FxCommonNight) {
        for (int k = 0; k < 2; ++k) {
            FxCommonNode* echo = g_FxCommonEchoNodes[k];
            if (echo == nullptr || path[0] == nullptr) continue;
            // The lights take over the craft's placement anew each picture. This also undoes the
            // negated height that the mirrored draw below leaves in the second node.
            echo->transform.matrix = path[0]->transform.matrix;
            echo->transform.seed = path[0]->transform.seed;
            echo->type = 83;
        }
        g_FxCommonDepthBias = 0;
        Lit(g_FxCommonEchoNodes[0], buffer, 0);
        g_FxCommonDepthBias = 800;
        Lit(g_FxCommonEchoNodes[1], buffer, 0, 1);
    }

    // 11: route markers; every fourth pair goes without its reflection.
    g_FxCommonFlatColor[0] = g_FxCommonNight ? 60 : 20;
    g_FxCommonFlatColor[1] = g_FxCommonNight ? 60 : 40;
    g_FxCommonFlatColor[2] = 40;
    for (int pair = 0; pair < g_FxCommonRouteNodeCount / 2; ++pair) {
        g_FxCommonDepthBias = 0;
        FxCommon_DrawLodNode(g_FxCommonRouteNodes[2 * pair], buffer, 0, 0);
        if (g_FxCommonDrawTintedCopies && pair % 4 != 0) {
            g_FxCommonDepthBias = 800;
            // Mode 1 is enough, since the half turn is already in the reflection's seed; mode 2
            // would flip it once more.
            FxCommon_DrawLodNode(g_FxCommonRouteNodes[2 * pair + 1], buffer, 0, 1);
        }
    }

    // 12-13: the destination markers and their reflections.
    for (int k = 0; k < kFxCommonDestinationCount; ++k) {
        g_FxCommonDepthBias = k == 8 ? 570 : 0;
        FxCommon_DrawLodNode(paired[k], buffer, 0, 0);
    }
    if (g_FxCommonDrawTintedCopies) {
        g_FxCommonDepthBias = 800;
        // Starts at 1, so destination 0 gets no reflection here. Destination 5 keeps its
        // reflection in slot 15 at any time, the others only while g_FxCommonPlaying is set.
        for (int k = 1; k < kFxCommonDestinationCount; ++k) {
            if (k == 5 || g_FxCommonPlaying) FxCommon_DrawLodNode(paired[kFxCommonDestinationCount + k], buffer, 0, 1);
        }
    }

    // 14: the city.
    g_FxCommonDepthBase = 500;
    FxCommon_DrawTransformNode(g_FxCommonRuntime.node0, buffer);
}

// ---- Night shade and labels -------------------------------------------------

namespace {

constexpr int16_t kLabelWidth = 127, kLabelRows = 13;
// Must be no less than the size of one LINE_F2 and two POLY_GT4 together, because the room check
// counts with it and Take checks nothing.
constexpr int kLabelBytes = 160;  // a line and two textured quadrilaterals
// Higher entries are drawn first: the line at 10 lies under the label at 9, and the draw mode
// packet at 0 comes last.
constexpr int32_t kLineEntry = 10, kLabelEntry = 9, kModeEntry = 0;

int Slot() { return g_ActiveDrawSlot & 1; }

// A packet of type T taken from the buffer (room checked by the caller).
template <typename T>
T* Take(FxCommonBuffer* buffer) {
    T* p = reinterpret_cast<T*>(buffer->data);
    std::memset(p, 0, sizeof(T));
    buffer->data += sizeof(T);
    return p;
}

void Grey(uint8_t* rgb, int value) { rgb[0] = rgb[1] = rgb[2] = uint8_t(value); }

// A projected point is packed with x in the low half and y in the high half: 0x00780140 gives
// (320, 120). Both halves are signed, so points off the left or top edge stay negative.
void SetXy(int16_t* xy, int32_t word) {
    xy[0] = int16_t(word & 0xFFFF);
    xy[1] = int16_t(word >> 16);
}

// A label quadrilateral at (x, y): 128 texels wide, rows v to v + 12.
void LabelQuad(POLY_GT4* q, int16_t x, int16_t y, int grey, uint8_t u, uint8_t v, uint16_t clut, uint16_t tpage) {
    SetPolyGT4(q);
    SetSemiTrans(q, 1);
    q->r0 = q->g0 = q->b0 = uint8_t(grey);
    q->r1 = q->g1 = q->b1 = uint8_t(grey);
    q->r2 = q->g2 = q->b2 = uint8_t(grey);
    q->r3 = q->g3 = q->b3 = uint8_t(grey);
    q->x0 = x, q->y0 = y;
    q->x1 = int16_t(x + kLabelWidth), q->y1 = y;
    q->x2 = x, q->y2 = int16_t(y + 12);
    q->x3 = int16_t(x + kLabelWidth), q->y3 = int16_t(y + 13);
    // Texture coordinates are bytes. The right-hand copy starts at u = 128 and ends at 255; one
    // more would wrap to 0.
    const uint8_t u1 = uint8_t(u + kLabelWidth), v2 = uint8_t(v + 12);
    q->u0 = u, q->v0 = v;
    q->u1 = u1, q->v1 = v;
    q->u2 = u, q->v2 = v2;
    q->u3 = u1, q->v3 = v2;
    q->clut = clut;
    q->tpage = tpage;
}

}  // namespace

// Prepares the packets of both draw slots once. It has to run before the night shade or the labels
// are drawn, as those only link the packets.
void FxCommon_InitFadeQuads() {
    static const RECT kNoWindow = {0, 0, 0, 0};
    for (int s = 0; s < 2; ++s) {
        FxCommonGradientQuad& q = g_FxCommonShadeQuads[s];
        SetPolyG4(&q);
        // The shade runs from (10, 24, 40) along the top edge to (5, 7, 15) along the bottom.
        q.r0 = q.r1 = 10, q.g0 = q.g1 = 24, q.b0 = q.b1 = 40;
        q.r2 = q.r3 = 5, q.g2 = q.g3 = 7, q.b2 = q.b3 = 15;
        q.x0 = 0, q.y0 = 0, q.x1 = kScreenWidth, q.y1 = 0;
        q.x2 = 0, q.y2 = kScreenHeight, q.x3 = kScreenWidth, q.y3 = kScreenHeight;
        SetDrawMode(&g_FxCommonDrawModes0[s], 0, 0, GetTPage(0, 0, 0, 0), &kNoWindow);
        // The second argument of GetTPage is the blending mode: 0 averages with the picture, 1
        // adds to it and 2 subtracts from it.
        SetDrawMode(&g_FxCommonDrawModes1[s], 0, 0, GetTPage(0, 1, 0, 0), &kNoWindow);
        SetDrawMode(&g_FxCommonDrawModes2[s], 0, 0, GetTPage(0, 2, 0, 0), &kNoWindow);
    }
}

void FxCommon_DrawNightShadeAndMarkers() {
    FxCommonBuffer* buffer = g_FxCommonActiveBuffer;
    if (buffer == nullptr || buffer->allocation == nullptr) return;
    // On the last entry the gradient is drawn before the nearer entries, as the background of the
    // night scene.
    if (g_FxCommonNight) AddPrim(&buffer->allocation[kLastEntry], &g_FxCommonShadeQuads[Slot()]);
    // The fade value is kept between pictures: each call draws with it and stores the next one.
    // Zero means that no labels are shown.
    if (g_FxCommonMarkerFade != 0) g_FxCommonMarkerFade = int16_t(FxCommon_DrawEffectMarkers(g_FxCommonMarkerFade));
}

// Draws line and caption for each enabled destination and returns the next fade value. Positive
// values brighten by 8 a call and stay at 255: 1, 9, 17 and so on. Negative values fade out: -1
// draws at 246 and returns -9. At the end -255 is returned again and again and nothing is drawn.
int32_t FxCommon_DrawEffectMarkers(int32_t value) {
    if (value == 0) return 0;
    int32_t brightness;
    int32_t next;
    if (value > 0) {
        brightness = value + 8 >= 256 ? 255 : value + 8;
        next = brightness;
    } else {
        // Ends the fade where the next step would pass -255. -247 needs its own test: its next
        // value would be exactly -255, but its brightness is already 0.
        if (value < -254 || value - 8 < -255 || value == -247) return -255;
        brightness = value + 247;
        next = value - 8;
    }

    FxCommonBuffer* buffer = g_FxCommonActiveBuffer;
    // The fade still moves on when nothing can be drawn, so its length does not depend on the
    // buffer.
    if (buffer == nullptr || buffer->allocation == nullptr || buffer->error != FXCOMMON_BUFFER_OK) return next;
    int enabled = 0;
    for (const FxCommonEffectSetupRecord& r : g_FxCommonEffectSetup) enabled += r.enabled ? 1 : 0;
    if (enabled > 0) {
        // Room is checked once for all labels, 1600 bytes for ten, so either the full set is drawn
        // or none of it.
        const bool room = buffer->data != nullptr && buffer->end != nullptr && buffer->end >= buffer->data &&
                          buffer->end - buffer->data >= int64_t(kLabelBytes) * enabled;
        if (!room) {
            buffer->error = FXCOMMON_BUFFER_FULL;
            return next;
        }
    }
    OT_TYPE* ot = buffer->allocation;
    AddPrim(&ot[kModeEntry], &g_FxCommonDrawModes1[Slot()]);

    // The labels' positions are in view space only through the view matrix.
    SetRotMatrix(&g_FxCommonViewMatrix);
    SetTransMatrix(&g_FxCommonViewMatrix);
    const uint16_t tpageAdd = GetTPage(0, 1, 960, 0), tpageSub = GetTPage(0, 2, 960, 0);
    for (int i = 0; i < kFxCommonDestinationCount; ++i) {
        const FxCommonEffectSetupRecord& r = g_FxCommonEffectSetup[i];
        if (!r.enabled) continue;
        const bool cursor = i == g_FxCommonRoomVariant;
        const FxCommonVec3& label = g_FxCommonMotionPositions[i].point;
        const SVECTOR from = {r.position[0], r.position[1], r.position[2], 0};
        // The label's point is in 16.16 fixed point; the shift keeps the whole part.
        const SVECTOR to = {int16_t(label.x >> 16), int16_t(label.y >> 16), int16_t(label.z >> 16), 0};
        int32_t sxy[3], p, flag;
        // Projects three points at once. Only two are needed, so the second is passed twice and
        // sxy[2] is not used.
        RotTransPers3(&from, &to, &to, &sxy[0], &sxy[1], &sxy[2], &p, &flag);

        LINE_F2* line = Take<LINE_F2>(buffer);
        SetLineF2(line);
        SetSemiTrans(line, 1);
        // The chosen destination's line stands out: at full brightness it gets 127, the others 31.
        Grey(&line->r0, cursor ? brightness / 2 : brightness / 8);
        SetXy(&line->x0, sxy[0]);
        SetXy(&line->x1, sxy[1]);
        AddPrim(&ot[kLineEntry], line);

        int16_t at[2];
        SetXy(at, sxy[1]);
        // Each caption has 13 rows of the texture page, in destination order: destination 9 starts
        // at row 117.
        const uint8_t v = uint8_t(kLabelRows * i);
        POLY_GT4* name = Take<POLY_GT4>(buffer);
        LabelQuad(name, at[0], at[1], brightness / 2, 0, v, GetClut(960, cursor ? 144 : 143), tpageAdd);
        AddPrim(&ot[kLabelEntry], name);
        POLY_GT4* shadow = Take<POLY_GT4>(buffer);
        LabelQuad(shadow, at[0], at[1], 128, 128, v, GetClut(960, 145), tpageSub);
        // AddPrim puts a packet at the front of its entry, so the shadow, though linked after the
        // name, is drawn before it. It darkens the picture first, and the name is then added on
        // top.
        AddPrim(&ot[kLabelEntry], shadow);
    }
    return next;
}
