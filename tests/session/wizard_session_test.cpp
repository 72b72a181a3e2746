/*
 * Checks the values a WizardSession holds after ResetSession and that the device label cannot be
 * changed from outside. The tests work on the one object that Session() hands out, so each calls
 * ResetSession before it relies on initial values.
 */
#include "session/wizard_session.h"
#include "devicelink/instrument.h"

#include <gtest/gtest.h>

TEST(WizardSession, StartsWithTheInitialValues) {
    ResetSession();
    const WizardSession& s = Session();
    EXPECT_EQ(s.channel.deviceLock, nullptr);
    EXPECT_EQ(s.DeviceLabel(), "");
    EXPECT_EQ(s.jobThread, nullptr);
    EXPECT_FALSE(s.restrictedMode);
    EXPECT_EQ(s.packagePath, "");
    EXPECT_FALSE(s.exportMode);
    EXPECT_EQ(s.modelName, "");
    EXPECT_EQ(s.operationTimeoutMs, 60000);
    EXPECT_EQ(s.bytesWritten, 0);
    EXPECT_EQ(s.jobTotalBytes, 0);
    // Starts at 1 although the byte counts start at 0, so dividing by it is defined before a job
    // has set it.
    EXPECT_EQ(s.progressDivisor, 1);
    EXPECT_EQ(s.jobError, "");
    EXPECT_EQ(s.moduleList, nullptr);
    EXPECT_EQ(s.rolesTree, nullptr);
    EXPECT_EQ(s.mcSlot, nullptr);
    EXPECT_EQ(s.progressPage, nullptr);
    EXPECT_EQ(s.channel.commandOut, nullptr);
    EXPECT_EQ(s.channel.commandIn, nullptr);
    EXPECT_EQ(s.channel.dataOut, nullptr);
    EXPECT_EQ(s.channel.dataIn, nullptr);
    EXPECT_EQ(s.channel.device, nullptr);
    EXPECT_TRUE(s.updateFirmware);
    EXPECT_FALSE(s.changeConfiguration);
    EXPECT_STREQ(WizardSession::dpHeaderFileName, "a10_dptrx_hdr.rbf");
    EXPECT_STREQ(WizardSession::hdmiHeaderFileName, "a10_hdtrx_hdr.rbf");
    EXPECT_FALSE(s.dpHeaderPresent);
    EXPECT_FALSE(s.hdmiHeaderPresent);
}

TEST(WizardSession, DeviceLabelIsHandedOutAsACopy) {
    ResetSession();
    Session().SetInstrument({.serial = "A1B2C3D4", .model = "KPX-630"});
    std::string copy = Session().DeviceLabel();
    // Changes the copy's first letter; the next call must still return the label in the form
    // model, then serial in brackets.
    copy[0] = 'X';
    EXPECT_EQ(Session().DeviceLabel(), "KPX-630 [A1B2C3D4]");
}

TEST(WizardSession, ResetRestoresTheInitialValues) {
    // Moves three fields away from their initial values first, as a reset of an untouched session
    // would prove nothing.
    Session().modelName = "KPX-655";
    Session().updateFirmware = false;
    Session().jobError = "*** Image upload failed.";
    ResetSession();
    EXPECT_EQ(Session().modelName, "");
    EXPECT_TRUE(Session().updateFirmware);
    EXPECT_EQ(Session().jobError, "");
}
