/*
 * Makes the Windows build show the Windows help texts.
 */
#include "cli/help_platform.h"

HelpPlatform BuiltHelpPlatform() { return HelpPlatform::Windows; }
