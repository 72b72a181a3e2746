#pragma once
// Opening the operator's choice into a session.

class WizardSession;
struct Instrument;

// Locks, opens and identifies the chosen instrument into the session's
// DeviceChannel, modelName and chosen instrument (the last two once the
// device is open and bound, also when it then fails to answer; the model is
// then the name the device itself reports). Series 7 and 8 must answer on
// the data pair; older models are put into ISP mode at once.
bool OpenSelectedDevice(WizardSession& session, const Instrument& instrument);
// The same into the process-wide session.
bool OpenSelectedDevice(const Instrument& instrument);
