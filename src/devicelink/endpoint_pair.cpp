/*
 * Builds both pairs from a session's endpoint pointers, IN first as EndpointPair declares them.
 */
#include "devicelink/endpoint_pair.h"

#include "app/wizard_session.h"

EndpointPair CommandPair(const WizardSession& session) { return {session.commandIn, session.commandOut}; }

EndpointPair DataPair(const WizardSession& session) { return {session.dataIn, session.dataOut}; }
