#pragma once
// One instance of the LV2 instrument. The audio thread (run, workResponse) only moves
// pointers and events: every file read, compile, engine build, catch-up render and free
// happens in the worker (work) or outside the audio thread (construction, restore).
//
// MIDI from the control port lands at its frame inside one engine call per host block (as
// live events), so a host that renders in blocks of N frames gives the bytes of
// `orvex render --mini --block N` of the same events written as a track. In song mode the
// track's own music plays as well, following the host's transport: after a jump the worker
// builds an engine and renders it up to the new position, and it plays on from there.
#include <cstdint>
#include <mutex>
#include <vector>

#include "lv2/atom/atom.h"
#include "lv2/atom/forge.h"
#include "lv2/core/lv2.h"
#include "lv2/log/logger.h"
#include "lv2/state/state.h"
#include "lv2/urid/urid.h"
#include "lv2/worker/worker.h"

#include "sounds.h"

namespace OrvexPlugin {

constexpr int maxPathBytes = 4096;
constexpr int engineBlockFrames = 8820; // the engine's largest call
constexpr int maxBlockEvents = 1024; // MIDI events of one host block; more are dropped
constexpr int retiredCapacity = 16;

class Instrument {
public:
    // Throws std::exception when the host lacks a required feature or the embedded track
    // cannot be played.
    explicit Instrument(const LV2_Feature* const* features);
    ~Instrument();
    Instrument(const Instrument&) = delete;
    Instrument& operator=(const Instrument&) = delete;

    void connect(uint32_t port, void* data);
    void run(uint32_t frames);

    LV2_Worker_Status work(LV2_Worker_Respond_Function respond, LV2_Worker_Respond_Handle handle, uint32_t size,
                           const void* data);
    LV2_Worker_Status workResponse(uint32_t size, const void* data);

    LV2_State_Status save(LV2_State_Store_Function store, LV2_State_Handle handle, const LV2_Feature* const* features);
    LV2_State_Status restore(LV2_State_Retrieve_Function retrieve, LV2_State_Handle handle,
                             const LV2_Feature* const* features);

private:
    struct Uris {
        LV2_URID atomPath, atomSequence, atomObject, atomUrid, atomLong, atomFloat, atomDouble, atomInt;
        LV2_URID midiEvent, patchSet, patchGet, patchProperty, patchValue;
        LV2_URID timePosition, timeFrame, timeSpeed, sounds;
    };
    struct LiveEvent {
        uint8_t command, channel, key, value;
        uint32_t frame;
    };

    // The audio thread's side.
    void readControl(uint32_t frames);
    void readObject(const LV2_Atom_Object* object, int64_t offset);
    void queueControllerPorts();
    void renderBlock(uint32_t frames);
    void renderSong(uint32_t frames);
    // Renders `frames` (any number) from `offset` into the outputs, with the block's events.
    void renderEngine(uint32_t offset, uint32_t frames);
    void silence(uint32_t offset, uint32_t frames);
    void requestLoad(const char* path, uint32_t pathLength);
    void requestSeek(int kind, Sounds* sounds, int64_t frame);
    void discard(Sounds* sounds);
    void announcePath();

    // The worker's side.
    void respondWith(LV2_Worker_Respond_Function respond, LV2_Worker_Respond_Handle handle, int kind,
                     uint32_t generation, Sounds* sounds, const std::string& path);
    void logError(const char* what);

    Uris uris{};
    LV2_URID_Map* map = nullptr;
    LV2_Worker_Schedule* schedule = nullptr;
    LV2_Log_Logger logger{};
    LV2_Atom_Forge forge{};

    const LV2_Atom_Sequence* control = nullptr;
    LV2_Atom_Sequence* notify = nullptr;
    float* outLeft = nullptr;
    float* outRight = nullptr;
    const float* songPort = nullptr;
    std::vector<const float*> controllerValues;

    Sounds* playing = nullptr;
    Sounds* caughtUp = nullptr; // song mode: an engine at a frame the host has not reached yet
    bool songMode = false;
    bool seekPending = false;
    uint32_t seek = 0; // counts the host's jumps; a seek for an earlier one is discarded
    uint32_t generation = 0; // of the last load asked for; older answers are discarded
    int64_t hostFrame = 0;
    bool rolling = true;
    bool transportKnown = false; // a time:Position has come
    std::vector<int> sentValues; // per controller port; -1: nothing sent to these sounds
    LiveEvent events[maxBlockEvents];
    int eventCount = 0;
    float interleaved[2 * engineBlockFrames];
    char path[maxPathBytes] = {}; // of the sounds playing, for patch:Get
    bool pathChanged = false;
    std::vector<unsigned char> request; // a message for the worker, reserved up front
    Sounds* retired[retiredCapacity] = {}; // let go by the audio thread, freed by the worker

    // The worker's side (and save, restore): the track of the last load that succeeded.
    std::mutex sourceMutex;
    SoundSource source;
};

} // namespace OrvexPlugin
