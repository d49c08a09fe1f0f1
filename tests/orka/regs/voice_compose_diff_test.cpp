// The voice composition and the dirty-register writes against an independent
// model (tests/orka/voice_model.py) on random track records: both
// compositions (music and effect), every LFO, the send voice, the three
// playback modes, the global pitch scale and the effects' own, persistent
// effects, and the order and values of the register writes as the recording
// sound processor saw them.
#include <sys/wait.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "long_runs.h"
#include "command_fixture.h"
#include "pipe_signal.h"
#include "scratch_dir.h"
#include "spu_fake.h"
#include "voice_compose_fixture.h"

namespace {

using testcmd::kPython;
// Cases of the random run: a quick count, 100000 under VN_LONG_RUNS=full.
const int kCases = vntest::LongRunCases(20000, 100000);
constexpr uint64_t kSeed = 20240817;

// The model's TRACK_FIELDS and OUT_FIELDS, in its order.
enum TrackField {
    kFlags, kUpdateFlags, kExpressionValue, kVolumeBase,
    kPitchLfoCounter, kPitchLfoPhase, kPitchLfoDuration, kPitchLfoDepth, kPitchLfoValue, kPitchLfoPos,
    kVolumeLfoCounter, kVolumeLfoPhase, kVolumeLfoDuration, kVolumeLfoTarget, kVolumeLfoValue, kVolumeLfoPos,
    kAuxLfoPhase, kAuxLfoDuration, kAuxLfoTarget, kAuxLfoValue, kAuxLfoPos,
    kPanpot, kPanTarget, kKeyOnMask, kPitchBase, kVoiceMaskA, kPitchOffset,
    kVoiceIndex, kPitchSlideCurrent, kPitch, kVolumeLeft, kVolumeRight,
    kStartAddress, kLoopAddress, kAttackMode, kSustainMode, kReleaseMode,
    kAttackRate, kDecayRate, kSustainLevel, kSustainRate, kReleaseRate,
    kTrackFieldCount
};
const char* const kOutNames[] = {"volume_left",     "volume_right",     "pitch",           "update_flags",
                                 "pitch_lfo_value", "volume_lfo_value", "aux_lfo_value",   "pitch_lfo_phase",
                                 "volume_lfo_phase", "aux_lfo_phase",   "pitch_lfo_pos",   "volume_lfo_pos",
                                 "aux_lfo_pos",     "send written",     "send left",       "send right"};
constexpr int kOutCount = 16;

struct Case {
    bool effect = false;
    int group = 0;  // 0 current bank, 1 second bank, 2 effects
    int slot = 0;
    uint32_t bit = 0;
    int32_t mode = 1;
    int32_t pitch_scale = 0;
    int32_t music_volume[2] = {};
    int voice = 0;
    uint16_t adsr[2] = {};
    int64_t f[kTrackFieldCount] = {};
    uint16_t prev_pitch = 0;
    std::vector<int16_t> wave;
};

// Random fields with the edges weighted in: small counters so LFO periods
// run out, the usual values beside full-range ones.
class Maker {
public:
    explicit Maker(uint64_t seed) : state_(seed) {}

    Case Make() {
        Case c;
        c.effect = Below(10) >= 6;
        const int size = c.effect ? 12 : 24;
        c.slot = int(Pick({0, 1, Below(size)}));
        c.group = c.effect ? 2 : int(Below(2));
        c.bit = c.effect ? 1u << (12 + c.slot) : 1u << c.slot;
        c.mode = int32_t(Pick({1, 2, 4}));
        c.pitch_scale = int32_t(Pick({0, Bits32(), Below(256) << 16}));
        for (int32_t& v : c.music_volume) v = int32_t(Pick({0x7F0000, Bits32(), Below(128) << 16}));
        c.voice = int(Below(24));
        c.adsr[0] = uint16_t(Bits32());
        c.adsr[1] = uint16_t(Bits32());
        MakeWave(&c);
        const int64_t n = int64_t(c.wave.size()) - 3;
        int64_t* f = c.f;
        static const uint32_t kFlagBits[] = {0x1, 0x2, 0x4, 0x10, 0x20, 0x800, 0x8, 0x100};
        for (uint32_t b : kFlagBits) {
            if (Below(10) < 4) f[kFlags] |= b;
        }
        f[kUpdateFlags] = Pick({0, Bits32() & 0x1FFFF, 0x1FF93, 0x3, 0x10, 0x2B13, 1u << Below(17)});
        f[kExpressionValue] = int32_t(uint32_t(Pick({0x3FFF0000, Bits32(), Below(0x4000) << 16})));
        f[kVolumeBase] = Pick({0x7F00, U16(), Below(128) << 8});
        f[kPitchLfoCounter] = Small();
        f[kPitchLfoPhase] = Small();
        f[kPitchLfoDuration] = Small();
        f[kPitchLfoDepth] = Pick({U16(), Below(0x400)});
        f[kPitchLfoValue] = Pick({0, S16(), int64_t(Below(128)) - 64});
        f[kPitchLfoPos] = int64_t(Below(uint32_t(n + 1)));
        f[kVolumeLfoCounter] = Small();
        f[kVolumeLfoPhase] = Small();
        f[kVolumeLfoDuration] = Small();
        f[kVolumeLfoTarget] = U16();
        f[kVolumeLfoValue] = Pick({0, S16(), int64_t(Below(128)) - 64});
        f[kVolumeLfoPos] = int64_t(Below(uint32_t(n + 1)));
        f[kAuxLfoPhase] = Small();
        f[kAuxLfoDuration] = Small();
        f[kAuxLfoTarget] = U16();
        f[kAuxLfoValue] = Pick({0, S16(), int64_t(Below(128)) - 64});
        f[kAuxLfoPos] = int64_t(Below(uint32_t(n + 1)));
        f[kPanpot] = Pick({0x8000, U16(), (64 + Below(128)) << 8});
        f[kPanTarget] = Pick({0x7F00, S16(), Below(128) << 8});
        f[kKeyOnMask] = Bits32() & 0x3FFFFFF;
        f[kPitchBase] = Pick({Below(0x4000), U16(), Bits32()});
        f[kVoiceMaskA] = Pick({0, Bits32(), uint32_t(int32_t(Below(600)) - 300) << 16});
        f[kPitchOffset] = Pick({0, Bits32(), Below(256) << 8});
        f[kVoiceIndex] = Pick({Below(24), uint32_t(c.slot), uint32_t(c.slot > 0 ? c.slot - 1 : 0)});
        f[kPitchSlideCurrent] = U16();
        f[kPitch] = U16();
        f[kVolumeLeft] = S16();
        f[kVolumeRight] = S16();
        f[kStartAddress] = Bits32();
        f[kLoopAddress] = Bits32();
        f[kAttackMode] = Pick({1, 5, Below(8), int64_t(int32_t(Bits32()))});
        f[kSustainMode] = Pick({1, 3, 5, 7, Below(8), int64_t(int32_t(Bits32()))});
        f[kReleaseMode] = Pick({3, 7, Below(8), int64_t(int32_t(Bits32()))});
        f[kAttackRate] = Pick({Below(128), U16()});
        f[kDecayRate] = Pick({Below(16), U16()});
        f[kSustainLevel] = Pick({Below(16), U16()});
        f[kSustainRate] = Pick({Below(128), U16()});
        f[kReleaseRate] = Pick({Below(32), U16()});
        c.prev_pitch = uint16_t(U16());
        return c;
    }

private:
    uint32_t Bits32() { return uint32_t(Next()); }
    uint32_t Below(uint32_t n) { return uint32_t(Next() % n); }
    int64_t U16() { return int64_t(Next() & 0xFFFF); }
    int64_t S16() { return int64_t(int16_t(uint16_t(Next()))); }
    int64_t Small() { return Pick({0, 1, 2, Below(6)}); }
    int64_t Pick(std::initializer_list<int64_t> choices) {
        return *(choices.begin() + Below(uint32_t(choices.size())));
    }

    // 1 to 6 values, no two zeros in a row and a non-zero last one (so that
    // no value reads as a marker), then 0, 0, k looping back into them.
    void MakeWave(Case* c) {
        const uint32_t n = 1 + Below(6);
        for (uint32_t i = 0; i < n; ++i) {
            const bool zero_ok = i + 1 < n && (c->wave.empty() || c->wave.back() != 0);
            if (zero_ok && Below(5) == 0) {
                c->wave.push_back(0);
                continue;
            }
            int16_t v = 0;
            while (v == 0) v = int16_t(Pick({S16(), 32767, -32768, 1, -1, 8191}));
            c->wave.push_back(v);
        }
        const int32_t j = int32_t(Below(n));
        c->wave.insert(c->wave.end(), {0, 0, int16_t(j - int32_t(n))});
    }

    // splitmix64: a handful of operations a number, so the cases are made
    // quickly in a sanitized debug build.
    uint64_t Next() {
        uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }

    uint64_t state_;
};

// The case as one JSON line of the model's input, appended to `out`. The
// numbers go through the C library's formatting: a hundred thousand cases
// must stay quick in a sanitized debug build.
void AppendJson(const Case& c, std::string* out) {
    char buffer[2048];
    int n = std::snprintf(buffer, sizeof buffer, "{\"case\":[%d,%d,%u,%d,%u,%u,%d,%u,%u],\"track\":[", c.effect ? 1 : 0,
                          c.slot, c.bit, c.mode, uint32_t(c.pitch_scale),
                          uint32_t(c.group < 2 ? c.music_volume[c.group] : 0), c.voice, unsigned(c.adsr[0]),
                          unsigned(c.adsr[1]));
    for (int i = 0; i < kTrackFieldCount; ++i) {
        n += std::snprintf(buffer + n, sizeof buffer - size_t(n), i ? ",%lld" : "%lld", (long long)c.f[i]);
    }
    n += std::snprintf(buffer + n, sizeof buffer - size_t(n), "],\"prev_pitch\":%u,\"wave\":[", unsigned(c.prev_pitch));
    for (size_t i = 0; i < c.wave.size(); ++i) {
        n += std::snprintf(buffer + n, sizeof buffer - size_t(n), i ? ",%d" : "%d", int(c.wave[i]));
    }
    n += std::snprintf(buffer + n, sizeof buffer - size_t(n), "]}\n");
    out->append(buffer, size_t(n));
}

std::string ToJson(const Case& c) {
    std::string line;
    AppendJson(c, &line);
    line.pop_back();
    return line;
}

// One answer line of the model (a JSON array of integers) from `at`: the
// values, and `at` moved past the line.
bool ParseAnswer(const char** at, std::vector<int64_t>* values) {
    values->clear();
    const char* p = *at;
    if (*p != '[') return false;
    ++p;
    while (*p != ']' && *p != '\0') {
        char* end = nullptr;
        values->push_back(std::strtoll(p, &end, 10));
        if (end == p) return false;
        p = end;
        if (*p == ',') ++p;
    }
    if (*p != ']') return false;
    ++p;
    if (*p == '\n') ++p;
    *at = p;
    return true;
}

// The C++ composition and writes of one case, in the model's answer layout.
std::vector<int64_t> RunCase(const Case& c) {
    const int first = c.group * 24;
    OrkaTrack* t = &g_OrkaSequencerTracks[first + c.slot];
    // Only the records the composition may touch need clearing.
    for (int n : {c.slot - 1, c.slot, int(c.f[kVoiceIndex])}) {
        if (n >= 0 && n < (c.effect ? 12 : 24)) g_OrkaSequencerTracks[first + n] = OrkaTrack{};
    }
    if (c.slot > 0) t[-1].pitch = c.prev_pitch;
    g_OrkaPlaybackMode = c.mode;
    g_OrkaGlobalPitchDepth = c.pitch_scale;
    g_OrkaSequencerState.primary.pitch_current = c.music_volume[0];
    g_OrkaSequencerState.secondary.pitch_current = c.music_volume[1];

    const int64_t* f = c.f;
    const int16_t* wave = c.wave.data();
    t->flags = uint32_t(f[kFlags]);
    t->update_flags = uint32_t(f[kUpdateFlags]);
    t->expression_value = int32_t(f[kExpressionValue]);
    t->volume_base = uint16_t(f[kVolumeBase]);
    t->pitch_lfo_counter = uint16_t(f[kPitchLfoCounter]);
    t->pitch_lfo_phase = uint16_t(f[kPitchLfoPhase]);
    t->pitch_lfo_duration = uint16_t(f[kPitchLfoDuration]);
    t->pitch_lfo_depth = uint16_t(f[kPitchLfoDepth]);
    t->pitch_lfo_value = int16_t(f[kPitchLfoValue]);
    t->pitch_lfo_table = wave + f[kPitchLfoPos];
    t->volume_lfo_counter = uint16_t(f[kVolumeLfoCounter]);
    t->volume_lfo_phase = uint16_t(f[kVolumeLfoPhase]);
    t->volume_lfo_duration = uint16_t(f[kVolumeLfoDuration]);
    t->volume_lfo_target = uint16_t(f[kVolumeLfoTarget]);
    t->volume_lfo_value = int16_t(f[kVolumeLfoValue]);
    t->volume_lfo_table = wave + f[kVolumeLfoPos];
    t->aux_lfo_phase = uint16_t(f[kAuxLfoPhase]);
    t->aux_lfo_duration = uint16_t(f[kAuxLfoDuration]);
    t->aux_lfo_target = uint16_t(f[kAuxLfoTarget]);
    t->aux_lfo_value = int16_t(f[kAuxLfoValue]);
    t->aux_lfo_table = wave + f[kAuxLfoPos];
    t->panpot = uint16_t(f[kPanpot]);
    t->pan_target = int16_t(f[kPanTarget]);
    t->key_on_mask = uint32_t(f[kKeyOnMask]);
    t->pitch_base = uint32_t(f[kPitchBase]);
    t->voice_mask_a = uint32_t(f[kVoiceMaskA]);
    t->pitch_offset = uint32_t(f[kPitchOffset]);
    t->voice_index = uint16_t(f[kVoiceIndex]);
    t->pitch_slide_current = uint16_t(f[kPitchSlideCurrent]);
    t->pitch = uint16_t(f[kPitch]);
    t->volume_left = int16_t(f[kVolumeLeft]);
    t->volume_right = int16_t(f[kVolumeRight]);
    t->sample_header = uint32_t(f[kStartAddress]);
    t->sample_data = uint32_t(f[kLoopAddress]);
    t->adsr_attack = int32_t(f[kAttackMode]);
    t->adsr_sustain = int32_t(f[kSustainMode]);
    t->adsr_release = int32_t(f[kReleaseMode]);
    t->adsr_attack_rate = uint16_t(f[kAttackRate]);
    t->adsr_decay_rate = uint16_t(f[kDecayRate]);
    t->adsr_sustain_level = uint16_t(f[kSustainLevel]);
    t->adsr_sustain_rate = uint16_t(f[kSustainRate]);
    t->adsr_release_rate = uint16_t(f[kReleaseRate]);

    OrkaTrack* send = nullptr;
    if (!c.effect && (t->flags & ORKA_TRACK_FLAG_SEND_VOICE) && t->voice_index < 24) {
        send = &g_OrkaSequencerTracks[first + t->voice_index];
        // A send record that is not the track starts from a known volume.
        if (send != t) send->volume_left = send->volume_right = 0;
    }
    if (c.effect) {
        Orka_SetVoiceKeyOn(t, c.bit);
    } else {
        Orka_SetVoiceKeyOff(t, c.bit);
    }
    std::vector<int64_t> got = {t->volume_left,
                                t->volume_right,
                                t->pitch,
                                t->update_flags,
                                t->pitch_lfo_value,
                                t->volume_lfo_value,
                                t->aux_lfo_value,
                                t->pitch_lfo_phase,
                                t->volume_lfo_phase,
                                t->aux_lfo_phase,
                                t->pitch_lfo_table - wave,
                                t->volume_lfo_table - wave,
                                t->aux_lfo_table - wave,
                                send != nullptr ? 1 : 0,
                                send != nullptr ? send->volume_left : 0,
                                send != nullptr ? send->volume_right : 0};

    // Only the write list and this voice's ADSR words matter (a whole reset
    // clears all of sound memory, too slow for every case).
    fakes::SpuRegisterWrites().clear();
    _spu_RXX->rxx.voice[c.voice].adsr[0] = c.adsr[0];
    _spu_RXX->rxx.voice[c.voice].adsr[1] = c.adsr[1];
    Orka_WriteVoiceParam(c.voice, Orka_TrackVoiceParams(t));
    if (t->update_flags != 0) got.push_back(-1);  // every dirty bit must end cleared
    const std::vector<fakes::SpuRegisterWrite>& writes = fakes::SpuRegisterWrites();
    got.push_back(int64_t(writes.size()));
    for (const fakes::SpuRegisterWrite& w : writes) {
        got.push_back(w.reg);
        got.push_back(w.value);
    }
    return got;
}

std::string Describe(const Case& c, const std::vector<int64_t>& want, const std::vector<int64_t>& got) {
    std::ostringstream o;
    o << ToJson(c) << "\n";
    for (int i = 0; i < kOutCount && i < int(want.size()) && i < int(got.size()); ++i) {
        if (want[i] != got[i]) o << "  " << kOutNames[i] << ": model " << want[i] << ", driver " << got[i] << "\n";
    }
    o << "  model writes:";
    for (size_t i = kOutCount; i < want.size(); ++i) o << ' ' << want[i];
    o << "\n  driver writes:";
    for (size_t i = kOutCount; i < got.size(); ++i) o << ' ' << got[i];
    return o.str();
}

class VoiceComposeDiffTest : public orkatest::VoiceComposeTest {
protected:
    void SetUp() override {
        orkatest::VoiceComposeTest::SetUp();
        fakes::ResetSpuFake();
    }
    void TearDown() override {
        fakes::ResetSpuFake();
        orkatest::VoiceComposeTest::TearDown();
    }
};

TEST_F(VoiceComposeDiffTest, WritesStopWhenNoDirtyBitIsLeft) {
    const struct {
        uint32_t flags;
        std::vector<uint32_t> registers;  // in write order, as register indices
    } cases[] = {
        {0, {}},
        {0x4, {}},  // a bit no step writes: nothing, and cleared
        {ORKA_VOICE_PARAM_PITCH, {2}},
        {ORKA_VOICE_PARAM_VOLUME_R, {0, 1}},
        {ORKA_VOICE_PARAM_LOOP_ADDR | ORKA_VOICE_PARAM_PITCH, {2, 7}},
        {ORKA_VOICE_PARAM_ADSR_SUSTAIN_LEVEL, {4, 4}},  // decay, then sustain level
        {ORKA_VOICE_PARAM_ADSR_RELEASE_MODE | ORKA_VOICE_PARAM_ADSR_ATTACK_MODE, {4, 5}},
        {ORKA_VOICE_PARAM_NEW_VOICE, {2, 0, 1, 3, 7, 5, 4, 5, 4, 4}},
        {ORKA_VOICE_PARAM_NEW_VOICE | 0x40, {2, 0, 1, 3, 7, 5, 4, 5, 4, 4}},
    };
    for (const auto& c : cases) {
        fakes::ResetSpuFake();
        OrkaTrack* t = Music(6);
        t->update_flags = c.flags;
        Orka_WriteVoiceParam(17, Orka_TrackVoiceParams(t));
        std::vector<uint32_t> got;
        for (const fakes::SpuRegisterWrite& w : fakes::SpuRegisterWrites()) got.push_back((w.reg - 17 * 16) / 2);
        EXPECT_EQ(got, c.registers) << "flags 0x" << std::hex << c.flags;
        EXPECT_EQ(t->update_flags, 0u);
    }
}

// Runs `command` with the lines handed to `feed` on its standard input (its
// output goes wherever the command sends it): the exit status, or -1 when it
// did not exit. `feed` is given a writer returning false once the command
// stopped reading. The driver's half of the work runs inside `feed`, while
// the command works on the lines already written.
template <typename Feed>
int RunFeeding(const std::string& command, Feed feed) {
    // A command that ends early must not end the test with a broken pipe.
    const testenv::HeldPipeSignal held;
    FILE* pipe = popen(command.c_str(), "w");
    int status = -1;
    if (pipe != nullptr) {
        feed([pipe](const std::string& text) { return std::fwrite(text.data(), 1, text.size(), pipe) == text.size(); });
        const int waited = pclose(pipe);
        if (waited != -1 && WIFEXITED(waited)) status = WEXITSTATUS(waited);
    }
    return status;
}

TEST_F(VoiceComposeDiffTest, MatchesTheModelOnRandomTracks) {
    std::string model;
    ASSERT_TRUE(testcmd::SourceTool("tests/orka/voice_model.py", &model));
    testenv::ScratchDir dir("vn-voice-compose");
    ASSERT_TRUE(dir.ok());
    const std::string answers_path = dir / "answers.jsonl";

    // The cases stream to the model in batches while the driver runs them.
    Maker maker(kSeed);
    std::vector<Case> cases;
    std::vector<std::vector<int64_t>> results;
    cases.reserve(kCases);
    results.reserve(kCases);
    bool fed = true;
    const int status = RunFeeding(
        std::string(kPython) + " " + testcmd::Quote(model) + " > " + testcmd::Quote(answers_path) + " 2>&1",
        [&](auto write) {
            std::string batch;
            for (int i = 0; i < kCases; ++i) {
                cases.push_back(maker.Make());
                AppendJson(cases.back(), &batch);
                results.push_back(RunCase(cases.back()));
                if (batch.size() >= 65536 || i + 1 == kCases) {
                    if (!write(batch)) {
                        fed = false;
                        return;
                    }
                    batch.clear();
                }
            }
        });
    std::string output;
    if (FILE* in = std::fopen(answers_path.c_str(), "rb")) {
        char chunk[1 << 16];
        size_t n;
        while ((n = std::fread(chunk, 1, sizeof chunk, in)) > 0) output.append(chunk, n);
        std::fclose(in);
    }
    ASSERT_TRUE(fed && status == 0) << "the model failed (exit status " << status << "):\n" << output.substr(0, 4000);

    const char* answers = output.c_str();
    std::vector<int64_t> want;
    int failures = 0;
    int checked = 0;
    int sends = 0;
    int writes = 0;
    for (size_t i = 0; i < cases.size(); ++i) {
        ASSERT_NE(*answers, '\0') << "the model answered " << checked << " of " << kCases << " cases";
        ASSERT_TRUE(ParseAnswer(&answers, &want)) << std::string(answers).substr(0, 200);
        const std::vector<int64_t>& got = results[i];
        ++checked;
        sends += got[13] != 0;
        writes += got[kOutCount] != 0;
        if (got != want) {
            ADD_FAILURE() << Describe(cases[i], want, got);
            if (++failures >= 5) break;
        }
    }
    EXPECT_EQ(checked, kCases);
    // The mix of cases reaches the send voice and the register writes often.
    EXPECT_GT(sends, kCases / 20);
    EXPECT_GT(writes, kCases / 2);
}

}  // namespace
