/*
 * Makes the Windows help texts the ones this build shows.
 */
#include "cli/options/help_platform.h"

HelpPlatform BuiltHelpPlatform() { return HelpPlatform::Windows; }
