// The resource table of a program that links no images. It sits alone in
// its object file so that the linker takes it only when kpximages, linked as
// objects ahead of the libraries, has not already defined the symbol.

#include "firmware/program_resources.h"

std::span<const ProgramResource> EmbeddedProgramResources() { return {}; }
