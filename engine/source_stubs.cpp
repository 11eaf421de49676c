// The MIDI activity check lives with the MIDI input (midi_in.cpp); nothing is stubbed here.
#include "engine/sources.h"
