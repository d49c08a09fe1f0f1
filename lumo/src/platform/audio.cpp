// Audio output: carries the sound processor's mix to the host and owns the
// audio mutex that the sound processor, CD streaming and the sound driver
// share.
//
// Two modes, chosen once when audio starts:
//   device mode   SDL's audio thread asks for data; the callback mixes it on
//                 demand. Emulated time comes from the host clock.
//   video-clocked LUMO_AUDIO_CLOCK=video: no device. Every emulated vertical
//                 blank mixes exactly its own audio on the game thread, and
//                 the mixing is what moves the kernel's emulated clock, so the
//                 sound driver's tick runs in step with the samples. The mix
//                 only reaches the capture callback (headless audio dumps).
//
// Locks: the kernel lock comes before the audio mutex. The audio thread never
// takes the kernel lock (CD interrupts are posted), so holding the audio
// mutex for a whole device request cannot deadlock against the game thread.
// In the video-clocked mode there is no audio thread: the counters that fire
// while mixing take the kernel lock inside the audio mutex, on the one thread
// that ever holds either.
#define LUMO_LOG_FILE "lumo/src/platform/audio"

#include "platform/audio.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>

#include "lumo/kernel.h"
#include "lumo/log.h"
#include "lumo/spu.h"

namespace {

constexpr int kRate = 44100;
constexpr int kChannels = 2;
constexpr int kBytesPerFrame = kChannels * static_cast<int>(sizeof(int16_t));
// The callback mixes at most this many frames while it holds the mutex for
// one batch, in a stack buffer: no allocation on the audio thread.
constexpr int kBatchFrames = 2048;
// One vertical blank is at most 882 frames; a timer wait asks for up to 883.
constexpr int kBlockFrames = 886;
constexpr uint16_t kDeviceFrames = 1024;
constexpr uint32_t kMaxSpeed = 4;

// Device state.
SDL_AudioDeviceID device = 0;
// One rate converter per game speed, made when the device opens, so that a
// speed change on the game thread only switches pointers and the audio thread
// never waits for a converter to be built.
SDL_AudioStream* speed_streams[kMaxSpeed + 1] = {};
SDL_AudioStream* sdl_stream = nullptr;  // the one of audio_speed
bool audio_subsystem_ours = false;

// What the last failed start tried, with SDL's error (Lumo_AudioInitFailure).
char init_failure[512];

std::atomic<SDL_mutex*> mutex{nullptr};
std::atomic<bool> is_audio_init{false};
std::atomic<uint32_t> output_volume{100};
std::atomic<uint32_t> audio_speed{1};

bool video_clock = false;
std::atomic<bool> video_paused{false};
bool video_pal = false;
uint32_t video_remainder = 0;

LumoAudioCaptureCallback capture_callback = nullptr;
void* capture_userdata = nullptr;

int16_t offline_block[kBlockFrames * kChannels];

// Software gain in percent, saturating; 0 mutes, 100 leaves the samples.
void ApplyGain(int16_t* samples, int count, uint32_t percent) {
    if (percent >= 100) return;
    if (percent == 0) {
        std::memset(samples, 0, static_cast<size_t>(count) * sizeof(int16_t));
        return;
    }
    for (int i = 0; i < count; ++i) {
        const int32_t v = static_cast<int32_t>(samples[i]) * static_cast<int32_t>(percent) / 100;
        samples[i] = static_cast<int16_t>(std::clamp<int32_t>(v, -32768, 32767));
    }
}

// On SDL's audio thread.
void AudioCallback(void*, Uint8* out, int len) { Lumo_AudioFillDeviceBuffer(out, len); }

void FreeStreams() {
    for (SDL_AudioStream*& s : speed_streams) {
        if (s != nullptr) SDL_FreeAudioStream(s);
        s = nullptr;
    }
    sdl_stream = nullptr;
}

bool MakeStreams() {
    for (uint32_t speed = 1; speed <= kMaxSpeed; ++speed) {
        speed_streams[speed] = SDL_NewAudioStream(AUDIO_S16LSB, kChannels, kRate * static_cast<int>(speed),
                                                  AUDIO_S16LSB, kChannels, kRate);
        if (speed_streams[speed] == nullptr) return false;
    }
    sdl_stream = speed_streams[audio_speed.load()];
    return true;
}

void DestroyMutex() {
    if (SDL_mutex* m = mutex.exchange(nullptr)) SDL_DestroyMutex(m);
}

void QuitOurSubsystem() {
    if (audio_subsystem_ours) SDL_QuitSubSystem(SDL_INIT_AUDIO);
    audio_subsystem_ours = false;
}

// Mixes `frames` (at most kBlockFrames) on the game thread, cut at every
// kernel timer deadline so that each timer fires between the right frames;
// the whole block then goes to the capture callback. Caller holds the mutex.
void MixOfflineFrames(uint32_t frames) {
    frames = std::min<uint32_t>(frames, kBlockFrames);
    uint32_t done = 0;
    while (done < frames) {
        const uint32_t n = std::clamp<uint32_t>(Lumo_KernelAudioBatch(frames - done), 1, frames - done);
        Lumo_SpuPullSamples(offline_block + done * kChannels, static_cast<int>(n));
        Lumo_KernelAdvanceAudio(n);
        done += n;
    }
    if (frames > 0 && capture_callback != nullptr)
        capture_callback(offline_block, static_cast<int>(frames), capture_userdata);
}

// Notes which driver a failed start tried and SDL's error now: the driver
// the player named in SDL_AUDIODRIVER, else SDL's own choice (named when SDL
// got as far as choosing one).
void NoteInitFailure() {
    const char* asked = SDL_GetHint(SDL_HINT_AUDIODRIVER);
    const char* chosen = SDL_GetCurrentAudioDriver();
    const char* error = SDL_GetError();
    if (error == nullptr || *error == '\0') error = "no reason given";
    if (asked != nullptr && *asked != '\0') {
        // The player's own text: shown, control characters and all, as
        // printable text on one line.
        std::snprintf(init_failure, sizeof init_failure, "Tried the SDL audio driver \"%s\" (SDL_AUDIODRIVER): %s",
                      Lumo_PrintablePath(asked).c_str(), Lumo_PrintablePath(error).c_str());
    } else if (chosen != nullptr) {
        std::snprintf(init_failure, sizeof init_failure, "Tried SDL's default audio driver (\"%s\"): %s", chosen,
                      error);
    } else {
        std::snprintf(init_failure, sizeof init_failure, "Tried SDL's default audio driver: %s", error);
    }
}

int InitDevice() {
    if (SDL_WasInit(SDL_INIT_AUDIO) == 0) {
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
            LUMO_LOGE("failed to init SDL audio: %s", SDL_GetError());
            NoteInitFailure();
            return -1;
        }
        audio_subsystem_ours = true;
    }
    SDL_mutex* m = SDL_CreateMutex();
    if (m == nullptr) {
        LUMO_LOGE("failed to create audio mutex: %s", SDL_GetError());
        NoteInitFailure();
        QuitOurSubsystem();
        return -1;
    }
    mutex.store(m);

    SDL_AudioSpec want{};
    want.freq = kRate;
    want.format = AUDIO_S16LSB;
    want.channels = kChannels;
    want.samples = kDeviceFrames;
    want.callback = AudioCallback;
    SDL_AudioSpec have{};
    // The converters are ready before the device can call back.
    const bool streams_ok = MakeStreams();
    if (streams_ok) device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (!streams_ok || device == 0) {
        LUMO_LOGE("failed to open audio device: %s", SDL_GetError());
        NoteInitFailure();
        device = 0;
        FreeStreams();
        DestroyMutex();
        QuitOurSubsystem();
        return -1;
    }
    // SDL2 devices start paused; resuming cannot fail there.
    SDL_PauseAudioDevice(device, 0);
    is_audio_init.store(true);
    return 0;
}

}  // namespace

// The mutex is held for the whole request so that the sound processor, CD
// audio and the sound driver are seen in one state.
void Lumo_AudioFillDeviceBuffer(uint8_t* out, int len) {
    if (len <= 0) return;
    Lumo_AudioLock();
    SDL_AudioStream* stream = sdl_stream;
    const int speed = static_cast<int>(audio_speed.load());
    int16_t batch[kBatchFrames * kChannels];
    while (stream != nullptr) {
        const int available = SDL_AudioStreamAvailable(stream);
        if (available >= len) break;
        // speed x the missing frames come in, so the pitch rises with the
        // speed as the converter brings them back to the device's rate.
        const int missing = (len - available + kBytesPerFrame - 1) / kBytesPerFrame;
        const int frames = std::clamp(missing * speed, 1, kBatchFrames);
        std::memset(batch, 0, sizeof batch);
        Lumo_SpuPullSamples(batch, frames);
        if (capture_callback != nullptr) capture_callback(batch, frames, capture_userdata);
        if (SDL_AudioStreamPut(stream, batch, frames * kBytesPerFrame) != 0) break;
    }
    const int got = stream != nullptr ? SDL_AudioStreamGet(stream, out, len) : 0;
    const int filled = std::max(got, 0);
    if (filled < len) std::memset(out + filled, 0, static_cast<size_t>(len - filled));
    ApplyGain(reinterpret_cast<int16_t*>(out), len / static_cast<int>(sizeof(int16_t)), output_volume.load());
    Lumo_AudioUnlock();
}

int Lumo_AudioInit() {
    if (is_audio_init.load()) return 0;
    init_failure[0] = '\0';
    Lumo_SpuInit();
    const char* clock = SDL_getenv("LUMO_AUDIO_CLOCK");
    if (clock != nullptr && std::strcmp(clock, "video") == 0) {
        video_clock = true;
        SDL_mutex* m = SDL_CreateMutex();
        if (m == nullptr) {
            LUMO_LOGE("failed to create audio mutex: %s", SDL_GetError());
            std::snprintf(init_failure, sizeof init_failure, "Tried the video-clocked audio (LUMO_AUDIO_CLOCK): %s",
                          SDL_GetError());
            video_clock = false;
            return -1;
        }
        mutex.store(m);
        video_paused.store(false);
        video_remainder = 0;
        video_pal = false;
        is_audio_init.store(true);
        return 0;
    }
    video_clock = false;
    return InitDevice();
}

const char* Lumo_AudioInitFailure() { return init_failure; }

void Lumo_AudioDestroy() {
    // The device goes first: closing it waits for a running callback, which
    // still needs the mutex.
    if (device != 0) SDL_CloseAudioDevice(device);
    device = 0;
    FreeStreams();
    DestroyMutex();
    capture_callback = nullptr;
    capture_userdata = nullptr;
    is_audio_init.store(false);
    video_clock = false;
    QuitOurSubsystem();
}

void Lumo_AudioLock() {
    if (SDL_mutex* m = mutex.load()) SDL_LockMutex(m);
}

void Lumo_AudioUnlock() {
    if (SDL_mutex* m = mutex.load()) SDL_UnlockMutex(m);
}

void Lumo_AudioPause() {
    video_paused.store(true);
    if (device != 0) SDL_PauseAudioDevice(device, 1);
}

void Lumo_AudioUnpause() {
    video_paused.store(false);
    if (device != 0) SDL_PauseAudioDevice(device, 0);
}

int Lumo_AudioIsPaused() {
    if (!is_audio_init.load()) return 1;
    if (video_clock) return video_paused.load() ? 1 : 0;
    if (device == 0) return 1;
    return SDL_GetAudioDeviceStatus(device) == SDL_AUDIO_PAUSED ? 1 : 0;
}

int Lumo_AudioSetOutputVolume(uint32_t percent) {
    if (percent > 100) return -1;
    output_volume.store(percent);
    return 0;
}

uint32_t Lumo_AudioGetOutputVolume() { return output_volume.load(); }

void Sdl3Audio_SetSpeed(uint32_t speed) {
    // 0 (and anything the host never offers) keeps the current speed.
    if (speed < 1 || speed > kMaxSpeed) return;
    Lumo_AudioLock();
    audio_speed.store(speed);
    if (speed_streams[speed] != nullptr && sdl_stream != speed_streams[speed]) {
        // What the old converter still held was mixed for the old speed.
        if (sdl_stream != nullptr) SDL_AudioStreamClear(sdl_stream);
        sdl_stream = speed_streams[speed];
    }
    Lumo_AudioUnlock();
}

void Lumo_AudioSetCaptureCallback(LumoAudioCaptureCallback callback, void* userdata) {
    Lumo_AudioLock();
    capture_callback = callback;
    capture_userdata = userdata;
    Lumo_AudioUnlock();
}

void Sdl3Audio_VBlank(int pal) {
    if (!is_audio_init.load() || !video_clock || video_paused.load()) return;
    const bool is_pal = pal != 0;
    // The fraction carried belongs to one rate; a switch starts afresh.
    if (is_pal != video_pal) video_remainder = 0;
    video_pal = is_pal;
    // 44100 frames a second over 50 blanks, or over 59.94 (60000 / 1001).
    const uint32_t a = video_remainder + (is_pal ? 44100u : 44144100u);
    const uint32_t b = is_pal ? 50u : 60000u;
    video_remainder = a % b;
    Lumo_AudioLock();
    MixOfflineFrames(a / b);
    Lumo_AudioUnlock();
}

int Lumo_AudioWaitForTimer() {
    if (!is_audio_init.load() || !video_clock || video_paused.load()) return 0;
    Lumo_AudioLock();
    MixOfflineFrames(Lumo_KernelAudioBatch(883));
    Lumo_AudioUnlock();
    return 1;
}
