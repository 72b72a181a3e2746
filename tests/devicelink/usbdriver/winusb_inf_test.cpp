// The driver binding that ships with the Windows programs names the ids and
// the interface class the WinUSB backend looks for: an INF with another
// GUID binds the driver and leaves every instrument unlisted.

#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <iterator>
#include <string>

#include "base/format.h"
#include "devicelink/usbdriver/usb_driver.h"

namespace {

std::string Upper(std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// The INF's lines that are no comment, upper case (INF keys and GUIDs are
// read without case).
std::string InfText() {
    std::ifstream file(KPX_WINUSB_INF, std::ios::binary);
    std::string text;
    for (std::string line; std::getline(file, line);)
        if (line.find_first_not_of(" \t") != std::string::npos && line[line.find_first_not_of(" \t")] != ';')
            text += Upper(line) + "\n";
    return text;
}

size_t Count(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

TEST(WinUsbInf, NamesTheInstrumentsIdsAndTheInterfaceClassTheBackendEnumerates) {
    const std::string inf = InfText();
    ASSERT_FALSE(inf.empty()) << KPX_WINUSB_INF;
    const std::string hardwareId = Format("USB\\VID_%04X&PID_%04X", kpx::usb::kKpxVendorId, kpx::usb::kKpxProductId);
    // Once per architecture section, and nothing else bound.
    EXPECT_EQ(Count(inf, "USB\\VID_"), 3u) << inf;
    EXPECT_EQ(Count(inf, hardwareId + "\n"), 3u) << hardwareId << "\n" << inf;
    const std::string guidLine =
        std::string("HKR,,DEVICEINTERFACEGUIDS,0X10000,\"") + Upper(kpx::usb::kKpxInterfaceGuid) + "\"";
    EXPECT_EQ(Count(inf, guidLine), 1u) << guidLine << "\n" << inf;
    EXPECT_EQ(Count(inf, "DEVICEINTERFACEGUID"), 1u) << "one class, the backend's";
    EXPECT_NE(inf.find("NEEDS   = WINUSB.NT\n"), std::string::npos) << "the system's WinUSB";
}

}  // namespace
