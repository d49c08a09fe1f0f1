// The GPU platform: start-up modes, the descriptor budget, the emulated
// command record, first-failure handling and quarantined tear-down.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "env_fixture.h"
#include "gl_fixture.h"
#include "lumo/log.h"
#include "platform/render/gpu_status.h"
#include "platform/render/overlay_gpu.h"

namespace devicetest {
namespace {

// Filled by Record while it is the installed observer. The fixture's SetUp clears it, but the
// plain GpuStatus tests do not use the fixture and must clear it themselves.
std::vector<std::string> g_logs;
void Record(int, const char* message) { g_logs.emplace_back(message); }

// A message counts only if it starts with `prefix`, because rfind with position 0 looks nowhere
// else. A short prefix such as "GPU stopped" therefore also counts every longer message that
// begins that way.
int CountLogs(const char* prefix) {
    int n = 0;
    for (const std::string& m : g_logs) n += m.rfind(prefix, 0) == 0 ? 1 : 0;
    return n;
}

// Counts without consuming: a peek with no buffer leaves the events queued, so a test can call
// this again and see the same total plus any new ones.
int QuitEvents() {
    SDL_PumpEvents();
    return SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_QUIT, SDL_QUIT);
}

// Stage name at which FailStage reports a fault; null means no stage fails. The tests set it
// before installing the hook.
const char* g_failing_stage;
bool FailStage(const char* stage) { return g_failing_stage != nullptr && std::strcmp(stage, g_failing_stage) == 0; }

// Each test may restart the platform under other settings; afterwards the
// settings are put back and the next test finds a platform again.
class DeviceTest : public GlTest {
protected:
    void SetUp() override {
        GlTest::SetUp();
        // Saved before a test changes either variable, so that TearDown can put back the values
        // found here.
        env_.emplace(std::initializer_list<const char*>{"LUMO_HEADLESS", "LUMO_GPU_COMMAND_DESCRIPTOR_LIMIT"});
        g_logs.clear();
        previous_observer_ = Lumo_LogSetObserverForTest(Record);
        // A quit event left by an earlier test would spoil the counts from QuitEvents, which must
        // start at zero.
        SDL_FlushEvent(SDL_QUIT);
        g_failing_stage = nullptr;
    }
    // Repairs the shared platform only when the test changed it. The order matters: stop under the
    // test's settings, restore the environment, then start, since start-up reads those variables.
    void TearDown() override {
        Lumo_LogSetObserverForTest(previous_observer_);
        // Removed before any restart below, otherwise the injected fault would hit the replacement
        // platform as well.
        Gpu_SetFaultHookForTest(nullptr);
        g_failing_stage = nullptr;
        // The state the next test expects is a healthy hidden GPU platform with no descriptor
        // budget. Any departure counts, so a test that ended in mode "1" or with a budget of 16
        // forces a restart, while one that restarted in "gpu" mode and passed does not.
        const bool disturbed = gpu_failed || gpu_retirement_uncertain || !GpuReady() || hidden_gpu_renderer == false ||
                               command_descriptor_limit != 0;
        if (disturbed) gltest::StopPlatform();
        env_.reset();
        if (disturbed) {
            const std::string error = gltest::StartPlatform();
            EXPECT_TRUE(error.empty()) << error;
        }
        SDL_FlushEvent(SDL_QUIT);
    }

    // Starts a fresh platform with LUMO_HEADLESS set to `mode` (null: unset).
    bool Restart(const char* mode) {
        // The old platform goes first, so that InitPlatform below performs a real start-up and
        // reads the environment again.
        gltest::StopPlatform();
        std::string why;
        const std::string display = gltest::DisplayName(&why);
        // EXPECT rather than ASSERT, because the fatal macros return without a value and cannot be
        // used in a function returning bool.
        EXPECT_FALSE(display.empty()) << why;
        setenv("DISPLAY", display.c_str(), 1);
        // Unset and empty are different inputs here: null removes the variable, while "" leaves it
        // present with no text.
        if (mode != nullptr)
            setenv("LUMO_HEADLESS", mode, 1);
        else
            unsetenv("LUMO_HEADLESS");
        return InitPlatform();
    }

    // Optional so that its lifetime can end in the middle of TearDown, between the stop and the
    // start, instead of when the fixture is destroyed.
    std::optional<testenv::SavedEnv> env_;
    LumoLogObserver previous_observer_ = nullptr;
};

// Start-up counts as successful here although GpuReady is false, so a successful InitPlatform
// alone does not mean that a command record can be acquired.
TEST_F(DeviceTest, HeadlessOneMakesNoWindowAndNoContext) {
    ASSERT_TRUE(Restart("1"));
    EXPECT_TRUE(headless_renderer);
    EXPECT_FALSE(hidden_gpu_renderer);
    EXPECT_TRUE(is_platform_init_successful);
    EXPECT_EQ(sdl3_window, nullptr);
    EXPECT_EQ(gl_context, nullptr);
    EXPECT_FALSE(GpuReady());
    EXPECT_EQ(AcquireCmd(), nullptr);
    EXPECT_EQ(vram_render.texture, 0u);
    // Tear-down of the headless platform leaves nothing behind.
    QuitPlatform();
    EXPECT_FALSE(is_platform_initialized);
}

TEST_F(DeviceTest, HiddenGpuModeMakesAHiddenWindowWithEveryObject) {
    ASSERT_TRUE(Restart("gpu"));
    EXPECT_TRUE(hidden_gpu_renderer);
    EXPECT_FALSE(headless_renderer);
    ASSERT_NE(sdl3_window, nullptr);
    EXPECT_NE(SDL_GetWindowFlags(sdl3_window) & SDL_WINDOW_HIDDEN, 0u);
    EXPECT_FALSE(swapchain_ok);
    EXPECT_STREQ(SDL_GetWindowTitle(sdl3_window), "Vorlane Nyra");
    ASSERT_NE(gl_context, nullptr);
    // epoxy reports ten times the major version plus the minor one, so 33 means OpenGL 3.3.
    EXPECT_GE(epoxy_gl_version(), 33);
    EXPECT_TRUE(GpuReady());
    EXPECT_EQ(cur_tpage, 0);
    EXPECT_EQ(command_descriptor_limit, 0u);

    // Checks both the size noted in each GpuTexture and the size the driver reports for the
    // texture, so the two cannot drift apart.
    for (const GpuTexture* t : {&vram_render, &vram_sample, &blend_sample}) {
        ASSERT_TRUE(*t);
        EXPECT_EQ(t->width, 1024);
        EXPECT_EQ(t->height, 512);
        GLint w = 0, h = 0, format = 0;
        glBindTexture(GL_TEXTURE_2D, t->texture);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &h);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT, &format);
        glBindTexture(GL_TEXTURE_2D, 0);
        EXPECT_EQ(w, 1024);
        EXPECT_EQ(h, 512);
        EXPECT_EQ(format, GL_RGBA8);
        // New video memory is black with the mask bit clear.
        for (uint16_t word : gltest::ReadWords(*t, 1000, 500, 4, 4)) EXPECT_EQ(word, 0);
    }
    struct Sized {
        GLuint buffer;
        GLint bytes;
    };
    // The sizes are tied together: vtx_transfer holds vbuf and ibuf back to back in size, 557056 +
    // 12288 = 569344, and each texture transfer buffer fits one full 1024 x 512 image at 4 bytes a
    // pixel, 2097152. Changing one size means changing its partners.
    for (Sized s : {Sized{vbuf, 557056}, Sized{ibuf, 12288}, Sized{clear_vbuf, 544}, Sized{vtx_transfer, 569344},
                    Sized{tex_upload_transfer, 2097152}, Sized{tex_download_transfer, 2097152},
                    Sized{prim_vertex_ubo, 32}, Sized{prim_fragment_ubo, 16}}) {
        ASSERT_NE(s.buffer, 0u);
        GLint bytes = 0;
        // The copy-read target is used because binding here leaves the vertex array's element
        // buffer and the other drawing bindings alone.
        glBindBuffer(GL_COPY_READ_BUFFER, s.buffer);
        glGetBufferParameteriv(GL_COPY_READ_BUFFER, GL_BUFFER_SIZE, &bytes);
        glBindBuffer(GL_COPY_READ_BUFFER, 0);
        EXPECT_EQ(bytes, s.bytes);
    }
    EXPECT_NE(vram_sampler, 0u);
    for (const GpuPipeline& p : pipe_tri) EXPECT_TRUE(p);
    EXPECT_TRUE(pipe_clear);
    EXPECT_TRUE(GpuCheck("test"));
}

TEST_F(DeviceTest, OtherHeadlessValuesStartTheWindowedRenderer) {
    // Only the exact values "1" and "gpu" select the other modes: "10" starts with a 1 and still
    // opens a window. The cast gives the null entry the same type as the strings, without which
    // the list's element type could not be deduced.
    for (const char* mode : {"2", "10", "", static_cast<const char*>(nullptr)}) {
        SCOPED_TRACE(mode != nullptr ? mode : "(unset)");
        ASSERT_TRUE(Restart(mode));
        EXPECT_FALSE(headless_renderer);
        EXPECT_FALSE(hidden_gpu_renderer);
        EXPECT_NE(sdl3_window, nullptr);
        EXPECT_NE(gl_context, nullptr);
        EXPECT_TRUE(swapchain_ok);
    }
}

// Both ends of the range are accepted. Anything else, including a number with trailing text such
// as "12x", gives 0, which means no budget, and start-up still succeeds.
TEST_F(DeviceTest, DescriptorBudgetTakesOnlyDecimalsFromFourTo1024) {
    struct Case {
        const char* value;
        uint32_t budget;
    };
    for (Case c : {Case{"3", 0}, Case{"4", 4}, Case{"1024", 1024}, Case{"1025", 0}, Case{"12x", 0}, Case{"", 0},
                   Case{"-8", 0}, Case{"16", 16}}) {
        SCOPED_TRACE(c.value);
        // Must precede Restart, because the budget is taken from the environment at start-up.
        setenv("LUMO_GPU_COMMAND_DESCRIPTOR_LIMIT", c.value, 1);
        ASSERT_TRUE(Restart("gpu"));
        EXPECT_EQ(command_descriptor_limit, c.budget);
    }
}

TEST_F(DeviceTest, AcquireKeepsOneRecordUntilSubmitted) {
    // Empties the pending slot, so that the next AcquireCmd begins a new record instead of
    // returning one left by earlier work.
    ASSERT_TRUE(SubmitCmd());
    GpuCommandBuffer* a = AcquireCmd();
    ASSERT_NE(a, nullptr);
    // Copied out now, since the same storage may serve a later record. Records are told apart by
    // serial, not by address.
    const int serial = a->serial;
    EXPECT_EQ(AcquireCmd(), a);
    EXPECT_EQ(a->serial, serial);
    EXPECT_TRUE(SubmitCmd());
    EXPECT_EQ(pending_cmd, nullptr);
    EXPECT_TRUE(SubmitCmd());  // nothing pending: nothing to do
    GpuCommandBuffer* b = AcquireCmd();
    ASSERT_NE(b, nullptr);
    EXPECT_NE(b->serial, serial);
    EXPECT_TRUE(SubmitCmdAndWait());
    EXPECT_EQ(pending_cmd, nullptr);
    EXPECT_TRUE(RetireGpu());
    EXPECT_FALSE(gpu_failed);
}

TEST_F(DeviceTest, ReservationsRollOverAtTheBudget) {
    // Set directly, without a restart. The non-zero value makes TearDown rebuild the platform, so
    // the budget does not reach the next test.
    command_descriptor_limit = 4;
    // The rollover message is logged once and then held back by this flag, so it must be clear for
    // the counts below to hold.
    descriptor_rollover_reported = false;
    ASSERT_TRUE(SubmitCmd());
    GpuCommandBuffer* first = ReserveDrawDescriptors(2);
    ASSERT_NE(first, nullptr);
    const int first_serial = first->serial;
    // 2 + 2 = 4 exactly fills the budget, and a full record is still kept; only going past the
    // limit rolls over.
    EXPECT_EQ(ReserveDrawDescriptors(2)->serial, first_serial);
    EXPECT_EQ(command_descriptors, 4u);
    EXPECT_EQ(CountLogs("GPU descriptor batch rollover"), 0);

    // 4 + 1 would exceed 4, so the full record is submitted and a new one starts with a count of
    // 1.
    GpuCommandBuffer* second = ReserveDrawDescriptors(1);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second->serial, first_serial);
    EXPECT_EQ(command_descriptors, 1u);
    EXPECT_EQ(CountLogs("GPU descriptor batch rollover (budget 4)"), 1);

    // Larger than the whole budget: the pending record is submitted first and
    // a fresh one carries the whole reservation. The message is logged once.
    const int second_serial = second->serial;
    GpuCommandBuffer* third = ReserveDrawDescriptors(6);
    ASSERT_NE(third, nullptr);
    EXPECT_NE(third->serial, second_serial);
    EXPECT_EQ(command_descriptors, 6u);
    EXPECT_EQ(CountLogs("GPU descriptor batch rollover"), 1);
    EXPECT_TRUE(SubmitCmd());
}

TEST_F(DeviceTest, UnlimitedBudgetNeverSubmits) {
    ASSERT_EQ(command_descriptor_limit, 0u);
    ASSERT_TRUE(SubmitCmd());
    GpuCommandBuffer* cmd = ReserveDrawDescriptors(6);
    ASSERT_NE(cmd, nullptr);
    const int serial = cmd->serial;
    // The first reservation plus these 400 make 401 of 6 descriptors each, 2406 in total, all on
    // one record.
    for (int i = 0; i < 400; i++) ASSERT_EQ(ReserveDrawDescriptors(6)->serial, serial);
    EXPECT_EQ(command_descriptors, 6u * 401);
    EXPECT_EQ(CountLogs("GPU descriptor batch rollover"), 0);
}

// The first error text is final, but the uncertainty flag can still rise later: a second failure
// sets it without replacing the text, queueing another quit event or logging again.
TEST_F(DeviceTest, FirstFailureIsKeptAndAsksToQuitOnce) {
    ASSERT_EQ(QuitEvents(), 0);
    // The stage and the text are joined with ": " to form the stored error; the middle argument
    // says whether submitted work may still be unfinished.
    GpuFail("first stage", false, "broken");
    EXPECT_TRUE(gpu_failed);
    EXPECT_FALSE(gpu_retirement_uncertain);
    EXPECT_STREQ(gpu_first_error, "first stage: broken");
    EXPECT_EQ(QuitEvents(), 1);
    EXPECT_EQ(CountLogs("GPU stopped; first error=first stage: broken; retirement_uncertain=0"), 1);

    GpuFail("second stage", true, "also broken");
    EXPECT_STREQ(gpu_first_error, "first stage: broken");
    EXPECT_TRUE(gpu_retirement_uncertain);
    EXPECT_EQ(QuitEvents(), 1);
    EXPECT_EQ(CountLogs("GPU stopped"), 1);

    EXPECT_EQ(Lumo_GpuFailed(), 1);
    EXPECT_STREQ(Lumo_GpuFirstError(), "first stage: broken");
    EXPECT_EQ(Lumo_GpuRetirementUncertain(), 1);
    // Nothing needs the GPU any more.
    EXPECT_FALSE(GpuReady());
    // A recorded failure blocks start-up as well as new records, so callers get false or null
    // instead of a second attempt.
    EXPECT_FALSE(InitPlatform());
    EXPECT_EQ(AcquireCmd(), nullptr);
    EXPECT_EQ(ReserveDrawDescriptors(1), nullptr);
}

TEST_F(DeviceTest, StatusQueriesBeforeAFailure) {
    EXPECT_EQ(Lumo_GpuFailed(), 0);
    // Before any failure the text is an empty string, not null, so callers may read it without a
    // check.
    EXPECT_STREQ(Lumo_GpuFirstError(), "");
    EXPECT_EQ(Lumo_GpuRetirementUncertain(), 0);
    EXPECT_EQ(Lumo_GpuGetPresentedFps(), 0.0f);
}

TEST_F(DeviceTest, FailuresOfSubmissionStagesAreUncertain) {
    struct Case {
        const char* stage;
        bool (*run)();
        const char* first_error;
    };
    // Maps the stage the hook breaks to the prefix the error must carry. They can differ: a fault
    // in "glFenceSync" is reported under "submit/fence".
    const Case cases[] = {
        {"glFlush", SubmitCmd, "glFlush: "},
        {"glFenceSync", SubmitCmdAndWait, "submit/fence: "},
        {"glClientWaitSync", SubmitCmdAndWait, "glClientWaitSync: "},
        {"glFinish", RetireGpu, "glFinish: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stage);
        // Failures are sticky, so each case needs a platform of its own.
        gltest::StopPlatform();
        ASSERT_TRUE(InitPlatform());
        // SubmitCmd succeeds at once when nothing is pending; a record is needed for the
        // submission to reach the failing stage.
        ASSERT_NE(AcquireCmd(), nullptr);
        g_failing_stage = c.stage;
        Gpu_SetFaultHookForTest(FailStage);
        EXPECT_FALSE(c.run());
        Gpu_SetFaultHookForTest(nullptr);
        EXPECT_TRUE(gpu_failed);
        EXPECT_TRUE(gpu_retirement_uncertain);
        EXPECT_EQ(std::string(gpu_first_error).rfind(c.first_error, 0), 0u) << gpu_first_error;
        // The record is dropped even though its submission failed, so it cannot be submitted
        // twice.
        EXPECT_EQ(pending_cmd, nullptr);
    }
}

TEST_F(DeviceTest, AcquireFailureIsNotUncertain) {
    // With no record pending, the reservation has to acquire one, and that is where the context is
    // made current and the fault strikes. Nothing was submitted, so the outcome is not uncertain.
    ASSERT_TRUE(SubmitCmd());
    g_failing_stage = "SDL_GL_MakeCurrent";
    Gpu_SetFaultHookForTest(FailStage);
    EXPECT_EQ(ReserveDrawDescriptors(1), nullptr);
    EXPECT_TRUE(gpu_failed);
    EXPECT_FALSE(gpu_retirement_uncertain);
    EXPECT_EQ(std::string(gpu_first_error).rfind("SDL_GL_MakeCurrent: ", 0), 0u) << gpu_first_error;
}

// RetireGpu cannot confirm completion once the GPU has failed, so it returns false and turns an
// ordinary failure into an uncertain one.
TEST_F(DeviceTest, RetireAfterAFailureIsUncertain) {
    GpuFail("stage", false, "text");
    EXPECT_FALSE(gpu_retirement_uncertain);
    EXPECT_FALSE(RetireGpu());
    EXPECT_TRUE(gpu_retirement_uncertain);
    EXPECT_FALSE(RetireGpu());
}

TEST_F(DeviceTest, GlErrorsReachTheFirstFailureWithTheirStage) {
    GLuint never_made = 0x7FFFFF;
    glBindTexture(GL_TEXTURE_2D, never_made);  // core profile: names must come from glGenTextures
    EXPECT_FALSE(GpuCheck("binding"));
    EXPECT_STREQ(gpu_first_error, "binding: GL_INVALID_OPERATION (0x0502)");
    EXPECT_FALSE(gpu_retirement_uncertain);
    // GpuCheck took the error out of the GL queue, so a later check will not blame another stage
    // for it.
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(DeviceTest, UncertainRetirementQuarantinesTearDown) {
    // Remembered to prove that the quarantined tear-down keeps these very objects, rather than
    // destroying and recreating them.
    SDL_Window* window = sdl3_window;
    SDL_GLContext context = gl_context;
    GpuFail("SDL_SubmitGPUCommandBuffer", true, "lost");
    g_logs.clear();
    QuitPlatform();
    EXPECT_EQ(sdl3_window, window);
    EXPECT_EQ(gl_context, context);
    EXPECT_TRUE(vram_render);
    EXPECT_TRUE(pipe_tri[BLEND_ADD]);
    // The two flags part here: the platform still counts as initialized because its objects live
    // on, but no longer as successfully started.
    EXPECT_TRUE(is_platform_initialized);
    EXPECT_FALSE(is_platform_init_successful);
    EXPECT_EQ(CountLogs("GPU cleanup quarantined; first=SDL_SubmitGPUCommandBuffer: lost; no device/window/overlay "
                        "destruction"),
              1);
    // Tear-down logs the material summary line first, once.
    EXPECT_EQ(CountLogs("CPU fieldHD requested="), 1);
}

TEST_F(DeviceTest, TearDownReleasesEverythingAndAllowsANewStart) {
    g_logs.clear();
    QuitPlatform();
    EXPECT_FALSE(is_platform_initialized);
    EXPECT_FALSE(is_platform_init_successful);
    EXPECT_EQ(sdl3_window, nullptr);
    EXPECT_EQ(gl_context, nullptr);
    EXPECT_FALSE(vram_render);
    EXPECT_FALSE(pipe_tri[BLEND_DIRECT]);
    EXPECT_EQ(vbuf, 0u);
    EXPECT_EQ(pending_cmd, nullptr);
    EXPECT_EQ(CountLogs("CPU fieldHD requested="), 1);
    ASSERT_TRUE(InitPlatform());
    EXPECT_TRUE(GpuReady());
}

TEST_F(DeviceTest, ShaderFailureStopsTheGpuAtStartUp) {
    gltest::StopPlatform();
    g_failing_stage = "CreateShader";
    Gpu_SetFaultHookForTest(FailStage);
    EXPECT_FALSE(InitPlatform());
    // The hook is gone before InitPlatform is called again, so the second refusal comes from the
    // remembered failure and not from a new fault.
    Gpu_SetFaultHookForTest(nullptr);
    EXPECT_TRUE(gpu_failed);
    EXPECT_FALSE(gpu_retirement_uncertain);
    EXPECT_EQ(std::string(gpu_first_error).rfind("resource initialization: ", 0), 0u) << gpu_first_error;
    EXPECT_FALSE(is_platform_init_successful);
    // Start-up is not retried.
    EXPECT_FALSE(InitPlatform());
}

SDL_Window* g_init_window;
SDL_GLContext g_init_context;
int g_init_calls;
void OverlayInit(SDL_Window* window, SDL_GLContext context) {
    g_init_window = window;
    g_init_context = context;
    ++g_init_calls;
}

TEST_F(DeviceTest, StartUpCallsTheOverlayInitCallback) {
    // Installed on a stopped renderer, the callback waits for the start-up.
    QuitPlatform();
    g_init_calls = 0;
    LumoOverlayInitCB previous = Lumo_OverlayInit_SDL3GPU(OverlayInit);
    EXPECT_EQ(g_init_calls, 0);
    const bool started = Restart("gpu");
    // Put back before the ASSERT, which could leave the test early with OverlayInit still
    // installed. The returned pointer also shows that it was the current callback.
    EXPECT_EQ(Lumo_OverlayInit_SDL3GPU(previous), OverlayInit);
    ASSERT_TRUE(started);
    EXPECT_EQ(g_init_calls, 1);
    EXPECT_EQ(g_init_window, sdl3_window);
    EXPECT_EQ(g_init_context, gl_context);
}

TEST_F(DeviceTest, ResetPlatformClearsVideoOptionsAndTearsDown) {
    // Every option is moved off its reset value, with its set_ twin, so that a reset which forgets
    // one of them is caught.
    internal_res = 3;
    set_geometry_correction = geometry_correction = true;
    set_model_filtering = model_filtering = true;
    set_sprite_filtering = sprite_filtering = true;
    set_antialiasing = antialiasing = true;
    cur_tpage = 0x1FF;
    ResetPlatform();
    EXPECT_EQ(internal_res, 1u);
    EXPECT_FALSE(set_geometry_correction || geometry_correction);
    EXPECT_FALSE(set_model_filtering || model_filtering);
    EXPECT_FALSE(set_sprite_filtering || sprite_filtering);
    EXPECT_FALSE(set_antialiasing || antialiasing);
    EXPECT_EQ(cur_tpage, 0);
    EXPECT_FALSE(is_platform_initialized);
    EXPECT_EQ(gl_context, nullptr);
}

TEST_F(DeviceTest, BindPipelineSetsBlendAndColourMask) {
    struct Case {
        BlendMode mode;
        bool blend;
        GLint src_rgb, dst_rgb, eq_rgb;
        bool writes_rgb;
    };
    // BLEND_ADD gives src + dst * (1 - a). BLEND_SUB gives dst - src * (1 - a): with dst 0.75, src
    // 0.25 and a = 0 the result is 0.5, and with a = 1 dst stays 0.75. BLEND_SUB_OPAQUE does the
    // reverse, replacing dst where a = 1 and keeping it where a = 0. The zeros in rows without
    // blending are never compared.
    const Case cases[] = {
        {BLEND_ADD, true, GL_ONE, GL_ONE_MINUS_SRC_ALPHA, GL_FUNC_ADD, true},
        {BLEND_SUB, true, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_FUNC_REVERSE_SUBTRACT, true},
        {BLEND_SUB_OPAQUE, true, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_FUNC_ADD, true},
        {BLEND_MASK, false, 0, 0, 0, false},
        {BLEND_DIRECT, false, 0, 0, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        BindPipeline(pipe_tri[c.mode]);
        EXPECT_EQ(glIsEnabled(GL_BLEND) == GL_TRUE, c.blend);
        if (c.blend) {
            GLint v = 0;
            glGetIntegerv(GL_BLEND_SRC_RGB, &v);
            EXPECT_EQ(v, c.src_rgb);
            glGetIntegerv(GL_BLEND_DST_RGB, &v);
            EXPECT_EQ(v, c.dst_rgb);
            glGetIntegerv(GL_BLEND_EQUATION_RGB, &v);
            EXPECT_EQ(v, c.eq_rgb);
        }
        GLboolean mask[4];
        glGetBooleanv(GL_COLOR_WRITEMASK, mask);
        EXPECT_EQ(mask[0] == GL_TRUE, c.writes_rgb);
        // Alpha is written in every mode; BLEND_MASK switches off the colour channels only.
        EXPECT_EQ(mask[3], GL_TRUE);
        GLint program = 0;
        glGetIntegerv(GL_CURRENT_PROGRAM, &program);
        EXPECT_EQ(GLuint(program), pipe_tri[c.mode].program);
    }
    // The context is shared with later tests when the platform is kept, so the write mask and
    // blending are put back.
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glDisable(GL_BLEND);
    EXPECT_TRUE(GpuCheck("bind"));
}

// ------------------------------------------------------- status entry points

TEST(GpuStatus, CpuGeometryGivesItsFixedAnswers) {
    EXPECT_EQ(Lumo_CpuGeometryAvailable(), 0);
    EXPECT_EQ(Lumo_CpuGeometryConfigure(1), 0);
    // Only 1 is accepted; the values on either side of it give -1.
    EXPECT_EQ(Lumo_CpuGeometryConfigure(2), -1);
    EXPECT_EQ(Lumo_CpuGeometryConfigure(0), -1);
    EXPECT_EQ(Lumo_CpuGeometryRequested(), 1u);
    EXPECT_EQ(Lumo_CpuGeometryEffective(), 1u);
    EXPECT_EQ(Lumo_CpuGeometryFrames(2), 0u);
    EXPECT_EQ(Lumo_CpuGeometryFallbacks(3), 0u);
    EXPECT_EQ(Lumo_CpuFieldMaterialAvailable(), 0);
    // Filled with distinct non-zero values so that a write by the call would show.
    uint16_t out[4] = {1, 2, 3, 4};
    EXPECT_EQ(Lumo_CpuMaterialSample2x(0, 0, 0x1234, out), 0);  // nothing selected
    EXPECT_EQ(out[0], 1);
    Lumo_CpuMaterialEndPrimitive();
}

TEST(GpuStatus, FieldMaterialDirectoryChecks) {
    struct Case {
        int enabled;
        const char* directory;
        int stored_enabled;
        const char* stored_directory;
    };
    // 4096 characters with the leading slash, which is too long to be stored.
    const std::string too_long = "/" + std::string(4095, 'a');
    const Case cases[] = {
        {1, "/packs/hd", 1, "/packs/hd"},
        {7, "/packs/hd", 1, "/packs/hd"},
        {0, "/packs/hd", 0, "/packs/hd"},
        {1, "/packs/./hd", 0, ""},
        {1, "/packs/../hd", 0, ""},
        {1, "packs/hd", 0, ""},
        {1, "/packs\\hd", 0, ""},
        {1, "/packs/..", 0, ""},
        {1, "/packs/.", 0, ""},
        {1, too_long.c_str(), 0, ""},
        {1, nullptr, 0, ""},
        {1, "/a.b/c..d", 1, "/a.b/c..d"},
    };
    // Configure returns 0 even for a refused directory, so the stored state is what tells the
    // cases apart. A refusal clears both the flag and the path, any non-zero flag is stored as 1,
    // and dots are refused only as whole path components. The public directory query stays empty
    // throughout.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.directory != nullptr ? c.directory : "(null)");
        EXPECT_EQ(Lumo_CpuFieldMaterialConfigure(c.enabled, c.directory), 0);
        EXPECT_EQ(CpuMaterialRequestedForTest(), c.stored_enabled);
        EXPECT_STREQ(CpuMaterialDirectoryForTest(), c.stored_directory);
        EXPECT_STREQ(Lumo_CpuFieldMaterialDirectory(), "");
    }
    Lumo_CpuFieldMaterialConfigure(0, nullptr);
}

TEST(GpuStatus, FieldMaterialChangeLogsTheSummaryTwice) {
    // Establishes a known setting before the observer is installed, so that the first call below
    // is certain to be a change.
    Lumo_CpuFieldMaterialConfigure(0, nullptr);
    g_logs.clear();
    LumoLogObserver previous = Lumo_LogSetObserverForTest(Record);
    Lumo_CpuFieldMaterialConfigure(1, "/x");
    Lumo_CpuFieldMaterialConfigure(1, "/x");  // unchanged: nothing
    Lumo_LogSetObserverForTest(previous);
    // Fatal, because the next check indexes g_logs[1], which exists only if both lines were
    // recorded.
    ASSERT_EQ(CountLogs("CPU fieldHD requested="), 2);
    EXPECT_EQ(g_logs[1].rfind("CPU fieldHD requested=1 available=0 eligible=0 cache=0 bytes=0 failed_keys=0 ", 0), 0u)
        << g_logs[1];
    Lumo_CpuFieldMaterialConfigure(0, nullptr);
}

}  // namespace
}  // namespace devicetest
