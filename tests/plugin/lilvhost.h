#pragma once
// A small headless LV2 host on lilv for the plugin tests: it loads the built bundle, maps
// URIDs, runs the plugin's worker between blocks (a request scheduled in one block is
// answered before the next), collects the plugin's log and feeds the control port with MIDI
// and objects at their frames. Everything run() touches on the host's side is reserved up
// front, so an allocation counted during run() is the plugin's.
#include <lilv/lilv.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "lv2/atom/forge.h"
#include "lv2/log/log.h"
#include "lv2/state/state.h"
#include "lv2/urid/urid.h"
#include "lv2/worker/worker.h"

class LilvHost {
public:
    LilvHost(); // loads the bundle named by ORVEX_LV2_BUNDLE
    ~LilvHost();
    LilvHost(const LilvHost&) = delete;
    LilvHost& operator=(const LilvHost&) = delete;

    LV2_URID map(const char* uri);
    const char* unmap(LV2_URID urid) const;

    LilvWorld* world;
    const LilvPlugin* plugin;
    LV2_URID_Map mapFeature;
    LV2_URID_Unmap unmapFeature;

private:
    std::map<std::string, LV2_URID> ids;
    std::vector<std::string> uris;
};

class HostedInstrument {
public:
    explicit HostedInstrument(LilvHost& host);
    ~HostedInstrument();
    HostedInstrument(const HostedInstrument&) = delete;
    HostedInstrument& operator=(const HostedInstrument&) = delete;

    // Inputs of the next block, at frames inside it.
    void midi(uint32_t frame, uint8_t status, uint8_t data1, uint8_t data2);
    void chooseSounds(const std::string& path);
    void position(int64_t frame, float speed);
    void setControl(const char* symbol, float value);

    // Runs one block of `frames` (then the worker) and appends it, interleaved, to `out`.
    void run(uint32_t frames, std::vector<float>& out);

    LilvState* saveState();
    void restoreState(const LilvState* state);

    std::vector<std::string> log;
    std::vector<std::string> notified; // paths the plugin announced on its notify port
    LilvInstance* instance;
    // Told (true) as the audio thread's part begins (run(), then the worker's answers) and
    // (false) as it ends.
    void (*audioThread)(bool inside) = nullptr;

private:
    struct Job {
        uint32_t size;
        unsigned char data[8192];
    };
    static LV2_Worker_Status scheduleWork(LV2_Worker_Schedule_Handle handle, uint32_t size, const void* data);
    static LV2_Worker_Status respond(LV2_Worker_Respond_Handle handle, uint32_t size, const void* data);
    static int printLog(LV2_Log_Handle handle, LV2_URID type, const char* format, va_list args);
    static int printfLog(LV2_Log_Handle handle, LV2_URID type, const char* format, ...);
    static const void* portValue(const char* symbol, void* self, uint32_t* size, uint32_t* type);
    static void setPortValue(const char* symbol, void* self, const void* value, uint32_t size, uint32_t type);
    void beginControl();
    void readNotify();

    LilvHost& host;
    const LV2_Worker_Interface* worker;
    LV2_Worker_Schedule scheduleFeature;
    LV2_Log_Log logFeature;
    LV2_Feature features[4];
    const LV2_Feature* featureList[5];

    std::vector<float> controls; // one per port (control ports only are read)
    std::vector<float> left, right;
    std::vector<uint8_t> controlBuffer, notifyBuffer;
    LV2_Atom_Forge forge;
    LV2_Atom_Forge_Frame sequenceFrame;
    std::vector<Job> requests, responses; // capacity fixed at construction
    size_t requestCount = 0, responseCount = 0;
};
