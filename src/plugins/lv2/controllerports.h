#pragma once
// The plugin's automatable controllers: one control port for each controller of a channel
// that the embedded track's music moves, in the order of the bundle's Turtle description
// (both are written by orvex-lv2ports at build time from the track's source). A port moves
// controller `controller` of instrument channel `channel` in whatever sounds are loaded.

namespace OrvexPlugin {

struct ControllerPort {
    int channel;
    int controller;
};

extern const ControllerPort controllerPorts[];
extern const int controllerPortCount;

} // namespace OrvexPlugin
