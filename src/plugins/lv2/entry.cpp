// The LV2 entry points: the descriptor, and the worker and state interfaces, each a thin
// call into the Instrument.
#include <cstdio>
#include <cstring>
#include <exception>

#include "lv2/core/lv2.h"
#include "lv2/state/state.h"
#include "lv2/worker/worker.h"

#include "instrument.h"

using OrvexPlugin::Instrument;

namespace {

Instrument* self(LV2_Handle handle) { return static_cast<Instrument*>(handle); }

LV2_Handle instantiate(const LV2_Descriptor*, double rate, const char*, const LV2_Feature* const* features)
{
    if (rate != 44100.0) {
        std::fprintf(stderr, "orvex: the LV2 instrument plays at 44100 Hz only, not at %g Hz\n", rate);
        return nullptr;
    }
    try {
        return new Instrument(features);
    } catch (const std::exception& fault) {
        std::fprintf(stderr, "orvex: the LV2 instrument cannot start: %s\n", fault.what());
        return nullptr;
    }
}

void connectPort(LV2_Handle handle, uint32_t port, void* data) { self(handle)->connect(port, data); }

void run(LV2_Handle handle, uint32_t frames) { self(handle)->run(frames); }

void cleanup(LV2_Handle handle) { delete self(handle); }

LV2_Worker_Status work(LV2_Handle handle, LV2_Worker_Respond_Function respond, LV2_Worker_Respond_Handle target,
                       uint32_t size, const void* data)
{
    return self(handle)->work(respond, target, size, data);
}

LV2_Worker_Status workResponse(LV2_Handle handle, uint32_t size, const void* data)
{
    return self(handle)->workResponse(size, data);
}

LV2_State_Status save(LV2_Handle handle, LV2_State_Store_Function store, LV2_State_Handle state, uint32_t,
                      const LV2_Feature* const* features)
{
    return self(handle)->save(store, state, features);
}

LV2_State_Status restore(LV2_Handle handle, LV2_State_Retrieve_Function retrieve, LV2_State_Handle state, uint32_t,
                         const LV2_Feature* const* features)
{
    return self(handle)->restore(retrieve, state, features);
}

const void* extensionData(const char* uri)
{
    static const LV2_Worker_Interface worker = {work, workResponse, nullptr};
    static const LV2_State_Interface state = {save, restore};
    if (std::strcmp(uri, LV2_WORKER__interface) == 0)
        return &worker;
    if (std::strcmp(uri, LV2_STATE__interface) == 0)
        return &state;
    return nullptr;
}

const LV2_Descriptor descriptor = {"urn:orvex:lv2", instantiate, connectPort, nullptr, run, nullptr, cleanup,
                                   extensionData};

} // namespace

LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor(uint32_t index) { return index == 0 ? &descriptor : nullptr; }
