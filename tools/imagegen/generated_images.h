#pragma once
// The images the build stores when no release images are given: the sizes,
// leading bytes, header words and versions of the release images, with
// stand-in content.

#include <cstdint>
#include <vector>

using Bytes = std::vector<uint8_t>;

Bytes MakeUxImage();         // Cypress FX3 boot image, 181,800 bytes, 2.3.0
Bytes MakeUfImage();         // FPGA image behind 0xFF filler, 368,011 bytes, 1.3.4
Bytes MakeBfImage();         // raw bitstream, 3,408,627 bytes, id word 0xFF113543
Bytes MakePdImage();         // power-delivery firmware, 64,660 bytes, 0.0.15
Bytes MakePxImage();         // second power-delivery firmware, 13,504 bytes, 0.0.2
Bytes MakeMainPackage();     // 53,411,840 bytes, eight role components, 0.21.106
Bytes MakeDpHeaderFile();    // series-7 DP package, one component
Bytes MakeHdmiHeaderFile();  // series-7 HDMI package, three components
