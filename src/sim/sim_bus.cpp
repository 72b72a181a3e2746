/*
 * Keeps the simulated instruments in a list that only grows, with one mutex around each access to
 * it. Every instrument sits in its own heap allocation, so pointers and references handed out
 * survive later additions. The lock ends with the call and does not cover what a caller then does
 * with an instrument.
 */
#include "sim/sim_bus.h"

SimInstrument& SimBus::AddInstrument(const SimInstrumentConfig& config) {
    std::lock_guard lock(mutex_);
    // All instruments write to the bus's one trace, which is declared before the list and so is
    // destroyed after it.
    instruments_.push_back(std::make_unique<SimInstrument>(config, &trace_));
    return *instruments_.back();
}

size_t SimBus::InstrumentCount() {
    std::lock_guard lock(mutex_);
    return instruments_.size();
}

SimInstrument& SimBus::Instrument(size_t index) {
    std::lock_guard lock(mutex_);
    // An index past the end throws std::out_of_range.
    return *instruments_.at(index);
}

SimInstrument* SimBus::FindBySerial(const std::string& serial) {
    std::lock_guard lock(mutex_);
    for (const auto& instrument : instruments_) {
        // With duplicate serials the one added first is found.
        if (instrument->Serial() == serial) return instrument.get();
    }
    return nullptr;
}

std::vector<SimInstrument*> SimBus::PresentInstruments() {
    std::lock_guard lock(mutex_);
    std::vector<SimInstrument*> present;
    for (const auto& instrument : instruments_) {
        if (instrument->OnBus()) present.push_back(instrument.get());
    }
    return present;
}

bool SimBus::RestoreStates(std::string& error) {
    std::lock_guard lock(mutex_);
    for (const auto& instrument : instruments_) {
        // Instruments before the failing one keep their restored state; later ones are not tried.
        if (!instrument->RestoreState(error)) return false;
    }
    return true;
}

std::string SimBus::Description() {
    std::lock_guard lock(mutex_);
    std::string text = "simulated:";
    for (size_t i = 0; i < instruments_.size(); ++i) {
        text += i == 0 ? " " : ", ";
        text += instruments_[i]->Model() + " " + instruments_[i]->Serial();
    }
    if (instruments_.empty()) text += " no instruments";
    return text;
}
