#pragma once
// What the application does after the wizard has closed, however it closed:
// return the device to normal operation, close and unlock it, drain and stop
// the log sender.
void ReleaseAtExit();
